/*
 * Carries out the database stop through the abstract DatabaseStopSteps, with all waiting done
 * through the supplied Clock.
 */
#include "servers/database_stop.h"

namespace {

// Waits while the server runs and `until` is false, within limitMs.
template <typename Until>
void WaitWhileRunning(DatabaseStopSteps& steps, platform::Clock& clock, std::uint64_t limitMs, std::uint32_t pollMs,
                      Until until) {
    const std::uint64_t start = clock.NowMs();
    while (steps.ServerRuns() && !until() && clock.NowMs() - start < limitMs) clock.SleepMs(pollMs);
}

}  // namespace

DatabaseStopResult StopDatabaseServerInTime(DatabaseStopSteps& steps, platform::Clock& clock, std::uint64_t waitMs,
                                            std::uint32_t pollMs, std::uint64_t endWaitMs) {
    if (!steps.ServerRuns()) return DatabaseStopResult::WasGone;
    // First wait: a server that was just started gets time to answer on its port before the tool
    // is asked.
    WaitWhileRunning(steps, clock, waitMs, pollMs, [&] { return steps.PortAnswers(); });
    // A server that exits during the first wait returns Stopped. One that runs but never answered
    // the port skips the tool and is ended. One that answers gets the tool and then a second wait.
    if (steps.ServerRuns() && steps.PortAnswers()) {
        steps.AskToolToStop();
        WaitWhileRunning(steps, clock, waitMs, pollMs, [] { return false; });
    }
    if (!steps.ServerRuns()) return DatabaseStopResult::Stopped;
    steps.EndServerTree();
    WaitWhileRunning(steps, clock, endWaitMs, pollMs, [] { return false; });
    // Ended means the tree went away within endWaitMs; otherwise the result is StillRunning.
    return steps.ServerRuns() ? DatabaseStopResult::StillRunning : DatabaseStopResult::Ended;
}
