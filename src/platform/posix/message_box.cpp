/*
 * Message boxes become plain text: ShowMessageBox writes "caption: text" to stderr, and
 * ShowInformation writes only the text to stdout.
 */
#include "platform/message_box.h"

#include <cstdio>

namespace platform {

void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

void ShowInformation(const std::string&, const std::string& text, MessageBoxIcon) {
    std::fputs(text.c_str(), stdout);
    // A newline is added only when the text does not already end with one.
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace platform
