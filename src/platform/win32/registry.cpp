/*
 * Wraps the Windows registry calls with UTF-8 names and text, and uses RegistryKey numbers in
 * place of HKEY. ToHandle turns the three root constants into the predefined keys and any other
 * number back into a handle. ReadData fetches a whole value and converts the text types.
 * RegistryQueryValue then copies it out with the same buffer-size protocol as RegQueryValueEx.
 */
#include "platform/registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/wide.h"

namespace platform {
namespace {

HKEY ToHandle(RegistryKey key) {
    switch (key) {
    case kRegistryClassesRoot: return HKEY_CLASSES_ROOT;
    case kRegistryCurrentUser: return HKEY_CURRENT_USER;
    case kRegistryLocalMachine: return HKEY_LOCAL_MACHINE;
    // Any other value is taken to be a handle that RegistryCreateKey or RegistryOpenKey cast to
    // RegistryKey.
    default: return reinterpret_cast<HKEY>(key);
    }
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The value's data as the caller sees it: text types in UTF-8 ending in a zero.
long ReadData(HKEY key, const std::wstring& name, DWORD& type, std::string& data) {
    DWORD bytes = 0;
    LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
    std::vector<BYTE> raw;
    // The value may grow between the size query and the read; ERROR_MORE_DATA then gives the new
    // size, and the loop tries again with a larger buffer.
    while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        raw.resize(bytes + sizeof(wchar_t));
        bytes = static_cast<DWORD>(raw.size());
        result = RegQueryValueExW(key, name.c_str(), nullptr, &type, raw.data(), &bytes);
        if (result == ERROR_SUCCESS) break;
    }
    if (result != ERROR_SUCCESS) return result;
    if (IsText(type)) {
        std::wstring text(bytes / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), raw.data(), text.size() * sizeof(wchar_t));
        data = win32::Narrow(text);
        // Text stored without a terminator still comes back ending in a zero, so callers can count
        // on one.
        if (data.empty() || data.back() != '\0') data.push_back('\0');
    } else {
        data.assign(reinterpret_cast<const char*>(raw.data()), bytes);
    }
    return ERROR_SUCCESS;
}

}  // namespace

long RegistryCreateKey(RegistryKey parent, const std::string& path, std::uint32_t access, RegistryKey& key) {
    // RegCreateKeyExW takes a non-const class pointer, which a string literal cannot be passed as.
    static wchar_t noClass[] = L"";
    HKEY opened = nullptr;
    const LONG result = RegCreateKeyExW(ToHandle(parent), win32::Widen(path).c_str(), 0, noClass, 0, access,
                                        nullptr, &opened, nullptr);
    key = result == ERROR_SUCCESS ? reinterpret_cast<RegistryKey>(opened) : 0;
    return result;
}

long RegistryOpenKey(RegistryKey parent, const std::string& path, std::uint32_t access, RegistryKey& key) {
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExW(ToHandle(parent), win32::Widen(path).c_str(), 0, access, &opened);
    key = result == ERROR_SUCCESS ? reinterpret_cast<RegistryKey>(opened) : 0;
    return result;
}

long RegistryCloseKey(RegistryKey key) { return RegCloseKey(ToHandle(key)); }

long RegistryQueryValue(RegistryKey key, const std::string& name, std::uint32_t& type, char* data,
                        std::uint32_t& size) {
    DWORD foundType = REG_NONE;
    std::string value;
    const long result = ReadData(ToHandle(key), win32::Widen(name), foundType, value);
    if (result != ERROR_SUCCESS) return result;
    type = foundType;
    const auto needed = static_cast<std::uint32_t>(value.size());
    // With no buffer only the size is reported, as with RegQueryValueEx; the value is read in full
    // on every call, this one included.
    if (!data) {
        size = needed;
        return ERROR_SUCCESS;
    }
    if (size < needed) {
        size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data(), needed);
    size = needed;
    return ERROR_SUCCESS;
}

long RegistrySetValue(RegistryKey key, const std::string& name, std::uint32_t type, const char* data,
                      std::uint32_t size) {
    const std::wstring wideName = win32::Widen(name);
    if (IsText(type)) {
        // The size given usually includes the terminating zero, which is widened with the text and
        // stored: "ab" with size 3 becomes three wide characters, six bytes.
        const std::wstring text = win32::Widen(std::string_view(data, size));
        return RegSetValueExW(ToHandle(key), wideName.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    }
    return RegSetValueExW(ToHandle(key), wideName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data), size);
}

long RegistryEnumKey(RegistryKey key, std::uint32_t index, std::string& name) {
    wchar_t buffer[256];  // a key name holds at most 255 characters
    DWORD length = sizeof buffer / sizeof buffer[0];
    const LONG result = RegEnumKeyExW(ToHandle(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    // length comes back as the name's character count without the terminator; when the call fails,
    // as past the last subkey, name is left as it was.
    if (result == ERROR_SUCCESS) name = win32::Narrow(std::wstring_view(buffer, length));
    return result;
}

long RegistryDeleteTree(RegistryKey parent, const std::string& path) {
    return RegDeleteTreeW(ToHandle(parent), win32::Widen(path).c_str());
}

}  // namespace platform
