/*
 * Reads values from one INI file through the platform profile calls, passing cache_ so that
 * repeated reads can reuse one parse. GetString grows a buffer kept across reads until a value
 * fits or the limit is reached.
 */
#include "config/ini_file.h"

namespace {

// The first count characters (code points) of UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        // Continuation bytes (10xxxxxx) do not start a character, so they are not counted.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // continuation byte
        // Stops at the first byte of character count + 1. With count 2 and "aéb" (4 bytes), at
        // ends at 3 and the result is "aé".
        if (seen++ == count) break;
    }
    return text.substr(0, at);
}

}  // namespace

CIniFile::CIniFile(const std::string& path) : path_(FirstCharacters(path, kMaxPathLength)) {}

int CIniFile::GetInt(const std::string& key, int defaultValue, const std::string& section) const {
    if (path_.empty() || section.empty()) return defaultValue;
    return platform::ReadProfileInt(path_, section, key, defaultValue, &cache_);
}

bool CIniFile::GetBool(const std::string& key, bool defaultValue, const std::string& section) const {
    return GetInt(key, defaultValue ? 1 : 0, section) != 0;
}

std::string CIniFile::GetString(const std::string& key, const std::string& defaultValue,
                                const std::string& section) {
    if (path_.empty() || section.empty()) return defaultValue;
    for (;;) {
        platform::ProfileString value =
            platform::ReadProfileString(path_, section, key, defaultValue, bufferSize_, &cache_);
        // A value that filled the buffer may have been cut: read it again with twice the room.
        if (value.length + 2 >= bufferSize_ && bufferSize_ < kMaxBufferSize) {
            bufferSize_ *= 2;
            continue;
        }
        return std::move(value.text);
    }
}

std::vector<std::string> CIniFile::SectionNames() const {
    if (path_.empty()) return {};
    return platform::ReadProfileSectionNames(path_, &cache_);
}
