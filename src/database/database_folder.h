#pragma once
// Where the database server keeps its data during this run: unpacked from the encrypted archive
// into the temporary folder, in a local mirror of the medium's databases, or on the medium
// itself; the preparation of the mirror and its removal at shutdown.
#include <string>

#include "config/settings.h"

enum class DatabaseMode { Encrypted, LocalMirror, Medium };

struct DatabaseFolderChoice {
    DatabaseMode mode = DatabaseMode::Medium;
    std::string folder;  // ends in a separator
};

// The first that applies: a "dbdir.aes" in the base folder (encrypted), LocalMirror (the
// mirror folder), otherwise the medium's "dbdir". Both folders passed in end in a separator.
DatabaseFolderChoice ChooseDatabaseFolder(const CSettings& settings, const std::string& baseFolder,
                                          const std::string& tempFolder);

// The folder of the local mirror: MirrorFolder, always with a closing separator, or the
// temporary folder's "database" sub-folder when MirrorFolder is empty.
std::string MirrorFolderFor(const CSettings& settings, const std::string& tempFolder);

// The file in the top of a mirror whose copy has not finished.
inline constexpr char kUnfinishedMirrorMarker[] = "tarnel_mirror_unfinished";

// Fills the mirror from the medium when it does not exist yet, when OverwriteLocalMirror asks for
// it, or when an earlier copy did not finish (the mirror is empty or still carries
// kUnfinishedMirrorMarker, which is written before copying and removed once every file is
// copied): the server's system database (PathToMySqlData + "mysql") into its "mysql" sub-folder
// and the medium's "dbdir" into the mirror itself; a source the medium lacks is skipped. An
// existing mirror keeps files the medium no longer has. A failed copy leaves the mirror marked
// unfinished (traced); the run goes on with it.
void PrepareLocalMirror(const CSettings& settings, const std::string& baseFolder, const std::string& mirrorFolder);

// At shutdown, when DeleteDatabaseFiles is set: deletes the MirrorFolder tree (with or without
// its closing separator). A mirror inside the temporary folder goes with that folder instead.
// Never deleted (refused and traced): what the machine's DeletionGuard refuses, the launcher's
// folder baseFolder, the medium's "dbdir" and PathToMySqlData, and any folder holding one of
// them. True when a mirror was deleted.
bool RemoveLocalMirror(const CSettings& settings, const std::string& baseFolder);
// The same for a mirror named by its folder and the medium's PathToMySqlData (empty: the default),
// as a run's record keeps them.
bool RemoveLocalMirror(const std::string& mirrorFolder, const std::string& mySqlDataFolder,
                       const std::string& baseFolder);
