#pragma once
// The settings file as one system reads it. Beside a plain section ("[http]") the file may hold
// a section for one system ("[http.linux]", "[http.windows]"): a key it names overrides the
// plain section's key on that system only, and the other system's sections are not read. So one
// file on a medium serves both systems' launchers. Section names compare as the INI reader
// compares them, without regard to case.
#include <string>
#include <vector>

#include "config/ini_file.h"

// Where a key's value comes from.
struct SettingOrigin {
    enum class Kind { Default, Plain, System };
    Kind kind = Kind::Default;
    std::string section;  // the section that holds the key; empty for a default
};

class CSettingsFile {
public:
    CSettingsFile(const std::string& path, std::string systemName);

    // The section a key is read from: the system's section when that names the key, else the
    // plain one.
    std::string SectionOf(const std::string& key, const std::string& section);
    SettingOrigin Origin(const std::string& key, const std::string& section);

    // As CIniFile reads them, from SectionOf(key, section).
    int GetInt(const std::string& key, int defaultValue, const std::string& section);
    bool GetBool(const std::string& key, bool defaultValue, const std::string& section);
    std::string GetString(const std::string& key, const std::string& defaultValue, const std::string& section);

    // The sections of the file that no system's launcher reads: neither a section of the settings
    // table nor one of those followed by ".linux" or ".windows" ("[http.macos]", "[nonsense.linux]").
    std::vector<std::string> UnknownSections() const;

    // "http" and "linux" give "http.linux".
    static std::string SystemSection(const std::string& section, const std::string& systemName);

private:
    bool Names(const std::string& key, const std::string& section);

    CIniFile ini_;
    std::string systemName_;
};
