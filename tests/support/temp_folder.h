#pragma once
// A fresh folder of one test under the system's temporary folder, removed with everything in it
// when the test ends (read-only entries included; links are removed without being followed).
// Paths are the program's own UTF-8 text with the system's separator.
#include <filesystem>
#include <string>

namespace testing_support {

// A name no other test run uses at the same time.
std::string UniqueName(const std::string& prefix);

// A path as the program's own UTF-8 text.
std::string Utf8(const std::filesystem::path& path);

}  // namespace testing_support

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The UTF-8 path of relative (written with "/") below the folder; "" gives the folder itself
    // with a closing separator.
    std::string Path(const std::string& relative = "") const;
    std::filesystem::path Fs(const std::string& relative = "") const;

    // Writes the bytes exactly as given (creating sub-folders) and returns the file's path.
    std::string Write(const std::string& relative, const std::string& content) const;
    // The file's bytes; empty text when it does not exist.
    std::string Read(const std::string& relative) const;
    // True when the name is there, also as a dangling link.
    bool Exists(const std::string& relative) const;

    static void SetReadOnly(const std::filesystem::path& path, bool readOnly);
    static bool IsWritable(const std::filesystem::path& path);

private:
    std::filesystem::path root_;
};
