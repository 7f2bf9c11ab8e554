#pragma once
// Security identifiers and owners of the Windows back end.
#include <windows.h>

#include <string>

namespace platform::win32 {

// "S-1-5-21-..." for a valid SID; empty text otherwise.
std::string SidText(PSID sid);

// The owner of the file or folder held open (with READ_CONTROL) as SidText; empty text when unknown.
std::string OwnerText(HANDLE object);

// The token's information of one class, as raw bytes; empty when it cannot be read.
std::string TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind);

}  // namespace platform::win32
