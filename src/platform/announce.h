#pragma once
// Telling the user where the site is and how to stop the launcher, once the start-up is done.
// Linux: there is no tray icon, so a line on standard output says where the site is and how to
// stop the launcher; a site that did not answer is reported on standard error with the folder
// that holds the servers' messages.
// Windows: the tray icon and the browser say it; nothing is written.
#include <string>

namespace platform {

enum class SiteState { Answered, NotAnswered, NotChecked };

void AnnounceSite(const std::string& serverName, const std::string& url, SiteState state,
                  const std::string& logFolder);

// The browser will not say when the user is done (it handed the site to a browser the launcher
// did not start, or none could be opened): the servers run until the launcher is closed. Linux: a
// line on standard output says why and how to stop the launcher. Windows: nothing (the tray icon
// stops it).
void AnnounceRunsUntilClosed(const std::string& serverName, const std::string& why);

}  // namespace platform
