#pragma once
// The operating system's own error codes and texts.
#include <string>

namespace platform {

// The calling thread's last error: GetLastError() on Windows, errno elsewhere.
int LastSystemError();

// The system's text for an error code in the user's language (FormatMessage / strerror),
// without a trailing line end; empty text for a code the system has no text for.
std::string SystemErrorText(int code);

}  // namespace platform
