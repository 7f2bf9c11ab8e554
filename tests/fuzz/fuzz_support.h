#pragma once
// What the fuzz targets share: a private scratch folder per process, and small file helpers.
// Targets touch no file outside their scratch folder, which lies in $TMPDIR (else /tmp).
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The process's own scratch folder ("<tmp>/tarnel-fuzz-<name>-XXXXXX/"), made on first use and
// removed when the process exits normally. Ends in "/".
const std::string& ScratchFolder(const char* name);

// Writes bytes to path (created or emptied); aborts when that fails, since a target that cannot
// write its input tests nothing.
void WriteBytes(const std::string& path, const void* data, std::size_t size);
void WriteText(const std::string& path, const std::string& text);

// The whole file; aborts when it cannot be read.
std::string ReadText(const std::string& path);

// Makes the folder (its parent exists) and returns its path; aborts when that fails.
std::string MakeFolder(const std::string& path);

// Removes path and everything below it without following links.
void RemoveTree(const std::string& path);

// Stops the run with a message: the fuzzer reports the input as a crash.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) ::fuzz::Fail("check failed: " #condition); \
    } while (0)
