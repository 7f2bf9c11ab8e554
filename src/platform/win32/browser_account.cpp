#include "platform/browser_account.h"

namespace platform {

// An elevated launcher's browser runs elevated too; the Chromium family accepts that on Windows.
SandboxedBrowserAccount AccountForSandboxedBrowser() { return {}; }

}  // namespace platform
