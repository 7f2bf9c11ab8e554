/*
 * Wraps CIniFile so each read looks first in the running system's own section and falls back to
 * the plain one, key by key. SectionOf picks the section, Names tests whether a key is present by
 * reading with a default no file holds, and GetInt, GetBool and GetString read from the section
 * SectionOf picked. Origin reports that choice, and UnknownSections lists file sections no
 * system's launcher reads.
 */
#include "config/settings_file.h"

#include <utility>

#include "config/settings.h"
#include "support/text_compare.h"

namespace {

// Every launcher's system, so a file shared by both is read without complaint on either.
const char* const kSystemNames[] = {"linux", "windows"};

// Matches case-insensitively against every table section and its ".linux" and ".windows" forms, so
// "HTTP.Windows" is known on either system while "http.macos" is not.
bool IsSettingsSection(const std::string& name) {
    for (const SettingKey& entry : SettingKeys()) {
        if (EqualIgnoringAsciiCase(name, entry.section)) return true;
        for (const char* system : kSystemNames)
            if (EqualIgnoringAsciiCase(name, CSettingsFile::SystemSection(entry.section, system))) return true;
    }
    return false;
}

}  // namespace

CSettingsFile::CSettingsFile(const std::string& path, std::string systemName)
    : ini_(path), systemName_(std::move(systemName)) {}

std::string CSettingsFile::SystemSection(const std::string& section, const std::string& systemName) {
    return section + "." + systemName;
}

bool CSettingsFile::Names(const std::string& key, const std::string& section) {
    // A value no file holds tells a missing key from a present one, whatever its value.
    const std::string absent = "\x01";
    return ini_.GetString(key, absent, section) != absent;
}

// The override is per key: with only Port in [http.linux], a Linux reader takes Port from there
// and HostName still from [http]; an empty system name never looks in a system section.
std::string CSettingsFile::SectionOf(const std::string& key, const std::string& section) {
    if (systemName_.empty()) return section;
    std::string system = SystemSection(section, systemName_);
    return Names(key, system) ? system : section;
}

// A key found in neither section reports Default with an empty section name.
SettingOrigin CSettingsFile::Origin(const std::string& key, const std::string& section) {
    std::string from = SectionOf(key, section);
    if (from != section) return {SettingOrigin::Kind::System, std::move(from)};
    if (Names(key, section)) return {SettingOrigin::Kind::Plain, section};
    return {};
}

int CSettingsFile::GetInt(const std::string& key, int defaultValue, const std::string& section) {
    return ini_.GetInt(key, defaultValue, SectionOf(key, section));
}

bool CSettingsFile::GetBool(const std::string& key, bool defaultValue, const std::string& section) {
    return ini_.GetBool(key, defaultValue, SectionOf(key, section));
}

std::string CSettingsFile::GetString(const std::string& key, const std::string& defaultValue,
                                     const std::string& section) {
    return ini_.GetString(key, defaultValue, SectionOf(key, section));
}

std::vector<std::string> CSettingsFile::UnknownSections() const {
    std::vector<std::string> unknown;
    for (std::string& name : ini_.SectionNames())
        if (!IsSettingsSection(name)) unknown.push_back(std::move(name));
    return unknown;
}
