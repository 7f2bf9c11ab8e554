#pragma once
// Stored credentials are kept scrambled with the launcher's pass phrase; the launcher
// descrambles them (DescrambleText). This is the other direction.
#include <string>
#include <string_view>

// Each byte t becomes (t + k - 48) mod 256, with k the key's byte at the same position modulo
// the key's length, so DescrambleText(ScrambleText(x, key), key) == x for every byte string.
// The result may hold any byte, zero included.
std::string ScrambleText(const std::string& text, const std::string& key);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string HexText(std::string_view bytes);

// The bytes as a C string literal body: printable ASCII as it is (with \ and " escaped),
// everything else as \xHH (followed by "" when the next byte is a hex digit).
std::string EscapedText(std::string_view bytes);
