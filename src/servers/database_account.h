#pragma once
// Which system account the database server runs as on a system where its "--user" names one
// (platform::DatabaseUserIsSystemAccount). The facts come from the platform; the rule is here.
#include <string>

struct DatabaseAccountFacts {
    bool launcherPrivileged = false;  // only root can make the server switch accounts
    std::string dataFolderOwner;      // by name; empty: root, or an account without a name
    std::string webWorkers;           // httpd.conf's "User" when that account exists and is not root
    bool mysqlAccountExists = false;  // the system's own account for the database server
};

// The account for the server's "--user"; empty: none (the launcher cannot switch accounts).
// Never root: a server running as root turns every "select ... into dumpfile" into the machine.
std::string DatabaseServerAccount(const DatabaseAccountFacts& facts);
