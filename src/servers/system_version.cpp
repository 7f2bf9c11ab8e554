/*
 * Maps a reported platform id and version to the small code listed in the header. CSystemVersion
 * caches that code.
 */
#include "servers/system_version.h"

int OsCodeFor(const platform::OsVersion& version) {
    // In this family, minor 10 gives 2, minor 90 gives 3 and any other minor gives 1.
    if (version.platformId == CSystemVersion::kPlatformWindows && version.major == 4) {
        switch (version.minor) {
            case 10: return 2;
            case 90: return 3;
            default: return 1;
        }
    }
    if (version.platformId == CSystemVersion::kPlatformNt) {
        if (version.major == 4) return 4;
        if (version.major == 5) {
            switch (version.minor) {
                case 1: return 6;
                case 2: return 7;
                default: return 5;
            }
        }
    }
    // Any other platform id or major version, such as NT major 6, gives 0.
    return 0;
}

int CSystemVersion::GetOsCode() {
    // 0 means both "not read yet" and "anything else", so on such systems, or after a failed read,
    // the version is read again on every call.
    if (code_ == 0) {
        if (const auto version = platform::ReadOsVersion()) code_ = OsCodeFor(*version);
    }
    return code_;
}

std::uint32_t CSystemVersion::GetPlatformId() {
    // This value is not cached.
    const auto version = platform::ReadOsVersion();
    return version ? version->platformId : 0;
}
