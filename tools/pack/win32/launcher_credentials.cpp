/*
 * Reads and rewrites the stored user name and password of a Windows launcher, which are kept as
 * two strings of one string-table block in its resources. LoadCredentialBlock maps the launcher as
 * a data file, takes the block in its first listed language and splits it into its 16 strings.
 * Writing replaces the two strings, copies the launcher's bytes to a PartFile, closes it, and
 * rewrites the block in that copy with the resource update functions before committing. The
 * strings carry raw bytes, one byte per UTF-16 unit, through FromBytes and ToBytes.
 */
#include "pack/launcher_credentials.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "pack/file_bytes.h"
#include "pack/part_file.h"
#include "platform/win32/wide.h"
#include "resource_ids.h"

namespace {

constexpr unsigned kStringsPerBlock = 16;
// String tables are stored in blocks of 16 numbered from 1, so string id 101 lives in block 101 /
// 16 + 1 = 7 at index 101 % 16 = 5. The assert below requires both ids to share a block.
constexpr unsigned kCredentialBlock = IDS_DB_USER / kStringsPerBlock + 1;
constexpr unsigned kUserIndex = IDS_DB_USER % kStringsPerBlock;
constexpr unsigned kPasswordIndex = IDS_DB_PASSWORD % kStringsPerBlock;
static_assert(IDS_DB_PASSWORD / kStringsPerBlock + 1 == kCredentialBlock);

struct ModuleFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

// The credential strings hold bytes, one character per byte.
std::wstring FromBytes(const std::string& bytes) {
    std::wstring text;
    for (const char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

std::string ToBytes(const std::wstring& text) {
    std::string bytes;
    for (const wchar_t c : text) {
        // A unit above 0xFF cannot come from FromBytes, so the string is taken as text and
        // converted with Narrow instead.
        if (c > 0xFF) return platform::win32::Narrow(text);
        bytes += static_cast<char>(c);
    }
    return bytes;
}

BOOL CALLBACK FirstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
    *reinterpret_cast<WORD*>(found) = language;
    // Returning FALSE stops the enumeration after the first language, which is the one kept.
    return FALSE;
}

// A string block: 16 strings, each a count of characters followed by the characters.
struct StringBlock {
    WORD language = 0;
    std::vector<std::wstring> strings = std::vector<std::wstring>(kStringsPerBlock);
};

std::optional<StringBlock> LoadCredentialBlock(const std::string& launcher, std::string& error) {
    const UniqueModule module(LoadLibraryExW(platform::win32::WidePath(launcher).c_str(), nullptr,
                                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) {
        error = "Cannot read the launcher " + launcher + ": it is missing or not a Windows program.";
        return std::nullopt;
    }
    StringBlock block;
    // 0xFFFF stays only when the callback was never called, which means no block with this number
    // exists.
    block.language = 0xFFFF;
    // MAKEINTRESOURCEW(6) is the string-table resource type, RT_STRING.
    EnumResourceLanguagesW(module.get(), MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(kCredentialBlock), FirstLanguage,
                           reinterpret_cast<LONG_PTR>(&block.language));
    const HRSRC found = block.language == 0xFFFF ? nullptr
                                                  : FindResourceExW(module.get(), MAKEINTRESOURCEW(6),
                                                                    MAKEINTRESOURCEW(kCredentialBlock), block.language);
    const HGLOBAL loaded = found ? LoadResource(module.get(), found) : nullptr;
    const auto* data = loaded ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
    if (!data) {
        error = launcher + " holds no stored credentials: it is not a launcher of this system.";
        return std::nullopt;
    }
    const std::size_t units = SizeofResource(module.get(), found) / sizeof(WORD);
    std::size_t at = 0;
    for (auto& text : block.strings) {
        // at < units is checked first so units - at - 1 cannot wrap; each count must fit in the
        // units left after its own WORD. With 3 units and a first count of 2, the first string
        // takes all 3 units and the second finds none, so the block is reported damaged.
        if (at >= units || data[at] > units - at - 1) {
            error = launcher + " has a damaged string table.";
            return std::nullopt;
        }
        // The characters are copied out, so the block stays valid after the module is freed.
        text.assign(reinterpret_cast<const wchar_t*>(data + at + 1), data[at]);
        at += 1 + data[at];
    }
    return block;
}

// Reverses the parse above: each string becomes its length WORD followed by its units, with no
// terminator.
std::vector<WORD> BlockData(const StringBlock& block) {
    std::vector<WORD> data;
    for (const auto& text : block.strings) {
        data.push_back(static_cast<WORD>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    return data;
}

}  // namespace

std::string LauncherFileName() { return "tarnel.exe"; }

std::optional<LauncherCredentials> ReadLauncherCredentials(const std::string& launcher, std::string& error) {
    const auto block = LoadCredentialBlock(launcher, error);
    if (!block) return std::nullopt;
    return LauncherCredentials{ToBytes(block->strings[kUserIndex]), ToBytes(block->strings[kPasswordIndex])};
}

bool WriteLauncherCredentials(const std::string& launcher, const std::string& copy, const LauncherCredentials& texts,
                              bool replace, std::string& error) {
    // A string's length is stored in one WORD.
    constexpr std::size_t kLongest = 0xFFFF;
    if (texts.user.size() > kLongest || texts.password.size() > kLongest) {
        error = "A scrambled text is longer than a string table can hold.";
        return false;
    }
    auto block = LoadCredentialBlock(launcher, error);
    if (!block) return false;
    block->strings[kUserIndex] = FromBytes(texts.user);
    block->strings[kPasswordIndex] = FromBytes(texts.password);
    // The part file starts as a byte copy of the launcher; only its string block is changed
    // afterwards.
    std::string image;
    if (!ReadWholeFile(launcher, image)) {
        error = "Cannot read the launcher " + launcher + ".";
        return false;
    }
    if (!replace && NameExists(copy)) {
        error = copy + " exists already; give --force to replace it.";
        return false;
    }
    const auto out = PartFile::Create(copy, error);
    if (!out) return false;
    // The part file is held with no sharing, so it must be closed before BeginUpdateResourceW
    // opens it by path; Commit's own Close then has nothing to do.
    if (!out->WriteAt(0, image.data(), image.size()) || !out->Close()) {
        error = "Cannot write " + out->PartPath() + ".";
        return false;
    }
    const HANDLE update = BeginUpdateResourceW(platform::win32::WidePath(out->PartPath()).c_str(), FALSE);
    std::vector<WORD> data = BlockData(*block);
    // The block is written under the language it was found in, so it replaces that block rather
    // than adding another.
    const bool updated = update && UpdateResourceW(update, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(kCredentialBlock),
                                                   block->language, data.data(),
                                                   static_cast<DWORD>(data.size() * sizeof(WORD)));
    // Whenever the update was begun, EndUpdateResourceW is called to release it, and it discards
    // the changes when UpdateResourceW failed. On any failure the PartFile destructor removes the
    // part file.
    if (!update || !EndUpdateResourceW(update, updated ? FALSE : TRUE) || !updated) {
        error = "Cannot rewrite the string table of " + out->PartPath() + ".";
        return false;
    }
    return out->Commit(replace, error);
}
