// A started child whose watcher thread could not be made must still be reaped once let go.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/posix/child_watch.h"
#include "platform/process.h"
#include "unit/servers/process_test_support.h"

namespace {

using namespace tarnel::test;

std::atomic<int> threadsRefused{0};
std::atomic<bool> refuseEveryThread{true};
std::atomic<platform::posix::ThreadStarter> ownStarter{nullptr};

// Refuses the thread for the start; later ones only when every thread is refused.
bool RefusingStarter(void (*body)(void*), void* argument) {
    if (threadsRefused++ == 0 || refuseEveryThread) return false;
    return ownStarter.load()(body, argument);
}

TEST(ChildWatchPosix, AChildWithoutWatcherIsReapedOnceLetGoAndEnded) {
    struct Case {
        const char* name;
        bool refuseEveryThread;
    };
    const Case cases[] = {
        {"a thread can be made when the child is let go", false},
        {"no thread at all: reaped by a later look at the process list", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        threadsRefused = 0;
        refuseEveryThread = c.refuseEveryThread;
        ownStarter = platform::posix::ReplaceWatcherThreadStarter(RefusingStarter);
        platform::ProcessStartRequest request;
        request.commandLine = HelperProgram("tarnel_sleep_ms") + " 400";
        request.show = platform::WindowShow::Hide;
        platform::StartedProcess child;
        int error = 0;
        const bool started = platform::StartProcess(request, child, error);
        const platform::ProcessId id = child.Id();
        // Let go while it still runs: it ends later, with nobody waiting for it.
        child = platform::StartedProcess();
        ASSERT_TRUE(started) << error;
        const std::string stat = "/proc/" + std::to_string(id) + "/stat";
        EXPECT_TRUE(WaitUntil([&] {
            platform::ListProcesses({platform::ProcessInterface::Toolhelp});
            return !std::filesystem::exists(stat);
        }, 15000)) << "the ended child stays a zombie";
        platform::posix::ReplaceWatcherThreadStarter(ownStarter);
    }
}

}  // namespace
#endif
