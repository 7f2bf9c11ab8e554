#include "platform/run_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/environment.h"

namespace platform {
namespace {

// A real folder of this user: anything else in the name is not used.
bool IsOwnFolder(const std::string& path) {
    struct stat info{};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

bool MakeFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    return true;
}

}  // namespace

std::string RunRecordFolder() {
    std::string state;
    if (auto xdg = GetEnvironmentValue("XDG_STATE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        state = *xdg;
    } else {
        const auto home = GetEnvironmentValue("HOME");
        if (!home || home->empty()) return {};
        state = *home + "/.local";
        MakeFolder(state, 0700);
        state += "/state";
    }
    while (state.size() > 1 && state.back() == '/') state.pop_back();
    if (!MakeFolder(state, 0700)) return {};
    const std::string tarnel = state + "/tarnel";
    const std::string runs = tarnel + "/runs";
    if (!MakeFolder(tarnel, 0700) || !IsOwnFolder(tarnel)) return {};
    if (!MakeFolder(runs, 0700) || !IsOwnFolder(runs)) return {};
    return runs + "/";
}

void TellUser(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace platform
