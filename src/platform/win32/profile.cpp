#include "platform/profile.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace platform {

struct ProfileCache::Files {};

ProfileCache::ProfileCache() : files_(std::make_unique<Files>()) {}
ProfileCache::~ProfileCache() = default;
ProfileCache::ProfileCache(ProfileCache&&) noexcept = default;
ProfileCache& ProfileCache::operator=(ProfileCache&&) noexcept = default;
std::size_t ProfileCache::Loads() const { return 0; }

namespace {

std::optional<std::string> ReadBytes(const std::wstring& path) {
    const win32::Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    DWORD count = 0;
    while (ReadFile(file.Get(), chunk, sizeof chunk, &count, nullptr) && count > 0) bytes.append(chunk, count);
    return bytes;
}

bool StartsWith(const std::string& bytes, const char* mark) { return bytes.rfind(mark, 0) == 0; }

// The system's profile functions read a file without a byte-order mark through the process's
// code page, which the manifest makes UTF-8 on newer systems only, and some know no UTF-8 mark.
// Only ASCII files and UTF-16 LE files with their mark read the same everywhere.
bool SystemReadsItAlike(const std::string& bytes) {
    if (StartsWith(bytes, "\xFF\xFE")) return true;
    if (StartsWith(bytes, "\xEF\xBB\xBF") || StartsWith(bytes, "\xFE\xFF")) return false;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The ANSI code page of the machine's system locale, whatever the process's own code page is.
UINT MachineAnsiCodePage() {
    DWORD codePage = 0;
    if (!GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<wchar_t*>(&codePage), sizeof codePage / sizeof(wchar_t)) ||
        codePage == 0)
        return 1252;
    return codePage;
}

std::wstring Decode(const std::string& bytes, UINT codePage, std::size_t skip) {
    const char* text = bytes.data() + skip;
    const int size = static_cast<int>(bytes.size() - skip);
    const int length = MultiByteToWideChar(codePage, 0, text, size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(codePage, 0, text, size, wide.data(), length);
    return wide;
}

// The text by its byte-order mark: UTF-8, UTF-16 BE, or without one the machine's code page.
std::wstring DecodeFile(const std::string& bytes) {
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return Decode(bytes, CP_UTF8, 3);
    if (StartsWith(bytes, "\xFE\xFF")) {
        std::wstring wide;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]));
        return wide;
    }
    return Decode(bytes, MachineAnsiCodePage(), 0);
}

// The file the system's profile functions are given: the settings file itself when they read it
// alike on every system, else a UTF-16 LE copy (with its mark) of its decoded text in the user's
// temporary folder, removed again when the read is done.
class ProfileSource {
public:
    explicit ProfileSource(const std::string& path) : path_(win32::Widen(path)) {
        const std::optional<std::string> bytes = ReadBytes(path_);
        if (!bytes || SystemReadsItAlike(*bytes)) return;
        wchar_t folder[MAX_PATH + 1];
        wchar_t copy[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
        if (length == 0 || length > MAX_PATH || !GetTempFileNameW(folder, L"tpf", 0, copy)) return;
        copy_ = copy;
        const std::wstring text = L"\xFEFF" + DecodeFile(*bytes);
        const win32::Handle file(CreateFileW(copy_.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                             FILE_ATTRIBUTE_TEMPORARY, nullptr));
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (file.Valid() && WriteFile(file.Get(), text.data(), size, &written, nullptr) && written == size) return;
        DeleteFileW(copy_.c_str());
        copy_.clear();  // the file itself, as the system reads it, is better than nothing
    }
    ~ProfileSource() {
        if (!copy_.empty()) DeleteFileW(copy_.c_str());
    }
    ProfileSource(const ProfileSource&) = delete;
    ProfileSource& operator=(const ProfileSource&) = delete;

    const std::wstring& Path() const { return copy_.empty() ? path_ : copy_; }

private:
    std::wstring path_;
    std::wstring copy_;
};

}  // namespace

ProfileString ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, const std::string& defaultValue,
                                std::size_t bufferSize, ProfileCache*) {
    const ProfileSource source(path);
    std::vector<wchar_t> buffer(bufferSize ? bufferSize : 1, L'\0');
    const DWORD length = GetPrivateProfileStringW(
        win32::Widen(section).c_str(), win32::Widen(key).c_str(), win32::Widen(defaultValue).c_str(),
        buffer.data(), static_cast<DWORD>(bufferSize), source.Path().c_str());
    return {win32::Narrow(std::wstring_view(buffer.data(), length)), length};
}

int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key,
                   int defaultValue, ProfileCache*) {
    const ProfileSource source(path);
    return static_cast<int>(GetPrivateProfileIntW(win32::Widen(section).c_str(), win32::Widen(key).c_str(),
                                                  defaultValue, source.Path().c_str()));
}

std::vector<std::string> ReadProfileSectionNames(const std::string& path, ProfileCache*) {
    const ProfileSource source(path);
    std::vector<wchar_t> buffer(4096);
    DWORD length = 0;
    // A list that filled the buffer comes back cut: read it again with twice the room.
    while ((length = GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()),
                                                    source.Path().c_str())) +
                   2 >=
               buffer.size() &&
           buffer.size() < (1u << 24))
        buffer.resize(buffer.size() * 2);
    std::vector<std::string> names;
    for (const wchar_t* name = buffer.data(); name < buffer.data() + length && *name; name += wcslen(name) + 1)
        names.push_back(win32::Narrow(name));
    return names;
}

}  // namespace platform
