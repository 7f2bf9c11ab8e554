#include "servers/wait_webserver_start.h"

#include <algorithm>
#include <exception>

#include "platform/thread_priority.h"
#include "support/socket.h"
#include "support/trace.h"

CWaitWebserverStart::CWaitWebserverStart(void* owner, int port, std::string host,
                                         platform::Clock& clock, HostResolver resolver)
    : CThread(owner, static_cast<std::uint32_t>(port)),
      port_(port),
      host_(std::move(host)),
      clock_(clock),
      resolver_(std::move(resolver)) {}

CWaitWebserverStart::~CWaitWebserverStart() {
    // The handler uses this object's members: stop it while they still exist.
    Kill(0, true);
}

std::uint32_t CWaitWebserverStart::ThreadHandler() {
    CPureSocket socket;
    // A server that accepts and never answers must not keep the probe from stopping.
    socket.SetInterruptCheck([this] { return StopRequested(); });
    // Once per probe, and off this thread: a resolver that hangs on every lookup must not
    // stretch the start-up's time limit.
    int resolveError = 0;
    const std::optional<std::uint32_t> address = ResolveHostUnlessStopped(
        host_, resolver_, clock_, [this] { return StopRequested(); }, resolveError);
    while (!done_ && !StopRequested()) {
        try {
            Attempt(socket, address, resolveError);
        } catch (const std::exception& error) {
            WriteLog(kTraceFile, "Error webserver connect: %s\n", error.what());
        }
        if (done_) break;
        SleepUnlessStopped(clock_, kRetryMs);
    }
    return 0;
}

void CWaitWebserverStart::Attempt(CPureSocket& socket, const std::optional<std::uint32_t>& address,
                                  int resolveError) {
    if (!address) {
        WriteLog(kTraceFile, "Try connect: %s\n", CPureSocket::ErrorText(resolveError).c_str());
        return;
    }
    // Every attempt gets a socket of its own: after a failed connection attempt not every
    // system lets the same socket connect again.
    socket.Create();
    if (!socket.ConnectAddress(*address, port_)) {
        WriteLog(kTraceFile, "Try connect: %s\n", socket.LastErrorText().c_str());
        socket.Close();
        return;
    }
    WriteLog(kTraceFile, "Connected to %s:%d\n", host_.c_str(), port_);
    socket.Send("GET / HTTP/1.0\n");
    socket.Send("Host: " + host_ + "\n");
    socket.Send("\n");
    WriteLog(kTraceFile, "Sended\n");
    const std::string line = socket.ReceiveLine();
    WriteLog(kTraceFile, "Receive: %s\n", line.c_str());
    // Any other answer, even none at all, means the server is up. An empty line after a stop
    // request only means the read was given up.
    if (line.find("HTTP/1.1 404") == std::string::npos && !StopRequested()) done_ = true;
    socket.Close();
}

void CWaitWebserverStart::OnKill() {
    done_ = true;
    CThread::OnKill();
}

std::uint32_t WebserverWaitLimitMs(int platformId) {
    return platformId == 1 ? kWebserverWaitPlatform1Ms : kWebserverWaitMs;
}

bool WaitForWebserver(const std::string& host, int port, int platformId, platform::Clock& clock,
                      void* owner, const HostResolver& resolver, const std::function<bool()>& abandon) {
    WriteLog(kTraceFile, "Apache started, waiting for connect\n");
    const std::uint32_t limit = WebserverWaitLimitMs(platformId);
    WriteLog(kTraceFile, "Timeout set to %d\n", static_cast<int>(limit));

    CWaitWebserverStart probe(owner, port, host, clock, resolver);
    try {
        probe.Start();
    } catch (const CThreadException&) {
        return false;  // no thread to probe with: go on as after a time-out
    }
    probe.SetPriority(platform::kThreadPriorityLowest);
    const std::uint64_t start = clock.NowMs();
    for (;;) {
        const std::uint64_t elapsed = clock.NowMs() - start;
        if (elapsed >= limit) break;
        const std::uint64_t slice = abandon ? std::min<std::uint64_t>(limit - elapsed, kAbandonPollMs) : limit - elapsed;
        if (probe.WaitForEnd(clock, slice)) {
            WriteLog(kTraceFile, "Apache connected\n");
            return true;
        }
        if (abandon && abandon()) {
            WriteLog(kTraceFile, "Apache wait abandoned\n");
            probe.Kill(0, false);
            return false;
        }
    }
    WriteLog(kTraceFile, "Apache timeout\n");
    // Not silent: from this thread, which is not the probe's, the stop cannot fail.
    probe.Kill(0, false);
    return false;
}
