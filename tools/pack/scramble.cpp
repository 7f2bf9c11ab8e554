/*
 * Scrambles credential texts byte by byte with a repeating key, and formats bytes either as
 * hexadecimal or as the body of a C string literal.
 */
#include "pack/scramble.h"

#include <cctype>

std::string ScrambleText(const std::string& text, const std::string& key) {
    // An empty key leaves the text unchanged, which also keeps the modulo below from dividing by
    // zero.
    if (key.empty()) return text;
    std::string result(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned t = static_cast<unsigned char>(text[i]);
        const unsigned k = static_cast<unsigned char>(key[i % key.size()]);
        // The sum is taken in unsigned arithmetic and masked, so it wraps: t 10 with k 20 gives 10
        // + 20 - 48 = -18, which becomes 238.
        result[i] = static_cast<char>((t + k - 48u) & 0xFFu);
    }
    return result;
}

namespace {
constexpr char kDigits[] = "0123456789abcdef";
}

std::string HexText(std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

std::string EscapedText(std::string_view bytes) {
    std::string escaped;
    bool afterHexEscape = false;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            // A hex escape would swallow a following hex digit, so the literal is closed and
            // reopened in between: the bytes 0x01 then a give \x01""a.
            if (afterHexEscape && std::isxdigit(b)) escaped += "\"\"";
            if (c == '\\' || c == '"') escaped += '\\';
            escaped += c;
            afterHexEscape = false;
        } else {
            escaped += "\\x";
            escaped += kDigits[b >> 4];
            escaped += kDigits[b & 0xF];
            afterHexEscape = true;
        }
    }
    return escaped;
}
