#pragma once
// What one run changed on the machine, written down as each change is made, so that the
// shutdown undoes exactly that and nothing else: a launcher whose start-up stopped half-way, or
// that only sent "shutdown", holds an empty or partial record and undoes only what it holds.
// Plain values only: the record is also kept on disk (run_record_text.h), so that a later
// launcher can undo a run whose launcher was killed.
#include <cstdint>
#include <string>

#include "browser/firefox_folder_state.h"

// A process as the system knows it: the id alone may name another program later, or another
// account's; the id with its start time, executable and owner this one only.
struct RecordedProcess {
    std::uint32_t id = 0;
    std::uint64_t startTime = 0;  // on the system's own scale (platform::ProcessStartTime); 0: unknown
    std::string executable;       // full path as the system reports it
    std::string owner;            // the account it runs as (platform::ProcessOwner); empty: unknown
    bool operator==(const RecordedProcess&) const = default;
};

// The database server's data folder lent to the system account the server runs as (Linux, a
// launcher run as root): named before the first owner changes, so that a run killed half-way is
// given back too. At the end every entry then owned by the account goes back to the folder's owner.
struct DatabaseHandover {
    std::string folder;    // empty: nothing was lent
    std::string identity;  // platform::FolderIdentity before the loan (its owner still the original one)
    std::uint32_t ownerUser = 0;  // the folder's owner and group before the loan
    std::uint32_t ownerGroup = 0;
    std::uint32_t accountUser = 0;  // the account it was lent to, and its group
    std::uint32_t accountGroup = 0;
    bool operator==(const DatabaseHandover&) const = default;
};

struct RunRecord {
    RecordedProcess launcher;  // the launcher that made the changes
    // The boot of the machine the run happened in (platform::BootIdentity): after a restart, ids
    // and start times name other processes, so none is ended. Empty: unknown (an older record).
    std::string bootIdentity;

    // The run's temporary folder (ends in a separator), named only once it was made and found to
    // be the run's own; empty: none made. Its identity (platform::FolderIdentity) as it was then:
    // only that folder is ever deleted. An empty identity (an older record) proves nothing.
    std::string tempFolder;
    std::string tempFolderIdentity;
    bool deleteTempFolder = false;  // the settings ask for it to go at the end
    std::string baseFolder;  // the launcher's folder (ends in a separator)

    // The host the site is reached at: the settings' name, or the local address when the hosts
    // entry that name needs could not be written.
    std::string siteHost;
    bool hostsEntryAdded = false;
    std::string hostsName;     // the name and address of the block added to the hosts file
    std::string hostsAddress;

    bool ejectionLocked = false;

    // The local mirror of the databases, as the settings name it, and whether it goes at the end;
    // the server's data folder below the launcher's folder is never deleted with it.
    std::string mirrorFolder;
    bool deleteMirror = false;
    std::string mySqlDataFolder;

    std::string runId;                       // names this run's backups of File1..File10
    bool additionalFilesRewritten = false;  // at least one of them was backed up and rewritten

    int webPort = 0;
    int databasePort = 0;
    bool webServerStarted = false;  // set before the start; the process once it runs
    RecordedProcess webServer;
    // The account the web server's workers run as when the run gave them one (root's launcher
    // and the "User" of httpd.conf); empty: the server's own.
    std::string webWorkersOwner;
    bool databaseServerStarted = false;
    RecordedProcess databaseServer;
    // The account the database server switches to once started (a launcher run as root, Linux):
    // recorded as it was at its start, it runs as this one soon after. Empty: none.
    std::string databaseServerAccount;
    std::string databaseConfigFolder;  // holds the run's my.ini
    std::string databaseAdminTool;     // stops the server; the credentials are never kept here
    DatabaseHandover databaseHandover;
    // The folder the encrypted database archive is unpacked into (UnpackFolderOf the run's
    // folder), named before the unpacking starts; empty: no archive. The decrypted data never
    // outlives the run: it goes at the end also when the run's folder stays.
    std::string unpackedDatabaseFolder;

    // The browser's changes that outlive the launcher: the host it added to the user's proxy
    // exceptions (empty: none), Firefox's folder as it was before the run, and the browser's
    // profile folder in the run folder with its identity once made (empty: none).
    std::string proxyExceptionHost;
    FirefoxFolderState firefox;
    std::string browserProfile;
    std::string browserProfileIdentity;

    bool operator==(const RunRecord&) const = default;
};
