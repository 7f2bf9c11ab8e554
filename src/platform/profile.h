#pragma once
// Reading values from INI-format settings files ("profile files").
// Windows: GetPrivateProfileStringW / GetPrivateProfileIntW, converted to UTF-8. ANSI files are
// read through the machine's code page, files with a byte-order mark by their encoding.
// Linux: an INI reader that follows the observable rules of those functions:
//  - lines end at CR or LF; blanks (and ^Z) around lines, section names, key names and values
//    are trimmed; "[name]" starts a section (the last "]" on the line closes the name);
//  - section and key names are matched without regard to case; the first section of a name is
//    the only one searched, and within it the first key of a name wins;
//  - a line without "=" is a key without a value: reading it gives the default;
//  - ";" has no special meaning: a comment line is a key nobody asks for;
//  - one pair of matching surrounding quotes (' or ") is removed from the value or default;
//  - a file with a UTF-8 or UTF-16 byte-order mark is read by that encoding, any other as UTF-8.
// The Linux reader parses a whole file for a read. Reads that pass a ProfileCache parse each file
// once and answer later reads from that parse for as long as the file stays the same (device,
// inode, size, modification and change times); a changed file is read again. Windows: the cache
// is not used (the system's functions keep their own).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Parsed files kept between reads of one reader; empty on Windows.
class ProfileCache {
public:
    ProfileCache();
    ~ProfileCache();
    ProfileCache(ProfileCache&&) noexcept;
    ProfileCache& operator=(ProfileCache&&) noexcept;

    // How many times a file was read from disk and parsed into this cache (0 on Windows).
    std::size_t Loads() const;

    struct Files;  // the back end's own; none in a moved-from cache
    Files* BackEndFiles() { return files_.get(); }

private:
    std::unique_ptr<Files> files_;
};

struct ProfileString {
    std::string text;    // UTF-8
    std::size_t length;  // characters the platform reported (at most bufferSize - 1)
};

// The value of key in section, or defaultValue (trailing blanks removed) when the key is
// missing, cut to fit a buffer of bufferSize characters including the terminator.
ProfileString ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, const std::string& defaultValue,
                                std::size_t bufferSize, ProfileCache* cache = nullptr);

// The value read as an integer: blanks, an optional sign, a "0x"/"0o"/"0b" base prefix and
// the digits that follow (arithmetic modulo 2^32; no digits gives 0). A missing key or an
// empty value gives defaultValue.
int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key,
                   int defaultValue, ProfileCache* cache = nullptr);

// The names of the file's sections, in file order; none for a missing or unreadable file.
std::vector<std::string> ReadProfileSectionNames(const std::string& path, ProfileCache* cache = nullptr);

}  // namespace platform
