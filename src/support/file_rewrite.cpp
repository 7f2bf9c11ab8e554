#include "support/file_rewrite.h"

#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "support/trace.h"

namespace {

std::string FileName(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Writes `contents` to a new file named after path (beside it, else in spareFolder), never over an
// existing one: a copy an earlier failure left may be the only good one. Empty text when none could
// be written.
std::string KeepCopy(const std::string& path, const std::string& contents, const std::string& spareFolder) {
    std::string spare = spareFolder;
    if (!spare.empty() && spare.back() != '/' && spare.back() != '\\') spare += platform::FolderSeparator();
    const std::string places[] = {path, spare.empty() ? "" : spare + FileName(path)};
    for (const std::string& place : places) {
        if (place.empty()) continue;
        for (int n = 0; n < 10; ++n) {
            const std::string name = place + ".tarnel-save" + (n ? std::to_string(n) : "");
            if (platform::WriteNewFile(name, contents)) return name;
        }
    }
    return {};
}

bool WriteInPlaceAndCheck(const std::string& path, const std::string& contents) {
    std::string written;
    return platform::OverwriteFileInPlace(path, contents) && ReadWholeFile(path, written) && written == contents;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& text) {
    platform::UniqueFile file = platform::OpenFile(path, "rb");
    if (!file) return false;
    text.clear();
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    return std::ferror(file.get()) == 0;
}

bool RewriteFileSafely(const std::string& path, const std::string& before, const std::string& after,
                       const std::string& spareFolder) {
    switch (platform::ReplaceFileContents(path, after)) {
        case platform::ReplaceResult::Replaced: return true;
        case platform::ReplaceResult::Failed:
            WriteLog(kTraceFile, "Rewrite of %s failed; the file is unchanged\n", path.c_str());
            return false;
        case platform::ReplaceResult::NotReplaceable: break;
    }
    const std::string copy = KeepCopy(path, before, spareFolder);
    if (copy.empty()) {
        WriteLog(kTraceFile, "Rewrite of %s in place refused: no copy of it could be kept\n", path.c_str());
        return false;
    }
    if (WriteInPlaceAndCheck(path, after)) {
        platform::RemoveFile(copy);
        return true;
    }
    std::string now;
    if (WriteInPlaceAndCheck(path, before)) {
        platform::RemoveFile(copy);
        WriteLog(kTraceFile, "Rewrite of %s in place failed; its former contents were written back\n", path.c_str());
    } else if (ReadWholeFile(path, now) && now == before) {
        // Not written at all (a read-only mount lets it be read, never opened for writing): the
        // file is as it was, and a copy left beside it would only be litter in a system folder.
        platform::RemoveFile(copy);
        WriteLog(kTraceFile, "Rewrite of %s in place refused; the file is unchanged\n", path.c_str());
    } else {
        WriteLog(kTraceFile, "Rewrite of %s in place failed and could not be undone; its former contents are in %s\n",
                 path.c_str(), copy.c_str());
    }
    return false;
}
