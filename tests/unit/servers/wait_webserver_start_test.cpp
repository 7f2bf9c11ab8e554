#include "servers/wait_webserver_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "support/socket.h"
#include "support/temp_folder.h"
#include "support/trace.h"
#include "unit/servers/process_test_support.h"

namespace {

namespace fs = std::filesystem;
using tarnel::test::HelperProgram;
using tarnel::test::IsListed;

constexpr char kLoopback[] = "127.0.0.1";

// Each test gets its own folder and a trace switched on into it.
class WaitWebserverTest : public testing::Test {
protected:
    void SetUp() override {
        savedTrace_ = platform::GetEnvironmentValue(kTraceVariable);
        platform::SetEnvironmentValue(kTraceVariable, folder_.Path("trace.txt"));
        ReloadTraceSetting();
    }
    void TearDown() override {
        EndResponder();
        platform::SetEnvironmentValue(kTraceVariable, savedTrace_);
        ReloadTraceSetting();
    }

    // The traced texts, without their time stamps.
    std::vector<std::string> Traces() const {
        std::ifstream in(folder_.Fs("trace.txt"), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z \[\d+\] )");
        std::vector<std::string> entries;
        std::sregex_token_iterator it(text.begin(), text.end(), stamp, -1), end;
        for (; it != end; ++it)
            if (it->length() > 0) entries.push_back(*it);
        return entries;
    }

    // Starts the scripted responder and returns the port it listens on.
    int StartResponder(const std::string& steps) {
        platform::ProcessStartRequest request;
        request.commandLine = HelperProgram("http_responder") + " --port-file \"" +
                              folder_.Path("port.txt") + "\" --limit-ms 20000 " + steps;
        request.show = platform::WindowShow::Hide;
        int error = 0;
        if (!platform::StartProcess(request, responder_, error)) {
            ADD_FAILURE() << "responder did not start (" << error << "): " << request.commandLine;
            return 0;
        }
        int port = 0;
        const auto listening = [&] { return static_cast<bool>(std::ifstream(folder_.Fs("port.txt")) >> port); };
        if (WaitUntil(listening, 20000)) return port;
        ADD_FAILURE() << "responder did not listen: " << request.commandLine;
        return 0;
    }

    // The responder ends by itself once it has served its steps.
    void WaitForResponderEnd() {
        const platform::ProcessId id = responder_.Id();
        EXPECT_TRUE(WaitUntil([&] { return !IsListed(id); }, 20000));
        responder_ = platform::StartedProcess();
    }

    // Ends the responder of a failed test, which may still wait for connections.
    void EndResponder() {
        const platform::ProcessId id = responder_.Id();
        if (id != 0 && IsListed(id)) platform::TerminateProcessById(id, 1);
        responder_ = platform::StartedProcess();
    }

    TempFolder folder_;
    std::optional<std::string> savedTrace_;
    platform::StartedProcess responder_;
};

// A fake clock driven by the thread that made it (the waiter), in step with the probe: each
// sleep of the waiter first waits (at most a real millisecond) until another thread has begun
// a sleep, then moves the time; other threads' sleeps wait (at most a real millisecond) until
// the time has passed their wake time. So the probe works all through the wait and cannot
// push the time past the limit while the waiter checks it.
class WaiterClock final : public platform::Clock {
public:
    std::uint64_t NowMs() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }
    void SleepMs(std::uint32_t ms) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() == waiter_) {
            const std::uint64_t seen = otherSleeps_;
            changed_.wait_for(lock, std::chrono::milliseconds(1),
                              [&] { return otherSleeps_ != seen; });
            now_ += ms;
        } else {
            ++otherSleeps_;
            changed_.notify_all();
            const std::uint64_t wake = now_ + ms;
            changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return now_ >= wake; });
        }
        lock.unlock();
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t now_ = 0;
    std::uint64_t otherSleeps_ = 0;
    const std::thread::id waiter_ = std::this_thread::get_id();
};

std::string Connected(int port) { return "Connected to 127.0.0.1:" + std::to_string(port) + "\n"; }

TEST_F(WaitWebserverTest, ReadyAtTheFirstAnswerThatIsNotAnHttp11NotFound) {
    struct Case {
        const char* steps;
        std::vector<std::string> answers;  // the lines the probe reads, in order
    };
    const Case cases[] = {
        {"404 404 200",
         {"HTTP/1.1 404 Not Found\r\n", "HTTP/1.1 404 Not Found\r\n", "HTTP/1.1 200 OK\r\n"}},
        {"1.0:404", {"HTTP/1.0 404 Not Found\r\n"}},
        {"404 close", {"HTTP/1.1 404 Not Found\r\n", ""}},  // no answer at all counts as ready
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        const int port = StartResponder(c.steps);
        ASSERT_NE(port, 0);
        EXPECT_TRUE(WaitForWebserver(kLoopback, port, 2, platform::SystemClock()));
        WaitForResponderEnd();

        std::vector<std::string> expected = {"Apache started, waiting for connect\n",
                                             "Timeout set to 90000\n"};
        for (const std::string& answer : c.answers) {
            expected.push_back(Connected(port));
            expected.push_back("Sended\n");
            expected.push_back("Receive: " + answer + "\n");
        }
        expected.push_back("Apache connected\n");
        EXPECT_EQ(Traces(), expected);
        fs::remove(folder_.Fs("trace.txt"));
        fs::remove(folder_.Fs("port.txt"));
    }
}

TEST_F(WaitWebserverTest, AsksForTheRootWithTheHostNameAndBareLineFeeds) {
    CPureSocket listener;
    ASSERT_TRUE(listener.Create());
    ASSERT_TRUE(listener.BindAddress(kLoopback, 0));
    ASSERT_TRUE(listener.Listen(8));
    std::string request;
    std::thread server([&] {
        CPureSocket connection;
        if (!listener.Accept(connection)) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        connection.SetInterruptCheck([deadline] { return std::chrono::steady_clock::now() > deadline; });
        for (int line = 0; line < 3; ++line) request += connection.ReceiveLine();
        connection.Send("HTTP/1.1 200 OK\r\n\r\n");
    });
    EXPECT_TRUE(WaitForWebserver(kLoopback, listener.GetLocalPort().value_or(0), 2,
                                 platform::SystemClock()));
    server.join();
    EXPECT_EQ(request, "GET / HTTP/1.0\nHost: 127.0.0.1\n\n");
}

TEST_F(WaitWebserverTest, GivesUpAtThePlatformsLimitWhenNothingAnswers) {
    // A port where nothing listens, and one where connections are taken but never answered.
    CPureSocket refusing;
    ASSERT_TRUE(refusing.Create());
    ASSERT_TRUE(refusing.BindAddress(kLoopback, 0));
    const int refusedPort = refusing.GetLocalPort().value_or(0);
    refusing.Close();
    CPureSocket silent;
    ASSERT_TRUE(silent.Create());
    ASSERT_TRUE(silent.BindAddress(kLoopback, 0));
    ASSERT_TRUE(silent.Listen(8));
    const int silentPort = silent.GetLocalPort().value_or(0);

    struct Case {
        int port;
        int platformId;
        std::uint64_t limit;
        const char* attemptTrace;
    };
    const std::string refused = "Try connect: " + CPureSocket::ErrorText(10061) + "\n";
    const std::string connected = Connected(silentPort);
    const Case cases[] = {
        {refusedPort, 2, 90000, refused.c_str()},
        {refusedPort, 1, 45000, refused.c_str()},
        {silentPort, 2, 90000, connected.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " platform " + std::to_string(c.platformId));
        WaiterClock clock;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(WaitForWebserver(kLoopback, c.port, c.platformId, clock));
        // Well below even the shorter limit: the limit passes on the clock, not in real time.
        // (Each of the several hundred attempts is a real connection, slow under wine on a busy
        // machine, so the bound leaves room for that.)
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_GE(clock.NowMs(), c.limit);
        EXPECT_LT(clock.NowMs(), c.limit + CThread::kStopPollMs);

        const std::vector<std::string> traces = Traces();
        ASSERT_GE(traces.size(), 4u);
        EXPECT_EQ(traces[0], "Apache started, waiting for connect\n");
        EXPECT_EQ(traces[1], "Timeout set to " + std::to_string(c.limit) + "\n");
        EXPECT_EQ(traces[2], c.attemptTrace);
        // The probe may trace its interrupted last attempt after the time-out line.
        EXPECT_EQ(std::count(traces.begin(), traces.end(), "Apache timeout\n"), 1);
        EXPECT_EQ(std::count(traces.begin(), traces.end(), "Apache connected\n"), 0);
        fs::remove(folder_.Fs("trace.txt"));
    }
}

// A resolver for a test: answers "not found" after its first call is released (at once when
// it does not block), and counts its calls.
struct ScriptedResolver {
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool released = false;
        int calls = 0;
        int returned = 0;
    };
    explicit ScriptedResolver(bool blocks) { state->released = !blocks; }
    HostResolver Resolver() const {
        return [state = state](const std::string&, int& error) -> std::optional<std::uint32_t> {
            std::unique_lock<std::mutex> guard(state->lock);
            ++state->calls;
            state->changed.wait(guard, [&] { return state->released; });
            ++state->returned;
            state->changed.notify_all();
            error = 11001;
            return std::nullopt;
        };
    }
    // Lets a blocked call return and waits until every call has.
    void Release() {
        std::unique_lock<std::mutex> guard(state->lock);
        state->released = true;
        state->changed.notify_all();
        state->changed.wait_for(guard, std::chrono::seconds(10),
                                [&] { return state->returned == state->calls; });
    }
    int Calls() {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->calls;
    }
    std::shared_ptr<State> state = std::make_shared<State>();
};

TEST_F(WaitWebserverTest, ResolvesTheHostOncePerProbeAndAHangingResolverKeepsTheLimit) {
    struct Case {
        const char* name;
        bool blocks;
        bool attemptsTraced;
    };
    const Case cases[] = {
        {"a resolver that never answers in time", true, false},
        {"a name that is not found", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResolver resolver(c.blocks);
        WaiterClock clock;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(WaitForWebserver("tarnel-test.invalid", 1, 1, clock, nullptr,
                                      resolver.Resolver()));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_GE(clock.NowMs(), kWebserverWaitPlatform1Ms);
        EXPECT_LT(clock.NowMs(), kWebserverWaitPlatform1Ms + CThread::kStopPollMs);
        EXPECT_EQ(resolver.Calls(), 1);
        resolver.Release();

        const std::vector<std::string> traces = Traces();
        const auto attempts = std::count(traces.begin(), traces.end(),
                                         "Try connect: " + CPureSocket::ErrorText(11001) + "\n");
        if (c.attemptsTraced)
            EXPECT_GT(attempts, 100) << "every attempt fails as before, about five a second";
        else
            EXPECT_EQ(attempts, 0);
        EXPECT_EQ(std::count(traces.begin(), traces.end(), "Apache timeout\n"), 1);
        fs::remove(folder_.Fs("trace.txt"));
    }
}

// A launcher closed during the start-up ends the wait at once instead of after the limit.
TEST_F(WaitWebserverTest, AbandonedWaitEndsAtOnce) {
    CPureSocket silent;
    ASSERT_TRUE(silent.Create());
    ASSERT_TRUE(silent.BindAddress(kLoopback, 0));
    ASSERT_TRUE(silent.Listen(8));
    WaiterClock clock;
    int asked = 0;
    EXPECT_FALSE(WaitForWebserver(kLoopback, silent.GetLocalPort().value_or(0), 2, clock, nullptr,
                                  SystemHostResolver(), [&] { return ++asked == 3; }));
    EXPECT_EQ(asked, 3);
    EXPECT_LT(clock.NowMs(), 1000u) << "the wait ended long before its limit";
    const std::vector<std::string> traces = Traces();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Apache wait abandoned\n"), traces.end());
    EXPECT_EQ(std::find(traces.begin(), traces.end(), "Apache timeout\n"), traces.end());
}

TEST(WaitWebserverStartTest, KilledProbeIsDoneAndItsThreadHasEnded) {
    CWaitWebserverStart probe(nullptr, 1, kLoopback);
    EXPECT_FALSE(probe.IsDone());
    EXPECT_EQ(probe.GetParameter(), 1u);
    probe.Start();
    EXPECT_TRUE(probe.SetPriority(platform::kThreadPriorityLowest));
    probe.Kill();
    EXPECT_TRUE(probe.IsDone());
    EXPECT_FALSE(probe.IsRunning());
}

TEST(WaitWebserverStartTest, LimitFollowsThePlatformId) {
    EXPECT_EQ(WebserverWaitLimitMs(1), 45000u);
    EXPECT_EQ(WebserverWaitLimitMs(2), 90000u);
    EXPECT_EQ(WebserverWaitLimitMs(0), 90000u);
}

}  // namespace
