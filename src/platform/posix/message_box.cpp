#include "platform/message_box.h"

#include <cstdio>

namespace platform {

void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace platform
