#pragma once
// The administration tool's credentials, handed over in an option file instead of its command
// line (which every account on the machine can read in the process list).
//
// The file repeats the run's "my.ini" and adds a [client] section with the user and password, so
// the tool reads exactly what it read before plus the credentials. It is named with
// --defaults-file: the tool ignores --defaults-extra-file whenever --defaults-file is given, and
// without --defaults-file it would read the machine's and the account's own option files (which
// come after an extra file, and so override its credentials).
#include <string>

#include "servers/mysql_server.h"

// "[client]\nuser=<user>\npassword=\"<password>\"\n": root without a password when no user is
// stored; the password quoted and escaped as option files read it.
std::string AdminCredentialSection(const StoredCredentials& credentials);

// The option file of the run whose "my.ini" lies in configFolder.
std::string AdminOptionFilePath(const std::string& configFolder);

// Writes the option file (owner-only, in one step) for as long as it lives and deletes it when
// it goes. The tool reads it at its start; the owner keeps this alive until the stop is over.
class AdminOptionFile {
public:
    AdminOptionFile(const std::string& configFolder, const StoredCredentials& credentials);
    ~AdminOptionFile();
    AdminOptionFile(const AdminOptionFile&) = delete;
    AdminOptionFile& operator=(const AdminOptionFile&) = delete;

    const std::string& Path() const { return path_; }
    bool Written() const { return written_; }

private:
    const std::string path_;
    bool written_ = false;
};
