/*
 * Backs the shared fuzz helpers: ScratchFolder makes one folder per process with mkdtemp and
 * registers its removal at exit, and the file helpers call Fail on any error, so a broken setup
 * aborts the run.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fuzz {
namespace {

std::string* scratch = nullptr;

void RemoveScratch() {
    if (scratch) RemoveTree(*scratch);
}

}  // namespace

const std::string& ScratchFolder(const char* name) {
    // Later calls return the first folder whatever name they pass.
    if (scratch) return *scratch;
    const char* tmp = std::getenv("TMPDIR");
    // With TMPDIR unset or empty, "archive" gives "/tmp/tarnel-fuzz-archive-XXXXXX"; mkdtemp fills
    // the Xs in place.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnel-fuzz-" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("cannot make the scratch folder");
    scratch = new std::string(pattern + "/");
    std::atexit(RemoveScratch);
    return *scratch;
}

void WriteBytes(const std::string& path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) Fail("cannot create a scratch file");
    // The write result is kept so fclose still runs after a short write.
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) Fail("cannot write a scratch file");
}

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, text.data(), text.size()); }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read a scratch file");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directory(path, error);
    if (error) Fail("cannot make a scratch folder");
    return path;
}

void RemoveTree(const std::string& path) {
    std::error_code error;
    // Errors are ignored, so a missing path is not a failure.
    std::filesystem::remove_all(path, error);  // does not follow links
}

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    // abort skips atexit handlers, so the scratch folder is left behind.
    std::abort();
}

}  // namespace fuzz
