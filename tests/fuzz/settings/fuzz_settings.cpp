// The settings reader on arbitrary bytes as "vur_config.ini": every key is read as the launcher
// reads it at start, through the INI parser (byte-order marks, UTF-16, sections, quotes).
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "fuzz_support.h"

namespace {

bool HoldsLineEnd(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// No value read from a line can hold a line end; lists keep their fixed lengths.
void CheckSettings(const CSettings& settings) {
    FUZZ_CHECK(settings.AdditionalParsingFiles.size() == 10);
    FUZZ_CHECK(settings.StartupCommands.size() == 3);
    FUZZ_CHECK(settings.ShutdownCommands.size() == 3);
    FUZZ_CHECK(settings.WorkOfflineTitles.size() >= 3);
    FUZZ_CHECK(settings.SplashTransparencyColor <= 0xFFFFFFu);
    for (const std::string* value : {&settings.HostName, &settings.ServerName, &settings.DefaultRoot,
                                     &settings.BrowserPath, &settings.MirrorFolder, &settings.PathToApache,
                                     &settings.UseSplash, &settings.MySQLCmd})
        FUZZ_CHECK(!HoldsLineEnd(*value) && value->find('\0') == std::string::npos);
    for (const std::string& title : settings.WorkOfflineTitles) FUZZ_CHECK(!title.empty() && !HoldsLineEnd(title));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::ScratchFolder("settings") + "vur_config.ini";
    fuzz::WriteBytes(path, data, size);
    CSettings settings;
    settings.Load(path, [] { return std::string("192.0.2.7"); });
    CheckSettings(settings);
    return 0;
}
