#pragma once
#include <string>

// Reads the whole regular file into bytes; false when it cannot be read completely.
bool ReadWholeFile(const std::string& path, std::string& bytes);
