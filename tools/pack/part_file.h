#pragma once
// An output file that appears under its final name only when it is complete: it is written as
// "<target>.part" beside the target and renamed into place by Commit. A part file that is not
// committed (an error, an interrupted run) is removed when the object goes.
// Linux: the part file is created with mode 0644 (or the mode copied from another file); the
// rename refuses an existing target unless replacing is asked for (renameat2 RENAME_NOREPLACE).
// Windows: MoveFileExW, with MOVEFILE_REPLACE_EXISTING only when replacing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class PartFile {
public:
    // Null, with a sentence in error, when the part file cannot be created.
    static std::unique_ptr<PartFile> Create(const std::string& target, std::string& error);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::string& PartPath() const { return part_; }

    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    // Gives the part file the permission bits of source (Linux; set-id bits dropped). Windows:
    // nothing to do.
    bool CopyModeFrom(const std::string& source);
    // Flushes and closes the part file; later writes fail. Commit closes it too.
    bool Close();
    // Closes the part file and renames it to the target. False, with a sentence, when the
    // target exists and replace is not set, or the rename fails; the part file is then removed.
    bool Commit(bool replace, std::string& error);

    struct Handle;

private:
    PartFile(std::string target, std::unique_ptr<Handle> handle);
    std::string target_;
    std::string part_;
    std::unique_ptr<Handle> handle_;
    bool committed_ = false;
};

// Whether anything (a file, a folder, a link) has this name.
bool NameExists(const std::string& path);
