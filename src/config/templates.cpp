#include "config/templates.h"

#include <array>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "config/backup_record.h"
#include "config/medium_path.h"
#include "support/folders.h"
#include "platform/file_identity.h"
#include "support/file_rewrite.h"
#include "support/trace.h"

namespace {

enum class Placeholder { Port, Host, SrvDir, BaseDir, RtDir, DbDir, DocRoot, MySqlPort, MySqlIp };

std::string_view PlaceholderText(Placeholder placeholder) {
    switch (placeholder) {
        case Placeholder::Port: return "%TARNL:PORT%";
        case Placeholder::Host: return "%TARNL:HOST%";
        case Placeholder::SrvDir: return "%TARNL:SRVDIR%";
        case Placeholder::BaseDir: return "%TARNL:BASEDIR%";
        case Placeholder::RtDir: return "%TARNL:RTDIR%";
        case Placeholder::DbDir: return "%TARNL:DBDIR%";
        case Placeholder::DocRoot: return "%TARNL:DOCROOT%";
        case Placeholder::MySqlPort: return "%TARNL:MYSQLPRT%";
        case Placeholder::MySqlIp: return "%TARNL:MYSQLIP%";
    }
    return {};
}

const std::vector<Placeholder>& ReplacementOrder(TemplateKind kind) {
    using P = Placeholder;
    static const std::vector<P> standard{P::Port, P::Host, P::SrvDir, P::BaseDir, P::RtDir, P::DbDir, P::DocRoot, P::MySqlPort};
    static const std::vector<P> myIni{P::SrvDir, P::BaseDir, P::RtDir, P::MySqlIp, P::DbDir, P::DocRoot, P::MySqlPort, P::Port, P::Host};
    static const std::vector<P> phpIni{P::SrvDir, P::BaseDir, P::RtDir, P::MySqlPort, P::DbDir, P::DocRoot, P::Port, P::Host};
    switch (kind) {
        case TemplateKind::MyIni: return myIni;
        case TemplateKind::PhpIni: return phpIni;
        default: return standard;
    }
}

// my.ini reads a backslash as an escape character, so folder values carry each one twice.
std::string DoubleBackslashes(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        result += c;
        if (c == '\\') result += c;
    }
    return result;
}

std::string Value(Placeholder placeholder, TemplateKind kind, const TemplateValues& values) {
    const bool doubled = kind == TemplateKind::MyIni;
    auto folder = [doubled](const std::string& text) { return doubled ? DoubleBackslashes(text) : text; };
    switch (placeholder) {
        case Placeholder::Port: return std::to_string(values.webPort);
        case Placeholder::Host: return values.hostName;
        // The separator after "server" stays single in my.ini as well.
        case Placeholder::SrvDir: return folder(values.launcherFolder) + "server" + platform::FolderSeparator();
        case Placeholder::BaseDir: return folder(values.launcherFolder);
        case Placeholder::RtDir: return folder(values.tempFolder);
        case Placeholder::DbDir: return folder(values.databaseFolder);
        case Placeholder::DocRoot: return folder(values.documentRoot);
        case Placeholder::MySqlPort: return std::to_string(values.databasePort);
        case Placeholder::MySqlIp: return values.databaseAddress;
    }
    return {};
}

void ReplaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// One piece: up to and including the next line feed, at most kTemplatePieceSize bytes.
bool ReadPiece(std::FILE* in, std::string& piece) {
    piece.clear();
    int c = 0;
    while (piece.size() < kTemplatePieceSize && (c = std::getc(in)) != EOF) {
        piece += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !piece.empty();
}

const char* OutputName(TemplateKind kind) {
    switch (kind) {
        case TemplateKind::HttpdConf: return "httpd.conf";
        case TemplateKind::MyIni: return "my.ini";
        case TemplateKind::PhpIni: return "php.ini";
        default: return "";
    }
}

std::string OrDefault(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }

}  // namespace

std::string DocumentRootFolder(const std::string& defaultRoot, const std::string& launcherFolder) {
    const std::string root = OrDefault(defaultRoot, "htdocs");
    if (platform::IsAbsolutePath(root)) return NativeSeparators(root);
    return ResolveOnMedium(launcherFolder, root);
}

std::string DatabaseAddress(bool mysqlMode, const std::string& localAddress) {
    return mysqlMode ? localAddress : "127.0.0.1";
}

std::string ReplacePlaceholders(std::string text, TemplateKind kind, const TemplateValues& values) {
    for (const Placeholder placeholder : ReplacementOrder(kind))
        ReplaceAll(text, PlaceholderText(placeholder), Value(placeholder, kind, values));
    return text;
}

bool RewriteLines(std::FILE* in, std::FILE* out, TemplateKind kind, const TemplateValues& values) {
    std::string piece;
    while (ReadPiece(in, piece)) {
        const std::string line = ReplacePlaceholders(piece, kind, values);
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) return false;
    }
    return std::ferror(in) == 0;  // a read error is no end of file
}

namespace {

// Rewrites in into out and closes out; false when reading, writing or closing failed.
bool RewriteAndClose(std::FILE* in, platform::UniqueFile out, TemplateKind kind, const TemplateValues& values) {
    bool written = RewriteLines(in, out.get(), kind, values);
    written = std::fflush(out.get()) == 0 && written;
    return std::fclose(out.release()) == 0 && written;
}

// Rewrites an additional file from its backup. The file is emptied only once the backup is open,
// so a backup that cannot be read leaves the file as it is.
bool RewriteFromBackup(const std::string& backup, const std::string& file, const TemplateValues& values) {
    platform::UniqueFile in = platform::OpenFile(backup, "rb");
    if (!in) return false;
    platform::UniqueFile out = platform::OpenFile(file, "wb");
    if (!out) return false;
    return RewriteAndClose(in.get(), std::move(out), TemplateKind::AdditionalFile, values);
}

}  // namespace

bool WriteFromTemplate(const std::string& templatePath, const std::string& outputPath, TemplateKind kind,
                       const TemplateValues& values) {
    // Binary mode: line breaks pass through exactly as the template has them.
    platform::UniqueFile in = platform::OpenFile(NativeSeparators(templatePath), "rb");
    // Creating the output empties it, so a template that is its own output (by any of its names)
    // would be lost before it is read.
    if (platform::IsSameFile(NativeSeparators(templatePath), NativeSeparators(outputPath))) {
        WriteLog(kTraceFile, "Template %s is its own output; not written\n", templatePath.c_str());
        return false;
    }
    platform::UniqueFile out = platform::OpenFile(NativeSeparators(outputPath), "wb");
    if (!in || !out) return false;
    return RewriteAndClose(in.get(), std::move(out), kind, values);
}

ServerConfigFolders ConfigOutputFolders(int startLocal, const std::string& launcherFolder,
                                        const std::string& tempFolder) {
    if (startLocal != 1) return {tempFolder, tempFolder, tempFolder};
    return {ResolveOnMedium(launcherFolder, "\\server\\apache\\conf\\"),
            ResolveOnMedium(launcherFolder, "\\server\\mysql\\"), ResolveOnMedium(launcherFolder, "\\server\\php\\")};
}

ServerConfigFolders WriteServerConfigFiles(const CSettings& settings, const TemplateValues& values) {
    const ServerConfigFolders folders = ConfigOutputFolders(settings.StartLocal, values.launcherFolder, values.tempFolder);
    const std::string& base = values.launcherFolder;
    const std::pair<TemplateKind, std::pair<std::string, std::string>> files[] = {
        {TemplateKind::HttpdConf, {OrDefault(settings.PathToHttpdConf, "server\\config_tpl\\httpd.conf"), folders.httpdConf}},
        {TemplateKind::MyIni, {OrDefault(settings.PathToMyIni, "server\\config_tpl\\my.ini"), folders.myIni}},
        {TemplateKind::PhpIni, {OrDefault(settings.PathToPhpIni, "server\\config_tpl\\php.ini"), folders.phpIni}},
    };
    for (const auto& [kind, paths] : files) {
        const std::string output = paths.second + OutputName(kind);
        // The server then starts on whatever is there, or on nothing: its failure must be traceable.
        if (!WriteFromTemplate(ResolveOnMedium(base, paths.first), output, kind, values))
            WriteLog(kTraceFile, "Configuration file %s not written\n", output.c_str());
    }
    return folders;
}

namespace {

std::string MediumFile(const std::string& launcherFolder, const std::string& entry) {
    return ResolveOnMedium(launcherFolder, entry);
}

bool ReadsAs(const std::string& path, const BackupEntry& entry) {
    std::string contents;
    return ReadWholeFile(path, contents) && MarkOf(contents) == ContentsMark{entry.size, entry.hash};
}

// Puts back the copies listed for the runs that `take` selects, and drops them from the list.
// A copy whose contents are no longer those listed was replaced by someone else since: it is
// neither used nor deleted. A copy that cannot be put back stays listed.
void PutBackListedCopies(BackupRecord& record, const std::string& launcherFolder,
                         const std::function<bool(const BackupEntry&)>& take) {
    std::vector<BackupEntry> kept;
    for (const BackupEntry& entry : record.Entries()) {
        if (!take(entry)) {
            kept.push_back(entry);
            continue;
        }
        const std::string file = MediumFile(launcherFolder, entry.file);
        const std::string backup = file + ".bak";
        if (platform::GetEntryKind(backup) == platform::EntryKind::None) continue;
        if (!ReadsAs(backup, entry)) {
            WriteLog(kTraceFile, "%s changed since the launcher made it; left alone", backup.c_str());
            continue;
        }
        if (platform::CopyFileReplacing(backup, file) && platform::RemoveFile(backup)) continue;
        WriteLog(kTraceFile, "%s could not be put back", backup.c_str());
        kept.push_back(entry);
    }
    record.Entries() = kept;
}

// Lists, then makes the backup of one additional file; false when it is to stay as it is.
bool BackUp(BackupRecord& record, const std::string& entry, const std::string& file, const std::string& runId,
            const BackupMaker& maker) {
    const std::string backup = file + ".bak";
    if (platform::GetEntryKind(backup) != platform::EntryKind::None) {
        WriteLog(kTraceFile, "%s was not made by this run of the launcher; %s is not rewritten", backup.c_str(),
                 file.c_str());
        return false;
    }
    std::string contents;
    if (entry.find_first_of("\t\r\n") != std::string::npos || !ReadWholeFile(file, contents)) return false;
    const ContentsMark mark = MarkOf(contents);
    record.Entries().push_back({runId, entry, mark.size, mark.hash, maker});
    if (!record.Save()) {
        record.Entries().pop_back();
        WriteLog(kTraceFile, "%s cannot be listed; %s is not rewritten", record.Path().c_str(), file.c_str());
        return false;
    }
    if (!platform::CopyFileReplacing(file, backup)) return false;
    if (ReadsAs(backup, record.Entries().back())) return true;
    platform::RemoveFile(backup);  // the file changed while it was copied
    return false;
}

}  // namespace

std::vector<std::string> RewriteAdditionalFiles(const CSettings& settings, const TemplateValues& values,
                                                const std::string& runId, const BackupMaker& maker,
                                                const std::function<bool(const BackupMaker&)>& stillRunning) {
    std::vector<std::string> rewritten;
    BackupRecord record(values.launcherFolder);
    if (!record.Load()) {
        WriteLog(kTraceFile, "%s cannot be read; no additional file is rewritten", record.Path().c_str());
        return rewritten;
    }
    // Copies listed by a run that did not shut down still hold the placeholders: they go back first.
    // A run that goes on (proven by its launcher's id, start and boot) keeps its copies.
    PutBackListedCopies(record, values.launcherFolder, [&](const BackupEntry& entry) {
        if (entry.runId == runId) return false;
        const bool running = entry.maker.launcherId != 0 && stillRunning && stillRunning(entry.maker);
        if (running) WriteLog(kTraceFile, "%s belongs to a run that goes on; left to it\n", entry.file.c_str());
        return !running;
    });
    record.Save();
    for (const std::string& entry : settings.AdditionalParsingFiles) {
        if (entry.empty()) continue;
        const std::string file = MediumFile(values.launcherFolder, entry);
        if (platform::GetEntryKind(file) != platform::EntryKind::File) continue;
        if (!BackUp(record, entry, file, runId, maker)) continue;
        if (RewriteFromBackup(file + ".bak", file, values)) rewritten.push_back(file);
    }
    return rewritten;
}

void RestoreAdditionalFiles(const std::string& launcherFolder, const std::string& runId) {
    BackupRecord record(launcherFolder);
    if (!record.Load()) {
        WriteLog(kTraceFile, "%s cannot be read; no additional file is put back", record.Path().c_str());
        return;
    }
    PutBackListedCopies(record, launcherFolder, [&](const BackupEntry& entry) { return entry.runId == runId; });
    record.Save();
}
