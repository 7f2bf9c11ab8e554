/*
 * Prints the launcher's announcements on Linux, each ending with how to stop it. A site that
 * answered and a run-until-closed notice go to standard output; a site that did not answer goes to
 * standard error with the log folder.
 */
#include "platform/announce.h"

#include <cstdio>

#include "platform/folders.h"
#include "platform/progress_line.h"

namespace platform {

namespace {

// The stop command names the running program, so it can be pasted into another terminal as it
// stands.
std::string HowToStop() {
    return "stop it with Ctrl+C, or from another terminal with: " + ExecutablePath() + " -shutdown";
}

}  // namespace

void AnnounceSite(const std::string& serverName, const std::string& url, SiteState state,
                  const std::string& logFolder) {
    // The start-up's progress line is done: the announcement starts on a line of its own.
    EndProgressLine();
    const std::string stop = HowToStop();
    if (state == SiteState::NotAnswered) {
        std::fprintf(stderr, "%s: the site at %s did not answer; the servers' messages are in %s\n%s: %s\n",
                     serverName.c_str(), url.c_str(), logFolder.c_str(), serverName.c_str(), stop.c_str());
        return;
    }
    std::fprintf(stdout, "%s: the site is at %s\n%s: %s\n", serverName.c_str(), url.c_str(), serverName.c_str(),
                 stop.c_str());
    // Standard output is flushed so that a script reading it through a pipe gets the address at
    // once, not when the buffer fills or the launcher ends.
    std::fflush(stdout);
}

void AnnounceRunsUntilClosed(const std::string& serverName, const std::string& why) {
    std::fprintf(stdout, "%s: %s: the servers run until you %s\n", serverName.c_str(), why.c_str(),
                 HowToStop().c_str());
    std::fflush(stdout);
}

}  // namespace platform
