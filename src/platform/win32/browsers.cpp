#include "platform/browsers.h"

#include <vector>

#include "platform/folders.h"
#include "platform/registry.h"

namespace platform {
namespace {

constexpr int kApplicationDataFolder = 0x1A;  // CSIDL_APPDATA
constexpr int kLocalApplicationDataFolder = 0x1C;  // CSIDL_LOCAL_APPDATA
// Finding a browser only reads: an account without the right to change the classes can still use it.
constexpr std::uint32_t kKeyRead = 0x20019;

// The default value of a key: nullopt when the key does not open, empty text when it holds no
// text there.
std::optional<std::string> DefaultValue(RegistryKey root, const std::string& path) {
    RegistryKey key = 0;
    if (RegistryOpenKey(root, path, kKeyRead, key) != kRegistrySuccess) return std::nullopt;
    std::string text;
    std::uint32_t type = kRegNone;
    std::uint32_t size = 0;
    if (RegistryQueryValue(key, "", type, nullptr, size) == kRegistrySuccess && size > 0 &&
        (type == kRegSz || type == kRegExpandSz)) {
        std::vector<char> data(size);
        if (RegistryQueryValue(key, "", type, data.data(), size) == kRegistrySuccess)
            text.assign(data.data(), size > 0 && data[size - 1] == '\0' ? size - 1 : size);
    }
    RegistryCloseKey(key);
    return text;
}

}  // namespace

std::optional<std::string> MozillaOpenCommand(MozillaBrowser browser) {
    return DefaultValue(kRegistryClassesRoot, browser == MozillaBrowser::Firefox ? "FirefoxHTML\\shell\\open\\command"
                                                                                 : "MozillaHTML\\shell\\open\\command");
}

MozillaFolders MozillaProfileFolders() {
    const std::string data = SpecialFolderPath(kApplicationDataFolder);
    const std::string localData = SpecialFolderPath(kLocalApplicationDataFolder);
    return {data + "\\Mozilla\\Firefox\\",
            data + "\\Mozilla\\Firefox\\Profiles\\",
            localData + "\\Mozilla\\Firefox\\Profiles\\",
            data + "\\Mozilla\\Profiles\\",
            {data + "\\Mozilla\\Firefox\\", data + "\\Mozilla\\", localData + "\\Mozilla\\Firefox\\Profiles\\",
             localData + "\\Mozilla\\Firefox\\", localData + "\\Mozilla\\"}};
}

WebPageBrowser FindWebPageBrowser() {
    WebPageBrowser browser;
    browser.htmlOwner = DefaultValue(kRegistryClassesRoot, ".html").value_or("");
    return browser;
}

std::optional<std::string> FindChromiumProgram() { return std::nullopt; }

bool InternetExplorerCanExist() { return true; }

}  // namespace platform
