#pragma once
// What one run changed on the machine, written down as each change is made, so that the
// shutdown undoes exactly that and nothing else: a launcher whose start-up stopped half-way, or
// that only sent "shutdown", holds an empty or partial record and undoes only what it holds.
// Plain values only, so the record can be kept on disk and read back by a later run.
#include <cstdint>
#include <string>

struct RunRecord {
    std::string tempFolder;  // the run's temporary folder (ends in a separator); empty: none made
    std::string baseFolder;  // the launcher's folder (ends in a separator)

    bool hostsEntryAdded = false;
    std::string hostsName;     // the name and address of the block added to the hosts file
    std::string hostsAddress;

    bool ejectionLocked = false;

    std::string runId;                       // names this run's backups of File1..File10
    bool additionalFilesRewritten = false;  // at least one of them was backed up and rewritten

    int webPort = 0;
    int databasePort = 0;
    bool webServerStarted = false;
    bool databaseServerStarted = false;
};
