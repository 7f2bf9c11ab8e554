// The one way a run's database server is stopped, with a scripted server on a test clock: the
// wait for it to answer, the tool asked once, the wait for its end, the hard end last.
#include "servers/database_stop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fake_clock.h"

namespace {

constexpr std::uint64_t kWait = 10000;
constexpr std::uint32_t kPoll = 100;
constexpr std::uint64_t kEndWait = 2000;

// A server that answers from answersAtMs on, ends stopsAfterToolMs after the tool asked it (never
// when negative), and ends when its tree is ended unless endIgnored.
class ScriptedServer : public DatabaseStopSteps {
public:
    ScriptedServer(tarnel::test::FakeClock& clock) : clock_(clock) {}
    bool running = true;
    std::int64_t answersAtMs = 0;
    std::int64_t stopsAfterToolMs = 500;
    bool endIgnored = false;
    std::vector<std::string> log;

    bool ServerRuns() override {
        if (running && toolAt_ >= 0 && stopsAfterToolMs >= 0 &&
            static_cast<std::int64_t>(clock_.NowMs()) >= toolAt_ + stopsAfterToolMs)
            running = false;
        return running;
    }
    bool PortAnswers() override { return running && static_cast<std::int64_t>(clock_.NowMs()) >= answersAtMs; }
    void AskToolToStop() override {
        log.push_back("tool at " + std::to_string(clock_.NowMs()));
        toolAt_ = static_cast<std::int64_t>(clock_.NowMs());
    }
    void EndServerTree() override {
        log.push_back("end at " + std::to_string(clock_.NowMs()));
        if (!endIgnored) running = false;
    }

private:
    tarnel::test::FakeClock& clock_;
    std::int64_t toolAt_ = -1;
};

TEST(DatabaseStop, WaitsForTheServerAsksItsToolOnceAndEndsItLast) {
    const struct {
        const char* what;
        std::function<void(ScriptedServer&)> script;
        DatabaseStopResult result;
        std::vector<std::string> log;
    } cases[] = {
        {"already gone", [](ScriptedServer& s) { s.running = false; }, DatabaseStopResult::WasGone, {}},
        {"answers: the tool stops it", [](ScriptedServer&) {}, DatabaseStopResult::Stopped, {"tool at 0"}},
        {"still starting: the tool once it answers", [](ScriptedServer& s) { s.answersAtMs = 3000; },
         DatabaseStopResult::Stopped, {"tool at 3000"}},
        {"never answers: ended after the wait, no tool", [](ScriptedServer& s) { s.answersAtMs = 1 << 30; },
         DatabaseStopResult::Ended, {"end at 10000"}},
        {"the tool does not stop it: ended after the second wait", [](ScriptedServer& s) { s.stopsAfterToolMs = -1; },
         DatabaseStopResult::Ended, {"tool at 0", "end at 10000"}},
        {"cannot be ended", [](ScriptedServer& s) {
             s.stopsAfterToolMs = -1;
             s.endIgnored = true;
         },
         DatabaseStopResult::StillRunning, {"tool at 0", "end at 10000"}},
    };
    for (const auto& c : cases) {
        tarnel::test::FakeClock clock;
        ScriptedServer server(clock);
        c.script(server);
        EXPECT_EQ(StopDatabaseServerInTime(server, clock, kWait, kPoll, kEndWait), c.result) << c.what;
        EXPECT_EQ(server.log, c.log) << c.what;
    }
}

}  // namespace
