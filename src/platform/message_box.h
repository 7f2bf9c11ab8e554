#pragma once
// Message boxes: the only way the launcher tells the user something. Windows shows a real
// message box (MessageBoxW, no owner window); Linux writes one line "caption: text" to standard
// error, since there is no window system to drive.
#include <string>

namespace platform {

enum class MessageBoxIcon { None, Stop, Information };

// Shows text with an OK button and waits until it is dismissed (Windows).
void ShowMessageBox(const std::string& caption, const std::string& text,
                    MessageBoxIcon icon = MessageBoxIcon::None);

}  // namespace platform
