#pragma once
// Reader of one INI-format settings file. A read names its section, and a reader without a path
// or a read without a section gives the default. Each read looks at the file; where the platform
// parses the file itself (Linux), the reader keeps the parse and uses it again while the file is
// unchanged, so a large file costs one parse and not one per read.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/profile.h"

class CIniFile {
public:
    static constexpr std::size_t kMaxPathLength = 259;
    static constexpr std::size_t kInitialBufferSize = 1024;
    static constexpr std::size_t kMaxBufferSize = 1024u * 1024u;  // after 10 enlargements

    CIniFile() = default;
    explicit CIniFile(const std::string& path);  // a longer path is cut to kMaxPathLength characters

    // The value's leading number; a value that does not start with one reads as 0.
    int GetInt(const std::string& key, int defaultValue, const std::string& section) const;
    // GetInt with the default as 1 or 0: true for any value other than 0.
    bool GetBool(const std::string& key, bool defaultValue, const std::string& section) const;
    // The value, or the default when the key is missing; values longer than
    // kMaxBufferSize - 1 characters come back cut to that length.
    std::string GetString(const std::string& key, const std::string& defaultValue, const std::string& section);

    // The names of the file's sections, in file order.
    std::vector<std::string> SectionNames() const;

    const std::string& Path() const { return path_; }
    // Capacity of the read buffer: it doubles whenever a value may not have fitted, and keeps
    // its size for later reads.
    std::size_t BufferSize() const { return bufferSize_; }
    // How many times the file was read and parsed by this reader (0 where the system reads it).
    std::size_t FileLoads() const { return cache_.Loads(); }

private:
    std::string path_;
    std::size_t bufferSize_ = kInitialBufferSize;
    mutable platform::ProfileCache cache_;
};
