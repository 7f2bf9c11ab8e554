// The part of the file system seam that is the same on every system: whole-path operations made
// from an OpenFolder of the target's folder.
#include "platform/filesystem.h"

#include "platform/split_path.h"

namespace platform {

bool CopyFileReplacing(const std::string& source, const std::string& target) {
    const auto [parent, name] = SplitPath(target);
    std::unique_ptr<OpenFolder> folder;
    if (name.empty() || OpenFolder::Open(parent, folder) != OpenFolder::Status::Opened) return false;
    return folder->CopyFileIn(source, name, CopyAccess::LikeSource);
}

bool CopyLink(const std::string& source, const std::string& target) {
    const auto [parent, name] = SplitPath(target);
    std::unique_ptr<OpenFolder> folder;
    if (name.empty() || OpenFolder::Open(parent, folder) != OpenFolder::Status::Opened) return false;
    return folder->CopyLinkIn(source, name);
}

}  // namespace platform
