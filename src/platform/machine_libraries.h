#pragma once
// What the machine itself offers to programs brought on the medium: the version of its C
// library and the shared libraries its loader finds. Linux only; Windows reports an empty
// version and no library.
#include <string>

namespace platform {

// The C library's version ("2.36"); empty when the system does not tell.
std::string CLibraryVersion();

// Whether a shared library of this file name ("libm.so.6") is in one of the loader's folders:
// the usual system library folders and those named in /etc/ld.so.conf and its included files.
bool MachineHasLibrary(const std::string& fileName);

}  // namespace platform
