/*
 * Shows a modal message box with an OK button and no owner window, converting the UTF-8 caption
 * and text to wide strings; ShowInformation makes the same call.
 */
#include "platform/message_box.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) {
    UINT style = MB_OK;
    // Any other icon value adds no icon flag.
    if (icon == MessageBoxIcon::Stop) style |= MB_ICONHAND;
    if (icon == MessageBoxIcon::Information) style |= MB_ICONINFORMATION;
    MessageBoxW(nullptr, win32::Widen(text).c_str(), win32::Widen(caption).c_str(), style);
}

void ShowInformation(const std::string& caption, const std::string& text, MessageBoxIcon icon) {
    ShowMessageBox(caption, text, icon);
}

}  // namespace platform
