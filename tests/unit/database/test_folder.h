/*
 * Gives each test an empty folder of its own and builds every path the test uses from it. The
 * constructor makes a uniquely named root. Path turns a relative name written with "/" into a
 * UTF-8 path with native separators, and Fs turns that into a std::filesystem path. Write, Read
 * and Exists all go through Fs. The static helpers switch the write bits and check the owner's
 * write bit on any path. The destructor first adds owner rights again so that read-only content
 * cannot block the final remove_all.
 */
#pragma once
// A fresh folder of the test's own under the system's temporary folder, removed again at the end
// (read-only entries included, links removed without being followed).
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "platform/filesystem.h"

class TestFolder {
public:
    TestFolder() {
        // The static counter keeps two folders in one process apart even when random_device
        // repeats a value, and the random part keeps separate test processes apart.
        static std::atomic<int> counter{0};
        std::random_device random;
        const std::string name =
            "tarnel_test_" + std::to_string(random()) + "_" + std::to_string(counter++);
        root_ = std::filesystem::temp_directory_path() / name;
        // This overload throws on failure, so no test runs without its folder.
        std::filesystem::create_directories(root_);
    }
    ~TestFolder() {
        // Every call below takes an error_code, so the destructor never throws; the walk stops at
        // the first error, and remove_all still runs.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            // Links are skipped because permissions would follow them and change a folder outside
            // the test's tree; owner_all is added so read-only folders can be listed and their
            // entries removed.
            if (!it->is_symlink(error))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
        }
        // The iterator never visits the root itself, so its rights are restored separately.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(root_, error);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // The UTF-8 path of relative (written with "/") below the folder; "" gives the folder itself
    // with a closing separator.
    std::string Path(const std::string& relative = "") const {
        // With a root of /tmp/r, Path("a/b") gives /tmp/r/a/b and Path() gives /tmp/r/ with the
        // closing separator.
        std::string path = Utf8(root_) + platform::FolderSeparator();
        for (const char c : relative) path += c == '/' ? platform::FolderSeparator() : c;
        return path;
    }

    // u8path reads the text as UTF-8, so non-ASCII names are not taken in the system's narrow code
    // page.
    std::filesystem::path Fs(const std::string& relative = "") const { return std::filesystem::u8path(Path(relative)); }

    void Write(const std::string& relative, const std::string& content) const {
        // Missing parent folders are made first; this throws if a file stands in the way.
        std::filesystem::create_directories(Fs(relative).parent_path());
        std::ofstream out(Fs(relative), std::ios::binary | std::ios::trunc);
        out << content;
    }

    std::string Read(const std::string& relative) const { return ReadFile(Fs(relative)); }

    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        // A missing or unreadable file gives an empty string, because the stream fails and the
        // iterator range is then empty.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Exists(const std::string& relative) const {
        std::error_code error;
        // symlink_status does not follow links, so a dangling link still counts as existing; on
        // error the status is unknown and the result is false.
        return std::filesystem::exists(std::filesystem::symlink_status(Fs(relative), error));
    }

    static void SetReadOnly(const std::filesystem::path& path, bool readOnly) {
        using std::filesystem::perms;
        // All three write bits are switched together, while IsWritable looks only at the owner's
        // bit.
        std::filesystem::permissions(path, perms::owner_write | perms::group_write | perms::others_write,
                                     readOnly ? std::filesystem::perm_options::remove
                                              : std::filesystem::perm_options::add);
    }

    static bool IsWritable(const std::filesystem::path& path) {
        // status follows links, so this reports the target of a link.
        return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) !=
               std::filesystem::perms::none;
    }

private:
    static std::string Utf8(const std::filesystem::path& path) {
        // Since C++20 u8string returns char8_t text, so it is copied byte by byte into a plain
        // std::string.
        const auto text = path.u8string();
        return std::string(text.begin(), text.end());
    }

    std::filesystem::path root_;
};
