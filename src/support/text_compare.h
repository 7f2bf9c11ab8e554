#pragma once
// Comparing names the way the system's own names compare: letters A-Z and a-z alike, every other
// byte (UTF-8 included) exactly.
#include <string_view>

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);
