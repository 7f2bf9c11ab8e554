#pragma once
// Waiting until the web server answers: CWaitWebserverStart asks the server again and again
// for "/" and ends when the first line of an answer is anything but an "HTTP/1.1 404" status
// line; WaitForWebserver runs it for the start-up with a time limit.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "support/socket.h"
#include "support/thread.h"

class CWaitWebserverStart : public CThread {
public:
    // Pause between two attempts.
    static constexpr std::uint32_t kRetryMs = 200;

    // The host name is resolved once per probe, through resolver, off the probe's thread.
    CWaitWebserverStart(void* owner, int port, std::string host,
                        platform::Clock& clock = platform::SystemClock(),
                        HostResolver resolver = SystemHostResolver());
    ~CWaitWebserverStart() override;

    // True once an acceptable answer arrived or the probe was killed.
    bool IsDone() const { return done_.load(); }

protected:
    std::uint32_t ThreadHandler() override;
    void OnKill() override;

private:
    void Attempt(CPureSocket& socket, const std::optional<std::uint32_t>& address,
                 int resolveError);

    std::atomic<bool> done_{false};
    const int port_;
    const std::string host_;
    platform::Clock& clock_;
    const HostResolver resolver_;
};

// How long the start-up waits for the web server: 45 s on systems reporting platform id 1
// (the old consumer Windows line), 90 s elsewhere.
inline constexpr std::uint32_t kWebserverWaitMs = 90000;
inline constexpr std::uint32_t kWebserverWaitPlatform1Ms = 45000;
std::uint32_t WebserverWaitLimitMs(int platformId);

// Probes host:port at the lowest thread priority until the server answers or the limit for
// the platform id passes (then the probe is stopped). True when the server answered in time;
// false after the limit, and when no thread could be started for the probe. abandon, when
// given, is asked every kAbandonPollMs: true ends the wait at once (the launcher is closing).
inline constexpr std::uint32_t kAbandonPollMs = 50;
bool WaitForWebserver(const std::string& host, int port, int platformId, platform::Clock& clock,
                      void* owner = nullptr,
                      const HostResolver& resolver = SystemHostResolver(),
                      const std::function<bool()>& abandon = {});
