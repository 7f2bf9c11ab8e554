// One table of INI-file cases run on both builds: on Windows it shows what the system's
// profile functions do, and the Linux reader must give the same answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "support/environment_scope.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {


const char kMainFile[] =
    "Top=before any section\r\n"
    "[ints]\r\n"
    "neg=-5\r\n"
    "spaced=  -5  \r\n"
    "plus=+7\r\n"
    "hex=0x10\r\n"
    "upperhex=0X10\r\n"
    "neghex=-0x10\r\n"
    "octal=0o17\r\n"
    "binary=0b11\r\n"
    "leadingzero=010\r\n"
    "trailing=12abc\r\n"
    "word=abc\r\n"
    "flagword=true\r\n"
    "empty=\r\n"
    "quoted=\" 42 \"\r\n"
    "single='-3'\r\n"
    "wrap=4294967297\r\n"
    "big=2147483648\r\n"
    "signblank=- 5\r\n"
    "tab=\t9\r\n"
    "exponent=1e3\r\n"
    "[ Spaced ]\r\n"
    "x=1\r\n"
    "[MixedCase]\r\n"
    "Key=mixed\r\n"
    "[strings]\r\n"
    "  padded key  =   padded value   \r\n"
    "dq=\"double\"\r\n"
    "sq='single'\r\n"
    "inner=\"a\"b\"\r\n"
    "lone=\"\r\n"
    "pair=\"\"\r\n"
    "mismatch='x\"\r\n"
    "semi=a ; not a comment\r\n"
    ";Port=9\r\n"
    "noequals\r\n"
    "equals=a=b\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "ctrlz=v\x1a\r\n"
    "=nameless\r\n"
    "blank=   \r\n"
    "[strings]\r\n"
    "other=in the second section\r\n"
    "[br]ack] text after\r\n"
    "q=1\r\n"
    "[open\r\n"
    "r=2\r\n";

struct FileCase {
    const char* name;
    std::string bytes;
};

// UTF-16LE with its byte-order mark, for ASCII text and the few letters used below.
std::string Utf16File(const std::u16string& text, bool bigEndian = false) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

std::vector<FileCase> Files() {
    return {
        {"main.ini", kMainFile},
        {"lf.ini", "[s]\nk=lf\nj=3\n"},
        {"cr.ini", "[s]\rk=cr\rj=2"},
        {"empty.ini", ""},
        {"bom.ini", "\xEF\xBB\xBF[Gr\xC3\xBC\xC3\x9F" "e]\r\nName=J\xC3\xBCrgen\r\n"},
        {"utf16.ini", Utf16File(u"[Gr\u00FC\u00DFe]\r\nName=J\u00FCrgen\r\nn=12\r\n")},
        {"utf16be.ini", Utf16File(u"[s]\r\nk=big \u00E9nd\r\n", true)},
    };
}

struct ReadCase {
    const char* file;
    const char* section;
    const char* key;
    const char* fallback;
    std::size_t bufferSize;
    const char* text;
    std::optional<int> number;  // what the integer read gives with default 777
};

const ReadCase kCases[] = {
    // Integers: blanks, sign, base prefixes, wrap-around.
    {"main.ini", "ints", "neg", "D", 64, "-5", -5},
    {"main.ini", "ints", "spaced", "D", 64, "-5", -5},
    {"main.ini", "ints", "plus", "D", 64, "+7", 7},
    {"main.ini", "ints", "hex", "D", 64, "0x10", 16},
    {"main.ini", "ints", "upperhex", "D", 64, "0X10", 0},
    {"main.ini", "ints", "neghex", "D", 64, "-0x10", -16},
    {"main.ini", "ints", "octal", "D", 64, "0o17", 15},
    {"main.ini", "ints", "binary", "D", 64, "0b11", 3},
    {"main.ini", "ints", "leadingzero", "D", 64, "010", 10},
    {"main.ini", "ints", "trailing", "D", 64, "12abc", 12},
    {"main.ini", "ints", "word", "D", 64, "abc", 0},
    {"main.ini", "ints", "flagword", "D", 64, "true", 0},
    {"main.ini", "ints", "empty", "D", 64, "", 777},
    {"main.ini", "ints", "quoted", "D", 64, " 42 ", 42},
    {"main.ini", "ints", "single", "D", 64, "-3", -3},
    {"main.ini", "ints", "wrap", "D", 64, "4294967297", 1},
    {"main.ini", "ints", "big", "D", 64, "2147483648", -2147483647 - 1},
    {"main.ini", "ints", "signblank", "D", 64, "- 5", 0},
    {"main.ini", "ints", "tab", "D", 64, "9", 9},
    {"main.ini", "ints", "exponent", "D", 64, "1e3", 1},
    {"main.ini", "ints", "missing", "D", 64, "D", 777},
    {"main.ini", "nosection", "neg", "D", 64, "D", 777},
    // Sections and keys: case, blanks, keys before any section, duplicates, brackets.
    {"main.ini", "", "Top", "D", 64, "before any section", std::nullopt},
    {"main.ini", "Spaced", "x", "D", 64, "1", 1},
    {"main.ini", "  spaced ", " X ", "D", 64, "1", 1},
    {"main.ini", "mixedcase", "KEY", "D", 64, "mixed", std::nullopt},
    {"main.ini", "strings", "padded key", "D", 64, "padded value", std::nullopt},
    {"main.ini", "strings", "dup", "D", 64, "first", std::nullopt},
    {"main.ini", "strings", "other", "D", 64, "D", 777},
    {"main.ini", "br]ack", "q", "D", 64, "1", 1},
    {"main.ini", "br", "q", "D", 64, "D", 777},
    {"main.ini", "open", "r", "D", 64, "D", 777},
    {"main.ini", "br]ack", "r", "D", 64, "2", 2},
    // Values: quotes, comments, lines without "=", further "=".
    {"main.ini", "strings", "dq", "D", 64, "double", std::nullopt},
    {"main.ini", "strings", "sq", "D", 64, "single", std::nullopt},
    {"main.ini", "strings", "inner", "D", 64, "a\"b", std::nullopt},
    {"main.ini", "strings", "lone", "D", 64, "\"", std::nullopt},
    {"main.ini", "strings", "pair", "D", 64, "", 777},
    {"main.ini", "strings", "mismatch", "D", 64, "'x\"", std::nullopt},
    {"main.ini", "strings", "semi", "D", 64, "a ; not a comment", std::nullopt},
    {"main.ini", "strings", ";Port", "D", 64, "9", 9},
    {"main.ini", "strings", "Port", "D", 64, "D", 777},
    {"main.ini", "strings", "noequals", "D", 64, "D", 777},
    {"main.ini", "strings", "equals", "D", 64, "a=b", std::nullopt},
    {"main.ini", "strings", "ctrlz", "D", 64, "v", std::nullopt},
    {"main.ini", "strings", "", "D", 64, "nameless", std::nullopt},
    {"main.ini", "strings", "blank", "D", 64, "", 777},
    // Defaults: quotes removed, trailing blanks removed, leading blanks kept.
    {"main.ini", "strings", "missing", "'quoted'", 64, "quoted", 777},
    {"main.ini", "strings", "missing", "x  ", 64, "x", 777},
    {"main.ini", "strings", "missing", "  x  ", 64, "  x", 777},
    {"missing.ini", "s", "k", "'q'", 64, "q", 777},
    {"empty.ini", "s", "k", "D", 64, "D", 777},
    // Values cut to the buffer; the closing quote only goes when the whole value fitted.
    {"main.ini", "strings", "semi", "D", 5, "a ; ", std::nullopt},
    {"main.ini", "strings", "dq", "D", 4, "dou", std::nullopt},
    {"main.ini", "strings", "dq", "D", 7, "doubl", std::nullopt},
    {"main.ini", "strings", "dq", "D", 8, "double", std::nullopt},
    {"main.ini", "strings", "missing", "\"ab\"", 3, "a", 777},
    {"main.ini", "strings", "missing", "abcdef", 4, "abc", 777},
    // Line ends and encodings.
    {"lf.ini", "s", "k", "D", 64, "lf", std::nullopt},
    {"lf.ini", "S", "j", "D", 64, "3", 3},
    {"cr.ini", "s", "k", "D", 64, "cr", std::nullopt},
    {"cr.ini", "s", "j", "D", 64, "2", 2},
    {"bom.ini", "Gr\xC3\xBC\xC3\x9F" "e", "name", "D", 64, "J\xC3\xBCrgen", std::nullopt},
    {"utf16.ini", "Gr\xC3\xBC\xC3\x9F" "e", "NAME", "D", 64, "J\xC3\xBCrgen", std::nullopt},
    {"utf16.ini", "Gr\xC3\xBC\xC3\x9F" "e", "n", "D", 64, "12", 12},
    {"utf16be.ini", "S", "K", "D", 64, "big \xC3\xA9nd", std::nullopt},
};

// Characters as the system counts them for these texts (none outside the first plane).
std::size_t CharacterCount(const std::string& utf8) {
    std::size_t count = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

TEST(ProfileFiles, ReadLikeTheSystemProfileFunctions) {
    TempFolder folder;
    for (const FileCase& file : Files()) folder.Write(file.name, file.bytes);

    // Every read on its own, then all of them through one cache that keeps the parsed files.
    platform::ProfileCache cache;
    for (platform::ProfileCache* through : {static_cast<platform::ProfileCache*>(nullptr), &cache}) {
        for (const ReadCase& row : kCases) {
            SCOPED_TRACE(std::string(row.file) + " [" + row.section + "] " + row.key + " size " +
                         std::to_string(row.bufferSize) + (through ? " cached" : ""));
            const std::string path = folder.Path(row.file);
            const platform::ProfileString value =
                platform::ReadProfileString(path, row.section, row.key, row.fallback, row.bufferSize, through);
            EXPECT_EQ(value.text, row.text);
            EXPECT_EQ(value.length, CharacterCount(row.text));
            if (row.number) {
                EXPECT_EQ(platform::ReadProfileInt(path, row.section, row.key, 777, through), *row.number);
            }
        }
    }
}

TEST(ProfileFiles, AChangedFileIsReadAgain) {
    TempFolder folder;
    platform::ProfileCache cache;
    for (platform::ProfileCache* through : {static_cast<platform::ProfileCache*>(nullptr), &cache}) {
        SCOPED_TRACE(through ? "cached" : "uncached");
        const std::string path = folder.Write("change.ini", "[s]\r\nk=old\r\n");
        EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 64, through).text, "old");
        folder.Write("change.ini", "[s]\r\nk=new value\r\n");
        EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 64, through).text, "new value");
        // The same size, written in place at once: the change time still tells them apart.
        folder.Write("change.ini", "[s]\r\nk=NEW value\r\n");
        EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 64, through).text, "NEW value");
        // Another file renamed into its place, with the same size and times.
        const std::string other = folder.Write("other.ini", "[s]\r\nk=mov value\r\n");
        std::filesystem::last_write_time(folder.Fs("other.ini"), std::filesystem::last_write_time(path));
        std::filesystem::rename(folder.Fs("other.ini"), folder.Fs("change.ini"));
        EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 64, through).text, "mov value");
        // Gone: the default.
        std::filesystem::remove(folder.Fs("change.ini"));
        EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "gone", 64, through).text, "gone");
    }
}

// Section names as the file spells them, in its order; keys before any section are in none.
TEST(ProfileFiles, SectionNamesAreListedInFileOrder) {
    TempFolder folder;
    const std::string path = folder.Write("names.ini", "Top=1\r\n[http]\r\nPort=1\r\n[HTTP.Linux]\r\n"
                                                       "; [commented]\r\n[Path.windows]\r\nk=v\r\n");
    EXPECT_EQ(platform::ReadProfileSectionNames(path),
              (std::vector<std::string>{"http", "HTTP.Linux", "Path.windows"}));
    EXPECT_TRUE(platform::ReadProfileSectionNames(folder.Path("absent.ini")).empty());
}

#ifndef _WIN32
// The Linux reader parses a file once for all the reads through one cache, however many.
TEST(ProfileFiles, ACacheParsesAnUnchangedFileOnce) {
    TempFolder folder;
    const std::string path = folder.Write("once.ini", "[s]\r\nk=v\r\nn=5\r\n");
    platform::ProfileCache cache;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 64, &cache).text, "v");
        EXPECT_EQ(platform::ReadProfileInt(path, "S", "N", 0, &cache), 5);
    }
    EXPECT_EQ(cache.Loads(), 1u);
    folder.Write("once.ini", "[s]\r\nk=w\r\n");
    EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 64, &cache).text, "w");
    EXPECT_EQ(platform::ReadProfileString(path, "s", "k", "", 64, &cache).text, "w");
    EXPECT_EQ(cache.Loads(), 2u);
}
#endif

#ifdef _WIN32
// Without a byte-order mark the file is the machine's ANSI text, whatever the process's code page
// is; the copy the reader decodes it into is gone after each read.
TEST(ProfileFiles, AFileWithoutAMarkIsTheMachinesAnsiText) {
    DWORD codePage = 0;
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                   reinterpret_cast<wchar_t*>(&codePage), sizeof codePage / sizeof(wchar_t));
    if (codePage != 1252) GTEST_SKIP() << "the machine's code page is " << codePage << ", not Windows-1252";
    TempFolder folder, temporary;
    const EnvironmentScope tmp("TMP", temporary.Path());
    const std::string path = folder.Write("ansi.ini", "[Gr\xFC\xDF" "e]\r\nName=Caf\xE9\r\nn=12\r\n");
    EXPECT_EQ(platform::ReadProfileString(path, "Gr\xC3\xBC\xC3\x9F" "e", "name", "D", 64).text, "Caf\xC3\xA9");
    EXPECT_EQ(platform::ReadProfileInt(path, "Gr\xC3\xBC\xC3\x9F" "e", "N", 777), 12);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.Fs()));
}
#endif
