#pragma once
// The stored database credentials inside a launcher program (the user and the password, each
// "NONE" or a scrambled text), read and written without a compiler.
// Linux: the launcher's marked credential area (platform/posix/credential_slot.h), found by its
// marker; exactly one must be there.
// Windows: strings 32000 and 32001 of the program's string table. They hold bytes, one
// character (U+0000..U+00FF) per byte; the whole string block with 32000..32015 is rewritten in
// the copy, keeping the block's other strings and its language.
#include <optional>
#include <string>

struct LauncherCredentials {
    std::string user;      // as stored: "NONE" or scrambled
    std::string password;  // as stored: "NONE" or scrambled
};

// The launcher's file name in the build's own folder: "tarnel" or "tarnel.exe".
std::string LauncherFileName();

// Null, with a sentence in error, when the file is not a launcher this tool understands.
std::optional<LauncherCredentials> ReadLauncherCredentials(const std::string& launcher, std::string& error);

// Writes a copy of launcher to copy (as a part file renamed into place, with the original's
// permission bits) carrying the given stored texts. The original is not changed. False, with a
// sentence in error, when the launcher cannot be read, a text does not fit, or the copy cannot be
// written; no copy is left then.
bool WriteLauncherCredentials(const std::string& launcher, const std::string& copy, const LauncherCredentials& texts,
                              bool replace, std::string& error);
