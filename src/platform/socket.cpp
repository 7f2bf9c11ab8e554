// The part of the socket seam that is the same on every system.
#include "platform/socket.h"

namespace platform {

// Four decimal parts of 0 to 255 joined by dots and nothing else: no blanks, signs, hexadecimal
// or octal forms, and no leading zeros ("0" itself is a part, "01" is not), so an address reads
// the same to every program that sees it.
std::optional<std::uint32_t> ParseDottedIpv4(const std::string& text) {
    std::uint32_t address = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        std::uint32_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
            value = value * 10 + static_cast<std::uint32_t>(text[at++] - '0');
        const std::size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        address = (address << 8) | value;
    }
    if (at != text.size()) return std::nullopt;
    return address;
}

}  // namespace platform
