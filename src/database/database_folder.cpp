#include "database/database_folder.h"

#include "database/folders.h"

namespace {

const char kEncryptedArchive[] = "dbdir.aes";
const char kDefaultMySqlData[] = "server\\mysql\\data";

void CopyMediumDatabases(const CSettings& settings, const std::string& baseFolder, const std::string& mirror) {
    const std::string data = settings.PathToMySqlData.empty() ? kDefaultMySqlData : settings.PathToMySqlData;
    CopyFolderTree(NativeSeparators(baseFolder + data + "\\mysql\\"), mirror + "mysql");
    CopyFolderTree(NativeSeparators(baseFolder + "dbdir\\"), mirror);
}

}  // namespace

std::string MirrorFolderFor(const CSettings& settings, const std::string& tempFolder) {
    if (!settings.MirrorFolder.empty()) return WithTrailingSeparator(NativeSeparators(settings.MirrorFolder));
    return NativeSeparators(tempFolder + "database\\");
}

DatabaseFolderChoice ChooseDatabaseFolder(const CSettings& settings, const std::string& baseFolder,
                                          const std::string& tempFolder) {
    if (PathExists(baseFolder + kEncryptedArchive))
        return {DatabaseMode::Encrypted, NativeSeparators(tempFolder + "\\encdb\\dbdir\\")};
    if (settings.LocalMirror) return {DatabaseMode::LocalMirror, MirrorFolderFor(settings, tempFolder)};
    return {DatabaseMode::Medium, NativeSeparators(baseFolder + "dbdir\\")};
}

void PrepareLocalMirror(const CSettings& settings, const std::string& baseFolder, const std::string& mirrorFolder) {
    const std::string mirror = WithTrailingSeparator(NativeSeparators(mirrorFolder));
    if (!PathExists(mirror)) {
        CreateFolderPath(mirror, settings.HideMirrorFolder);
        CopyMediumDatabases(settings, baseFolder, mirror);
    } else if (settings.OverwriteLocalMirror) {
        RemoveFolderIfEmpty(mirror);
        CreateFolderPath(mirror, settings.HideMirrorFolder);
        CopyMediumDatabases(settings, baseFolder, mirror);
    }
}

bool RemoveLocalMirror(const CSettings& settings) {
    if (!settings.DeleteDatabaseFiles || settings.MirrorFolder.empty()) return false;
    const std::string mirror = WithoutTrailingSeparators(NativeSeparators(settings.MirrorFolder));
    if (!PathExists(mirror)) return false;
    return DeleteFolderTree(mirror);
}
