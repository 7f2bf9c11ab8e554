#include "platform/profile.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace platform {

struct ProfileCache::Files {};

ProfileCache::ProfileCache() : files_(std::make_unique<Files>()) {}
ProfileCache::~ProfileCache() = default;
ProfileCache::ProfileCache(ProfileCache&&) noexcept = default;
ProfileCache& ProfileCache::operator=(ProfileCache&&) noexcept = default;
std::size_t ProfileCache::Loads() const { return 0; }

ProfileString ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, const std::string& defaultValue,
                                std::size_t bufferSize, ProfileCache*) {
    std::vector<wchar_t> buffer(bufferSize ? bufferSize : 1, L'\0');
    const DWORD length = GetPrivateProfileStringW(
        win32::Widen(section).c_str(), win32::Widen(key).c_str(), win32::Widen(defaultValue).c_str(),
        buffer.data(), static_cast<DWORD>(bufferSize), win32::Widen(path).c_str());
    return {win32::Narrow(std::wstring_view(buffer.data(), length)), length};
}

int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key,
                   int defaultValue, ProfileCache*) {
    return static_cast<int>(GetPrivateProfileIntW(win32::Widen(section).c_str(), win32::Widen(key).c_str(),
                                                  defaultValue, win32::Widen(path).c_str()));
}

}  // namespace platform
