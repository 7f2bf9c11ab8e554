#pragma once
// The servers' configuration written from templates: every %TARNL:NAME% placeholder of a line is
// replaced by its run-time value. Three files are generated ("httpd.conf", "my.ini", "php.ini");
// up to ten further files named in the settings are rewritten in place and restored from their
// ".bak" copies at shutdown.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/backup_record.h"
#include "config/settings.h"

// Each kind replaces its own set of placeholders in its own order; "my.ini" also takes the
// database address and gets every backslash of a folder value doubled.
enum class TemplateKind { HttpdConf, MyIni, PhpIni, AdditionalFile };

struct TemplateValues {
    std::string launcherFolder;  // ends in a separator
    std::string tempFolder;      // ends in a separator
    std::string databaseFolder;  // ends in a separator
    std::string documentRoot;
    std::string hostName;
    int webPort = 0;
    int databasePort = 0;
    std::string databaseAddress;
};

// Longest piece of a line handled at once; a placeholder split between two pieces stays as it is.
constexpr std::size_t kTemplatePieceSize = 4095;

// DefaultRoot ("htdocs" when empty) below the launcher folder, unless it is absolute.
std::string DocumentRootFolder(const std::string& defaultRoot, const std::string& launcherFolder);

// "127.0.0.1", or the machine's own address when the database server is reachable from outside.
std::string DatabaseAddress(bool mysqlMode, const std::string& localAddress);

// Replaces the placeholders of one piece of text.
std::string ReplacePlaceholders(std::string text, TemplateKind kind, const TemplateValues& values);

// Copies in to out piece by piece (a line, or at most kTemplatePieceSize bytes of it), line
// breaks exactly as read, with the placeholders replaced. False when reading or writing failed.
bool RewriteLines(std::FILE* in, std::FILE* out, TemplateKind kind, const TemplateValues& values);

// Writes outputPath from templatePath. The output is created (emptied) even when the template
// cannot be read; false when the output cannot be created or written, or the template is missing.
// A template that is itself the output (the same file under any name: a link, another letter
// case) is refused and left as it is.
bool WriteFromTemplate(const std::string& templatePath, const std::string& outputPath, TemplateKind kind,
                       const TemplateValues& values);

struct ServerConfigFolders {
    std::string httpdConf;  // each ends in a separator
    std::string myIni;
    std::string phpIni;
};

// The temporary folder for all three, or, with StartLocal 1, the server tree on the medium (its
// folder names spelled as the medium spells them, see config/medium_path.h).
ServerConfigFolders ConfigOutputFolders(int startLocal, const std::string& launcherFolder,
                                        const std::string& tempFolder);

// Writes "httpd.conf", "my.ini" and "php.ini" from the templates named in the settings (below the
// launcher folder) into their output folders, which are returned. A file that cannot be written
// is skipped (and traced), and so is a template that is its own output.
ServerConfigFolders WriteServerConfigFiles(const CSettings& settings, const TemplateValues& values);

// Rewrites File1..File10 in place, each after saving it as F + ".bak". Each copy is listed first in
// the launcher's record of backups (config/backup_record.h) under runId; a file whose copy cannot
// be listed (a read-only medium) stays as it is. Copies listed by other runs (runs that did not
// shut down) are put back before anything else. A ".bak" that this run did not make is neither
// used nor deleted: its file is skipped (and traced). Empty and missing entries are skipped, and
// so is an entry whose backup cannot be made or read. Returns the files rewritten.
// maker: this run's launcher, noted beside each copy. stillRunning: whether the run that made a
// listed copy goes on (another account's launcher on the same medium, say); its copies are then
// left alone, and its files are not rewritten again. Without it every other run counts as ended.
std::vector<std::string> RewriteAdditionalFiles(const CSettings& settings, const TemplateValues& values,
                                                const std::string& runId, const BackupMaker& maker = {},
                                                const std::function<bool(const BackupMaker&)>& stillRunning = {});

// Puts every file back from the ".bak" copy that the run runId listed, deletes the copy and takes
// it off the list. A copy whose contents changed since stays as it is (the file keeps the run's
// values); a copy that cannot be put back stays listed, for the next start to put back.
void RestoreAdditionalFiles(const std::string& launcherFolder, const std::string& runId);
