#pragma once
// Whether the file system tells names apart by letter case. Windows: no, "Server\PHP" and
// "server\php" are one folder. Linux: yes, they are two, so a name written in another case than
// the medium's own is looked up among the folder's entries (see config/medium_path.h).
namespace platform {

bool FileNamesAreCaseSensitive();

}  // namespace platform
