#include "platform/run_state.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/win32/handle.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

constexpr int kLocalAppDataFolder = 0x1C;  // CSIDL_LOCAL_APPDATA

win32::Handle OpenOwn(const std::string& path, bool folder);
bool OwnAtOwnLevel(const std::string& folder);

// A real folder: a junction or symbolic link in the name is not used.
bool MakeFolder(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

std::string RunRecordFolder() {
    std::string base;
    if (auto local = GetEnvironmentValue("LOCALAPPDATA"); local && !local->empty())
        base = *local;
    else
        base = SpecialFolderPath(kLocalAppDataFolder);
    if (base.empty()) return {};
    while (base.size() > 3 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    MakeFolder(base);  // normally there already
    const std::string tarnel = base + "\\Tarnel";
    // An elevated launcher keeps its records apart: its folder carries its level, which programs
    // of the same user at a lower level can neither write nor read past, while the folder of the
    // unelevated launchers stays theirs to write.
    const auto level = win32::OwnIntegrityLevel();
    const bool elevated = level && *level > win32::kMediumIntegrity;
    const std::string runs = tarnel + (elevated ? "\\runs-elevated" : "\\runs");
    if (!MakeFolder(tarnel) || !MakeFolder(runs) || !OwnAtOwnLevel(runs)) return {};
    return runs + "\\";
}

namespace {

void (*g_readHook)() = nullptr;

// The owners this process gives what it makes: its user, or the token's default owner (the
// Administrators group for an elevated administrator).
std::vector<std::string> OwnOwners() {
    std::vector<std::string> owners;
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return owners;
    win32::Handle token(raw);
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        std::string buffer = win32::TokenInformation(token.Get(), kind);
        if (buffer.empty()) continue;
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        if (std::string text = win32::SidText(sid); !text.empty()) owners.push_back(text);
    }
    return owners;
}

// Opened without following a junction or link; null when the name is one, or is not this
// process's own (see OwnOwners) or not of the kind asked for.
win32::Handle OpenOwn(const std::string& path, bool folder) {
    // A folder is held unshared for deletion, so it cannot be renamed away while it is open.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (folder ? 0 : FILE_SHARE_DELETE);
    win32::Handle handle(CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ | READ_CONTROL, share, nullptr,
                                     OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.Valid() || !GetFileInformationByHandle(handle.Get(), &info)) return win32::Handle();
    const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != folder || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return win32::Handle();
    const std::string ownerText = win32::OwnerText(handle.Get());
    const auto owners = OwnOwners();
    if (ownerText.empty() || std::find(owners.begin(), owners.end(), ownerText) == owners.end())
        return win32::Handle();
    return handle;
}

// Whether the folder is this process's own (see OpenOwn), after giving it the launcher's integrity
// level where it had a lower one. Above medium the launcher's objects get no label by themselves
// (they would count as medium, writable by the same user's unelevated programs): the folder gets
// the launcher's level, which the records made in it later inherit. Only the folder itself is
// labelled, so records written there at a lower level before keep that level and stay refused.
// The folder is held open without shared deletion meanwhile, so the label goes on the folder just
// checked.
bool OwnAtOwnLevel(const std::string& folder) {
    const win32::Handle held = OpenOwn(folder, true);
    if (!held.Valid()) return false;
    const std::optional<std::uint32_t> own = win32::OwnIntegrityLevel();
    if (!own || *own <= win32::kMediumIntegrity) return true;
    if (win32::LabelLevel(held.Get()).value_or(win32::kMediumIntegrity) >= *own) return true;
    const win32::Handle labelled(CreateFileW(win32::WidePath(folder).c_str(), READ_CONTROL | WRITE_OWNER,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                             nullptr));
    return labelled.Valid() && win32::SetLabel(labelled.Get(), *own, true);
}

// Whether the folder's file system keeps integrity labels at all: a file made there for the test
// (and deleted when closed) is given the low level, which any process may give its own files, and
// read back. Where labels are not kept (wine), no level can be told from another and the owner
// alone decides, as on a system without integrity levels. A test that cannot be made counts as
// keeping them, so a doubtful record stays refused.
bool LabelsKept(const std::string& folder) {
    static LONG counter = 0;
    const std::string name = folder + ".label-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(InterlockedIncrement(&counter));
    const win32::Handle probe(CreateFileW(win32::WidePath(name).c_str(), READ_CONTROL | WRITE_OWNER | DELETE, 0,
                                          nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!probe.Valid() || !win32::SetLabel(probe.Get(), SECURITY_MANDATORY_LOW_RID, false)) return true;
    return win32::LabelLevel(probe.Get()) == std::optional<std::uint32_t>(SECURITY_MANDATORY_LOW_RID);
}

// A record counts only when it and its folder carry at least the launcher's own integrity level:
// a program at a lower level (the same user's unelevated programs, for an elevated launcher)
// could have written or swapped it.
bool AtOwnLevel(HANDLE folder, HANDLE record, const std::string& folderPath) {
    const std::optional<std::uint32_t> own = win32::OwnIntegrityLevel();
    if (win32::IntegrityTrusted(win32::LabelLevel(folder), own) && win32::IntegrityTrusted(win32::LabelLevel(record), own))
        return true;
    return !LabelsKept(folderPath);
}

}  // namespace

std::optional<std::string> ReadOwnRecord(const std::string& folder, const std::string& name, std::string& problem) {
    // The folder stays open, unshared for deletion and renaming, while the record is read.
    const win32::Handle folderHandle = OpenOwn(folder, true);
    if (!folderHandle.Valid()) {
        problem = "the folder is a junction or link, or not this account's";
        return std::nullopt;
    }
    if (g_readHook) g_readHook();
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    const win32::Handle file = OpenOwn(path + name, false);
    if (!file.Valid()) {
        problem = "a link, no file, or not this account's";
        return std::nullopt;
    }
    if (!AtOwnLevel(folderHandle.Get(), file.Get(), path)) {
        problem = "the record or its folder has a lower integrity level than the launcher";
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

void SetRecordReadHookForTests(void (*hook)()) { g_readHook = hook; }

void TellUser(const std::string&) {}

std::vector<std::string> TakeBackEndNotes() { return {}; }

namespace {

class OpenClaim : public RecordClaim {
public:
    explicit OpenClaim(HANDLE handle) : handle_(handle) {}
    ~OpenClaim() override { CloseHandle(handle_); }
    OpenClaim(const OpenClaim&) = delete;
    OpenClaim& operator=(const OpenClaim&) = delete;

private:
    HANDLE handle_;
};

}  // namespace

// Shared with nobody and deleted on close: the system closes it for a process that was ended, so
// no claim outlives its holder.
std::unique_ptr<RecordClaim> RecordClaim::Take(const std::string& recordPath) {
    const std::wstring path = win32::Widen(recordPath + ".claim");
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<OpenClaim>(handle);
}

}  // namespace platform
