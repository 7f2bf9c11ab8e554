/*
 * Finds the launcher's credential area by its marker, which must occur exactly once, and reads or
 * rewrites the scrambled user name and password fields at fixed offsets from it. Reading and
 * writing share FindSlot. The slot module supplies the marker, the offsets, the area's size and
 * the field encoding. Writing changes only an in-memory copy of the whole launcher image, which is
 * then put out through a PartFile with the launcher's permission bits, so the copy appears only
 * when it is fully written and the launcher itself is only read.
 */
#include "pack/launcher_credentials.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "pack/file_bytes.h"
#include "pack/part_file.h"
#include "platform/posix/credential_slot.h"

namespace slot = platform::posix::credential_slot;

namespace {

// Where the credential area begins: its marker must be there exactly once, with room after it.
std::optional<std::size_t> FindSlot(std::string_view image, const std::string& path, std::string& error) {
    const std::string_view marker(slot::kMarker, slot::kMarkerSize);
    // The searcher is built once and used for both searches, so the marker's skip table is
    // computed only once.
    const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
    const auto first = std::search(image.begin(), image.end(), searcher);
    if (first == image.end()) {
        error = path + " holds no stored credentials: it is not a Linux launcher of this version.";
        return std::nullopt;
    }
    // Searching again from one byte past the first hit also finds a second marker that overlaps
    // the first.
    if (std::search(first + 1, image.end(), searcher) != image.end()) {
        error = path + " holds more than one credential area; it is left alone.";
        return std::nullopt;
    }
    const auto at = static_cast<std::size_t>(first - image.begin());
    // Here at is at most the image size, so the subtraction cannot wrap. The whole area, not just
    // the marker, must lie inside the image for the field reads and writes at the offsets below.
    if (image.size() - at < slot::kSize) {
        error = path + " ends inside its credential area.";
        return std::nullopt;
    }
    return at;
}

const unsigned char* Bytes(const std::string& image, std::size_t at) {
    return reinterpret_cast<const unsigned char*>(image.data() + at);
}

}  // namespace

std::string LauncherFileName() { return "tarnel"; }

std::optional<LauncherCredentials> ReadLauncherCredentials(const std::string& launcher, std::string& error) {
    std::string image;
    if (!ReadWholeFile(launcher, image)) {
        error = "Cannot read the launcher " + launcher + ".";
        return std::nullopt;
    }
    const auto at = FindSlot(image, launcher, error);
    if (!at) return std::nullopt;
    return LauncherCredentials{slot::ReadField(Bytes(image, *at + slot::kUserOffset)),
                               slot::ReadField(Bytes(image, *at + slot::kPasswordOffset))};
}

bool WriteLauncherCredentials(const std::string& launcher, const std::string& copy, const LauncherCredentials& texts,
                              bool replace, std::string& error) {
    // Both lengths are checked before the launcher is read, so a text that does not fit fails
    // before any file is touched.
    for (const auto& [what, text] : {std::pair{"user name", &texts.user}, std::pair{"password", &texts.password}}) {
        if (text->size() > slot::kTextCapacity) {
            error = std::string("The scrambled ") + what + " is " + std::to_string(text->size()) +
                    " bytes long; the launcher has room for " + std::to_string(slot::kTextCapacity) + ".";
            return false;
        }
    }
    std::string image;
    if (!ReadWholeFile(launcher, image)) {
        error = "Cannot read the launcher " + launcher + ".";
        return false;
    }
    const auto at = FindSlot(image, launcher, error);
    if (!at) return false;
    // The fields are written into the in-memory image only; the launcher file is not changed.
    auto* area = reinterpret_cast<unsigned char*>(image.data() + *at);
    slot::WriteField(area + slot::kUserOffset, texts.user);
    slot::WriteField(area + slot::kPasswordOffset, texts.password);
    // This is checked before the part file is created, so an existing copy is reported without
    // writing anything; Commit refuses the name again if it appears meanwhile.
    if (!replace && NameExists(copy)) {
        error = copy + " exists already; give --force to replace it.";
        return false;
    }
    const auto out = PartFile::Create(copy, error);
    if (!out) return false;
    // The copy takes the launcher's permission bits, so an executable launcher gives an executable
    // copy.
    if (!out->WriteAt(0, image.data(), image.size()) || !out->CopyModeFrom(launcher)) {
        error = "Cannot write " + out->PartPath() + ".";
        return false;
    }
    return out->Commit(replace, error);
}
