/*
 * Reads and sets the security facts that the record checks rely on: SID text, the owner of an open
 * file or folder, token information, the process's integrity level and a file's mandatory label.
 * LevelOfSid takes the last sub-authority of a SID, which OwnIntegrityLevel and LabelLevel both
 * use to turn a label SID into a level number, such as 0x3000 for S-1-16-12288.
 */
#include "platform/win32/security.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace platform::win32 {
namespace {

std::uint32_t LevelOfSid(PSID sid) {
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    // A SID with no sub-authorities gives level 0.
    return count == 0 ? 0 : *GetSidSubAuthority(sid, count - 1u);
}

}  // namespace

std::string SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !IsValidSid(sid) || !ConvertSidToStringSidW(sid, &text)) return {};
    std::string result = Narrow(text);
    LocalFree(text);
    return result;
}

std::string OwnerText(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return {};
    // owner points into descriptor, so its text must be taken before the descriptor is freed.
    std::string text = SidText(owner);
    LocalFree(descriptor);
    return text;
}

std::string TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    // With no buffer this call only reports the needed size in size; a size of 0 means the class
    // cannot be read.
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) return {};
    std::string buffer(size, '\0');
    if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
    return buffer;
}

std::optional<std::uint32_t> OwnIntegrityLevel() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
    const Handle token(raw);
    const std::string label = TokenInformation(token.Get(), TokenIntegrityLevel);
    // A buffer too short to hold the label structure is taken as unreadable.
    if (label.size() < sizeof(TOKEN_MANDATORY_LABEL)) return std::nullopt;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
    if (!sid || !IsValidSid(sid)) return std::nullopt;
    return LevelOfSid(sid);
}

std::optional<std::uint32_t> LabelLevel(HANDLE object) {
    PACL labels = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &labels,
                        &descriptor) != ERROR_SUCCESS)
        return 0;
    std::optional<std::uint32_t> level;
    for (DWORD i = 0; labels && i < labels->AceCount && !level; ++i) {
        ACE_HEADER* ace = nullptr;
        // Only a mandatory label entry that applies to the object itself counts, because
        // inherit-only entries describe what children get. The loop stops at the first level
        // found.
        if (!GetAce(labels, i, reinterpret_cast<void**>(&ace)) || ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE ||
            (ace->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const PSID sid = &reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace)->SidStart;
        if (IsValidSid(sid)) level = LevelOfSid(sid);
    }
    LocalFree(descriptor);
    return level;
}

bool SetLabel(HANDLE object, std::uint32_t level, bool inheritable) {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&authority, 1, level, 0, 0, 0, 0, 0, 0, 0, &sid)) return false;
    // Room for the ACL header, one label entry and the largest SID, aligned as an ACL needs.
    alignas(DWORD) BYTE buffer[sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) + SECURITY_MAX_SID_SIZE];
    const auto labels = reinterpret_cast<PACL>(buffer);
    SECURITY_DESCRIPTOR descriptor{};
    // Set on the object alone (not SetSecurityInfo, which hands an inheritable label on to the
    // entries already in a folder): only what is made after it inherits the label.
    const bool set = InitializeAcl(labels, sizeof buffer, ACL_REVISION) &&
                     AddMandatoryAce(labels, ACL_REVISION, inheritable ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0,
                                     SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, sid) &&
                     InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                     SetSecurityDescriptorSacl(&descriptor, TRUE, labels, FALSE) &&
                     SetKernelObjectSecurity(object, LABEL_SECURITY_INFORMATION, &descriptor);
    // The SID is freed whether or not the label was set.
    FreeSid(sid);
    return set;
}

}  // namespace platform::win32
