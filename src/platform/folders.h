#pragma once
// Folder facts of the machine: the running program, the temporary folder, shell folders.
// Windows: GetModuleFileNameW, GetTempPathW, SHGetSpecialFolderLocation/SHGetPathFromIDListW.
// Linux: /proc/self/exe; $TMPDIR or /tmp/; special folders by CSIDL number:
//   0x26 program files -> /usr/local, 0x24 windows -> /etc, 0x25 system -> /etc,
//   0x05 documents -> the XDG documents folder (else $HOME),
//   0x1A application data -> $XDG_CONFIG_HOME (else ~/.config).
#include <string>

namespace platform {

// Full file name of the running program; empty text when the system does not say.
std::string ExecutablePath();

// The system temporary folder, ending in the path separator.
std::string TempFolder();

// The process's current folder, ending in the path separator; empty text when it cannot be read.
std::string CurrentFolder();

// The shell's folder for a CSIDL number, without a trailing separator; empty text when the
// system has none.
std::string SpecialFolderPath(int csidl);

}  // namespace platform
