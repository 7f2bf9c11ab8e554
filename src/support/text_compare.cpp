/*
 * Compares equal-length texts byte by byte after std::tolower on each byte taken as unsigned char,
 * so in the C locale only A-Z fold.
 */
#include "support/text_compare.h"

#include <algorithm>
#include <cctype>

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
