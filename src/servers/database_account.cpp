#include "servers/database_account.h"

// A data folder that belongs to someone (a stick mounted for the desktop's user) is used as its
// owner, who loses nothing by it. Otherwise the server runs as the web server's workers: they
// already read and write every database through the site (its PHP connects as whatever account
// the site uses), so the server running as them gives no account more than it already has, and
// they can pass the run folder, which is opened to their group alone. Without them, the system's
// own database account, else the account that owns nothing.
std::string DatabaseServerAccount(const DatabaseAccountFacts& facts) {
    if (!facts.launcherPrivileged) return {};
    if (!facts.dataFolderOwner.empty()) return facts.dataFolderOwner;
    if (!facts.webWorkers.empty()) return facts.webWorkers;
    return facts.mysqlAccountExists ? "mysql" : "nobody";
}
