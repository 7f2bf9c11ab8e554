#pragma once
// The operating system the launcher runs on, as a small code the rest of the launcher tests:
// 1 Windows 95, 2 Windows 98, 3 Windows ME, 4 Windows NT 4.0, 5 Windows 2000,
// 6 Windows XP, 7 Windows Server 2003, 0 anything else (including every later system).
#include <cstdint>

#include "platform/process.h"

// The code for a platform id and version.
int OsCodeFor(const platform::OsVersion& version);

class CSystemVersion {
public:
    static constexpr std::uint32_t kPlatformWindows = 1;  // the Windows 95 family
    static constexpr std::uint32_t kPlatformNt = 2;

    // The code of the running system; kept once it is not 0.
    int GetOsCode();
    // The platform id the system reports; 0 when it does not tell.
    static std::uint32_t GetPlatformId();

private:
    int code_ = 0;
};
