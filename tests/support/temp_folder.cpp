/*
 * Creates a uniquely named folder under the system temporary folder and deletes it on destruction.
 * Test-relative paths written with "/" become UTF-8 paths below it. Path builds the text form, and
 * Fs turns that text into a filesystem path by way of u8string. Write, Read and Exists all go
 * through Fs.
 */
#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "platform/filesystem.h"

namespace testing_support {

// Combines a random_device value, the steady clock's ticks modulo 1000000 and a counter shared by
// all callers in this process, giving for example prefix + "3141_271828_0".
std::string UniqueName(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return prefix + std::to_string(random()) + "_" + std::to_string(ticks % 1000000) + "_" +
           std::to_string(counter++);
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace testing_support

TempFolder::TempFolder() {
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so a clash just draws a new
    // name.
    do root_ = base / testing_support::UniqueName("tarnel_test_");
    while (!std::filesystem::create_directory(root_));
}

TempFolder::~TempFolder() {
    // Write permission on every folder and file first, so read-only entries go too.
    std::error_code error;
    // Every call here takes an error_code, so the destructor does not throw. The walk stops at the
    // first error, and remove_all is still attempted.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    for (auto it = std::filesystem::recursive_directory_iterator(root_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    }
    std::filesystem::remove_all(root_, error);
}

std::string TempFolder::Path(const std::string& relative) const {
    std::string path = testing_support::Utf8(root_) + platform::FolderSeparator();
    // Each '/' is replaced by the platform separator, so "a/b.txt" becomes the root, a separator,
    // "a", a separator and "b.txt".
    for (const char c : relative) path += c == '/' ? platform::FolderSeparator() : c;
    return path;
}

std::filesystem::path TempFolder::Fs(const std::string& relative) const {
    const std::string path = Path(relative);
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string TempFolder::Write(const std::string& relative, const std::string& content) const {
    const auto file = Fs(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return Path(relative);
}

std::string TempFolder::Read(const std::string& relative) const {
    std::ifstream in(Fs(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::Exists(const std::string& relative) const {
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link still counts; an error counts as
    // absent.
    return std::filesystem::exists(std::filesystem::symlink_status(Fs(relative), error));
}

void TempFolder::SetReadOnly(const std::filesystem::path& path, bool readOnly) {
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::owner_write | perms::group_write | perms::others_write,
                                 readOnly ? std::filesystem::perm_options::remove
                                          : std::filesystem::perm_options::add);
}

bool TempFolder::IsWritable(const std::filesystem::path& path) {
    // Only the owner's write bit is checked, not what the current user may actually do.
    return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) !=
           std::filesystem::perms::none;
}
