/*
 * Reads INI-style profile files by decoding their bytes into UTF-8 by byte-order mark, splitting
 * them into sections of keys, and answering lookups for strings, integers and section names. Every
 * public reader goes through LoadFile, which opens and stats the file on each call and, when a
 * cache is given, returns the stored parse for that path if device, inode, size and both times
 * still match. ReadProfileInt is built on ReadProfileString with a 30-character buffer. Lengths
 * and truncation are counted in code points, not bytes. Parsed files are shared as pointers to
 * const, so one cached parse can serve many callers.
 */
#include "platform/profile.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Name and value are trimmed and cut at their first zero character.
struct Key {
    std::string name;
    std::optional<std::string> value;  // none for a line without "="
};

// Keys stay in file order with duplicates kept; Find returns the first match.
struct Section {
    std::string name;
    std::vector<Key> keys;
};

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Tab through carriage return (0x09 to 0x0d), 0x1a and space are trimmed from both ends of lines,
// names and values.
bool IsProfileBlank(char c) { return (c >= 0x09 && c <= 0x0d) || c == 0x1a || c == ' '; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsProfileBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsProfileBlank(text.back())) text.remove_suffix(1);
    return text;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded, so bytes outside ASCII must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Encodes a code point as one to four bytes; for example 0xE9 becomes 0xC0|0x03 and 0x80|0x29,
// that is C3 A9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    // Takes two bytes per unit; a trailing odd byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        std::uint32_t unit = bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. Without a following low unit, the high unit goes to AppendUtf8 as
        // it is.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const auto c0 = static_cast<unsigned char>(bytes[i + 2]);
            const auto c1 = static_cast<unsigned char>(bytes[i + 3]);
            const std::uint32_t low = bigEndian ? (c0 << 8 | c1) : (c1 << 8 | c0);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                // Skips the low unit; the loop's own step passes the high one.
                i += 2;
            }
        }
        AppendUtf8(out, unit);
    }
    return out;
}

// The file's text as UTF-8, by its byte-order mark.
std::string DecodeFile(const std::string& bytes) {
    // A UTF-8 mark is only stripped, and text without any mark is passed through unchecked.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0)
        return Utf16ToUtf8(std::string_view(bytes).substr(2), false);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0)
        return Utf16ToUtf8(std::string_view(bytes).substr(2), true);
    return bytes;
}

// Text ends at a zero character, as in the system's strings.
std::string UpToZero(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// Lines are split at any run of CR and LF characters, trimmed, and dropped when blank. A line
// starting with '[' that has a later ']' opens a section; any other line, including '[' without
// ']', becomes a key of the latest section.
std::vector<Section> Parse(const std::string& text) {
    std::vector<Section> sections(1);  // keys before any section header
    // Reset at each header, so a first empty-named key after a header is always kept.
    Key* previous = nullptr;
    std::size_t position = 0;
    while (position < text.size()) {
        // Plain loops: find_first_of searches its set once per character, which costs seconds
        // on a large file.
        std::size_t end = position;
        while (end < text.size() && !IsLineEnd(text[end])) ++end;
        std::string_view line = Trim(std::string_view(text).substr(position, end - position));
        // Consumes the whole run of line ends, so CRLF and empty lines between cost one step.
        for (position = end; position < text.size() && IsLineEnd(text[position]);) ++position;
        if (line.empty()) continue;

        if (line.front() == '[') {
            const std::size_t close = line.rfind(']');
            if (close != std::string_view::npos && close > 0) {
                // The name runs to the last ']': "[ a]b ]x" gives "a]b", and text after it is
                // ignored. "[]" gives a section with an empty name.
                sections.push_back({UpToZero(Trim(line.substr(1, close - 1))), {}});
                previous = nullptr;
                continue;
            }
        }
        Key key;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            // A key without '=' has no value, so ReadProfileString gives the default for it.
            key.name = UpToZero(line);
        } else {
            key.name = UpToZero(Trim(line.substr(0, equals)));
            // Only the first '=' splits: "a = b=c" gives name "a" and value "b=c".
            key.value = UpToZero(Trim(line.substr(equals + 1)));
        }
        // Successive lines with empty names count once, as in the system's reader.
        if (key.name.empty() && previous && previous->name.empty()) continue;
        sections.back().keys.push_back(std::move(key));
        previous = &sections.back().keys.back();
    }
    return sections;
}

// ReadProfileString treats these differently: a Missing file has no sections and quotes of the
// default are stripped, while for an Unreadable one the default is copied with its quotes.
enum class FileState { Read, Missing, Unreadable };

// Sections are empty unless state is Read.
struct ParsedFile {
    FileState state = FileState::Read;
    std::vector<Section> sections;
};

// What tells one version of a file from another: a rewrite changes at least the change time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};

    explicit FileIdentity(const struct stat& info)
        : device(info.st_dev), inode(info.st_ino), size(info.st_size), modified(info.st_mtim),
          changed(info.st_ctim) {}
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// Appends the file in 64 KiB chunks until end of file; an interrupted read is retried, and any
// other error returns false with bytes partly filled.
bool ReadAll(int fd, std::string& bytes) {
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count == 0) return true;
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

// Closes the descriptor on scope exit, so each early return in LoadFile closes it; copies are
// deleted to rule out a double close, and a negative value from a failed open is not closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Parsed files keyed by the path exactly as given, so two spellings of one file get separate
// entries.
struct ProfileCache::Files {
    struct Entry {
        FileIdentity identity;
        std::shared_ptr<const ParsedFile> parsed;
    };
    std::map<std::string, Entry> entries;
    // Counts files read and parsed into this cache; hits and failures do not count.
    std::size_t loads = 0;
};

ProfileCache::ProfileCache() : files_(std::make_unique<Files>()) {}
ProfileCache::~ProfileCache() = default;
ProfileCache::ProfileCache(ProfileCache&&) noexcept = default;
ProfileCache& ProfileCache::operator=(ProfileCache&&) noexcept = default;
// A moved-from cache has a null files_ and reports zero.
std::size_t ProfileCache::Loads() const { return files_ ? files_->loads : 0; }

namespace {

// Made fresh for each failure and never stored in files.
std::shared_ptr<const ParsedFile> Unparsed(FileState state) {
    auto parsed = std::make_shared<ParsedFile>();
    parsed->state = state;
    return parsed;
}

// The file's sections, from files when it holds this version of the file; a file read and
// parsed here is kept there. Missing and unreadable files are looked at again every time.
std::shared_ptr<const ParsedFile> LoadFile(const std::string& path, ProfileCache::Files* files) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Only ENOENT means Missing; any other open error, such as EACCES, is Unreadable. A directory
    // opens but fails S_ISREG below.
    if (fd.Get() < 0) return Unparsed(errno == ENOENT ? FileState::Missing : FileState::Unreadable);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return Unparsed(FileState::Unreadable);
    // Taken before reading: a file that changes while it is read differs from it afterwards.
    const FileIdentity identity(info);
    if (files) {
        const auto found = files->entries.find(path);
        // A hit returns the shared parse without reading the file again.
        if (found != files->entries.end() && found->second.identity == identity) return found->second.parsed;
    }
    std::string bytes;
    // A read error is not cached, and an older entry for the path stays in place.
    if (!ReadAll(fd.Get(), bytes)) return Unparsed(FileState::Unreadable);
    auto parsed = std::make_shared<ParsedFile>();
    parsed->sections = Parse(DecodeFile(bytes));
    if (files) {
        // Replaces the entry for an older version of the same path.
        files->entries.insert_or_assign(path, ProfileCache::Files::Entry{identity, parsed});
        ++files->loads;
    }
    return parsed;
}

// Section and key are trimmed and compared without ASCII case. Section "" matches the leading
// nameless section first, so keys before any header are read with an empty section name.
const Key* Find(const std::vector<Section>& sections, std::string_view section, std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    for (const Section& candidate : sections) {
        if (!EqualNoCase(candidate.name, section)) continue;
        for (const Key& entry : candidate.keys)
            if (EqualNoCase(entry.name, key)) return &entry;
        return nullptr;  // only the first section of a name is searched
    }
    return nullptr;
}

// Characters are counted as code points; a byte that starts no valid sequence counts as one.
std::size_t NextCharacter(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Lead bytes below 0xC0 take one byte, below 0xE0 two, below 0xF0 three, else four. C3 A9
    // advances two bytes, but C3 41 advances one because 41 is not a continuation byte.
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return at + 1;
    }
    return at + length;
}

// For example, 61 C3 A9 counts 2.
std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at = NextCharacter(text, at)) ++count;
    return count;
}

// Returns the byte prefix holding at most count code points, never splitting a valid sequence.
std::string FirstCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < count && at < text.size(); ++i) at = NextCharacter(text, at);
    return std::string(text.substr(0, at));
}

// Walks forward to the start of the last code point and erases from there; empty text stays empty.
void DropLastCharacter(std::string& text) {
    std::size_t last = 0;
    for (std::size_t at = 0; at < text.size(); at = NextCharacter(text, at)) last = at;
    text.erase(last);
}

// Copies value into a buffer of bufferSize characters, removing one pair of surrounding
// quotes; the closing quote is dropped only when the whole value fitted.
std::string CopyEntry(std::string_view value, std::size_t bufferSize, bool stripQuotes) {
    // bufferSize - 1 below leaves room for one character, and zero must return early so that it
    // cannot wrap around.
    if (bufferSize == 0) return {};
    bool quoted = false;
    // Both ends must be the same quote; size above 1 keeps a lone quote from pairing with itself.
    // Only the opening quote is removed here.
    if (stripQuotes && value.size() > 1 && (value.front() == '\'' || value.front() == '"') &&
        value.back() == value.front()) {
        quoted = true;
        value.remove_prefix(1);
    }
    std::string result = FirstCharacters(value, bufferSize - 1);
    // value still holds the closing quote: for "abc" in quotes with bufferSize 10, result is abc"
    // and its last character is dropped, giving abc; with bufferSize 3 the result ab is kept.
    if (quoted && bufferSize >= CountCharacters(value) && !result.empty()) DropLastCharacter(result);
    return result;
}

// Only spaces are removed, not tabs.
std::string WithoutTrailingSpaces(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// The default is cut at its first zero character and loses trailing spaces before use; length
// counts code points of the returned text, not bytes.
ProfileString ReadProfileString(const std::string& path, const std::string& section,
                                const std::string& key, const std::string& defaultValue,
                                std::size_t bufferSize, ProfileCache* cache) {
    const std::string fallback = WithoutTrailingSpaces(UpToZero(defaultValue));
    const std::shared_ptr<const ParsedFile> file = LoadFile(path, cache ? cache->BackEndFiles() : nullptr);
    std::string text;
    if (file->state == FileState::Unreadable) {
        // The default is copied with any quotes kept.
        text = CopyEntry(fallback, bufferSize, false);
    } else {
        // A missing file has no sections: every read gives the default.
        const Key* found = Find(file->sections, section, key);
        text = CopyEntry(found && found->value ? *found->value : fallback, bufferSize, true);
    }
    const std::size_t length = CountCharacters(text);
    return {std::move(text), length};
}

int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key,
                   int defaultValue, ProfileCache* cache) {
    // A 30-character buffer yields at most 29 characters; a missing key or an empty value gives
    // empty text and so defaultValue.
    const std::string text = ReadProfileString(path, section, key, "", 30, cache).text;
    if (text.empty()) return defaultValue;

    std::size_t at = 0;
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ') ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::uint32_t base = 10;
    // Only lower-case "0x", "0o" and "0b" switch base: "0x1F" gives 31, while "0X1F" stays in base
    // 10, stops at 'X' and gives 0.
    if (at + 1 < text.size() && text[at] == '0') {
        const char marker = text[at + 1];
        base = marker == 'x' ? 16 : marker == 'o' ? 8 : marker == 'b' ? 2 : 10;
        if (base != 10) at += 2;
    }
    std::uint32_t total = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        // 99 marks a non-digit; any digit not below base ends parsing, so "12abc" gives 12 and
        // "abc" gives 0, not defaultValue.
        std::uint32_t digit = 99;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'z') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        if (digit >= base) break;
        // Overflow wraps modulo 2^32 without any error.
        total = total * base + digit;
    }
    // Negation is done unsigned: "-5" gives 0xFFFFFFFB, which converts back to -5.
    if (negative) total = 0u - total;
    return static_cast<int>(total);
}

// Names come in file order with duplicates kept and empty names skipped; a missing or unreadable
// file gives an empty list.
std::vector<std::string> ReadProfileSectionNames(const std::string& path, ProfileCache* cache) {
    const std::shared_ptr<const ParsedFile> file = LoadFile(path, cache ? cache->BackEndFiles() : nullptr);
    std::vector<std::string> names;
    // The first entry holds the keys before any section header and has no name.
    for (std::size_t i = 1; i < file->sections.size(); ++i)
        if (!file->sections[i].name.empty()) names.push_back(file->sections[i].name);
    return names;
}

}  // namespace platform
