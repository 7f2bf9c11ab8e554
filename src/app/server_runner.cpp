#include "app/server_runner.h"

#include "support/trace.h"

CServerRunner::CServerRunner(void* owner, RunnerFrame& frame, platform::Clock& clock)
    : CThread(owner, 0), frame_(frame), clock_(clock) {}

CServerRunner::~CServerRunner() { Kill(0, true); }

std::uint32_t CServerRunner::ThreadHandler() {
    if (frame_.RunStartup([this] { return StopRequested(); }) != 0) return 0;
    if (!SleepUnlessStopped(clock_, kPauseBeforeBrowserMs)) return 0;
    frame_.CloseSplash();
    WriteLog(kTraceFile, "Start Browser\n");
    frame_.StartBrowser();
    WriteLog(kTraceFile, "Browser started\n");
    // Closed from outside: whoever stopped the browser runs the shutdown.
    if (StopRequested()) return 0;
    if (!frame_.KeepRunningAfterBrowserClose()) {
        frame_.RunShutdown();
        return 0;
    }
    // The stack runs on until the launcher is closed; the thread only waits to be stopped.
    while (SleepUnlessStopped(clock_, kIdleStepMs)) {
    }
    return 0;
}

void CServerRunner::OnKill() {
    stopFlag_ = true;
    CThread::OnKill();
}
