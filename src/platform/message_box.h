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

// Text the user asked for (the help, the version, a check's result). Windows shows it in a
// message box with caption; Linux writes the text alone to standard output, where a terminal
// or a script reads it.
void ShowInformation(const std::string& caption, const std::string& text,
                     MessageBoxIcon icon = MessageBoxIcon::Information);

}  // namespace platform
