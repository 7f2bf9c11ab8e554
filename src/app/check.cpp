/*
 * Works out, without changing anything, whether a run with the given settings would start, and why
 * not. CheckRun builds one RunChecker whose Check method runs the checks in a fixed order, and
 * each check adds to a single report. Line records a fact, Problem a fact that stops a run, and
 * Exposure a risk that never stops one. The order matters in two places. CheckHostEntry returns
 * the host that CheckPorts probes and CheckExposure judges. CheckPorts stores the web port in
 * webPort_, which CheckBrowser then puts into the site URL. MachineRunCheckInputs gathers this
 * machine's inputs for a real check.
 */
#include "app/check.h"

#include <unzip.h>

#include "app/run/stack_sequences.h"
#include "browser/browser_starter.h"
#include "config/medium_path.h"
#include "config/path_macros.h"
#include "config/settings_file.h"
#include "config/templates.h"
#include "database/archive_zip.h"
#include "database/database_folder.h"
#include "database/encrypted_archive.h"
#include "support/folders.h"
#include "host/hosts_file.h"
#include "platform/filesystem.h"
#include "platform/hosts.h"
#include "platform/local_address.h"
#include "platform/machine_libraries.h"
#include "platform/ownership.h"
#include "platform/process.h"
#include "platform/this_system.h"
#include "servers/mysql_server.h"
#include "servers/program_file.h"
#include "servers/server_bundle.h"
#include "servers/web_server_control.h"
#include "support/socket.h"
#include "support/text_compare.h"

namespace {

class RunChecker {
public:
    RunChecker(const CSettings& settings, const RunCheckInputs& inputs) : settings_(settings), inputs_(inputs) {}

    RunCheckReport Check() {
        CheckSettingsFile();
        CheckPrograms();
        CheckServerBundle();
        CheckTemplates();
        CheckDatabase();
        // The host and the web port found here feed the later checks, so these three calls must
        // stay ahead of CheckBrowser and CheckExposure.
        const std::string host = CheckHostEntry();
        CheckPorts(host);
        CheckBrowser();
        CheckExposure(host);
        return std::move(report_);
    }

private:
    void Line(const std::string& text) { report_.lines.push_back(text); }
    void Exposure(const std::string& text) {
        Line("Exposure: " + text);
        report_.exposures.push_back(text);
    }
    void Problem(const std::string& text) {
        Line(text);
        report_.problems.push_back(text);
    }

    std::string OnMedium(const std::string& path) const { return ResolveOnMedium(inputs_.launcherFolder, path); }

    void CheckSettingsFile() {
        if (!PathExists(inputs_.settingsPath)) {
            Line("Settings file: " + inputs_.settingsPath + " not found, every key has its default");
            return;
        }
        Line("Settings file: " + inputs_.settingsPath);
        CSettingsFile ini(inputs_.settingsPath, inputs_.systemName);
        for (const SettingKey& entry : SettingKeys()) {
            // A count of 0 means one key under its plain name. A count of n means the keys name1
            // to namen, so a key "X" with count 2 is looked up as "X1" and "X2".
            const int count = entry.count == 0 ? 1 : entry.count;
            for (int number = 1; number <= count; ++number) {
                const std::string key = entry.count == 0 ? entry.key : entry.key + std::to_string(number);
                ChangedLine(ini, entry, key);
            }
        }
        // Sections the file holds but no known key belongs to are reported as lines only, so they
        // never stop a run.
        for (const std::string& section : ini.UnknownSections())
            Line("Unknown section [" + section + "]: not read");
    }

    // A key given another value than its default; a key of the system's own section is named
    // with that section even at its default, since it hides the plain section's value.
    void ChangedLine(CSettingsFile& ini, const SettingKey& entry, const std::string& key) {
        // A key absent from the file has Default origin and is skipped. A key from the plain
        // section that equals its default is skipped too. A key taken from the system's section is
        // always listed, e.g. as "Changed: [s] K=v (from [s.linux], default "v")".
        const SettingOrigin origin = ini.Origin(key, entry.section);
        if (origin.kind == SettingOrigin::Kind::Default) return;
        const std::string value = ini.GetString(key, entry.defaultValue, entry.section);
        const bool fromSystem = origin.kind == SettingOrigin::Kind::System;
        if (!fromSystem && value == entry.defaultValue) return;
        Line("Changed: [" + std::string(entry.section) + "] " + key + "=" + value + " (" +
             (fromSystem ? "from [" + origin.section + "], " : std::string()) + "default \"" + entry.defaultValue +
             "\")");
    }

    void CheckPrograms() {
        // Only used in the message. WebServerProgram may settle on another file name, which the
        // message then names as "also looked for".
        const std::string configured = inputs_.launcherFolder + settings_.PathToApache;
        const std::string webServer =
            WebServerProgram(inputs_.launcherFolder, settings_.PathToApache, ProgramFileExists);
        if (const auto file = ProgramFileToStart(webServer))
            Line("Web server program: " + *file);
        else
            Problem("Web server program missing: " + configured + " (also looked for " + webServer + ")");

        if (!settings_.UseMySQL) {
            Line("Database server: not used (UseMySQL=0)");
            return;
        }
        // The program name comes from the inputs, which MachineRunCheckInputs picks from the
        // system version.
        const std::string database = inputs_.launcherFolder + settings_.PathToMySqlBin +
                                     platform::FolderSeparator() + inputs_.databaseProgramName;
        if (const auto file = ProgramFileToStart(database))
            Line("Database server program: " + *file);
        else
            Problem("Database server program missing: " + database);
    }

    // The manifest of the servers bundled for a system, when the medium carries one.
    void CheckServerBundle() {
        const std::optional<ServerBundleManifest> manifest =
            ReadServerBundleManifest(OnMedium(kServerBundleManifest));
        // A medium without a manifest reports nothing here, neither a line nor a problem.
        if (!manifest) return;
        // Files the manifest lists are looked up relative to the launcher folder on the medium.
        const ServerBundleFacts facts{inputs_.systemName, inputs_.cLibraryVersion, inputs_.machineHasLibrary,
                                      [this](const std::string& file) { return PathExists(OnMedium(file)); }};
        for (const ServerBundleFinding& finding : ::CheckServerBundle(*manifest, facts)) {
            if (finding.problem)
                Problem(finding.text);
            else
                Line(finding.text);
        }
    }

    void CheckTemplates() {
        // The path members refer to the settings' own strings, so the table reads the current
        // settings without copying them.
        const struct {
            const char* name;
            const std::string& path;
            const char* fallback;
            bool needed;
        } templates[] = {
            {"httpd.conf", settings_.PathToHttpdConf, "server\\config_tpl\\httpd.conf", true},
            {"php.ini", settings_.PathToPhpIni, "server\\config_tpl\\php.ini", true},
            {"my.ini", settings_.PathToMyIni, "server\\config_tpl\\my.ini", settings_.UseMySQL},
        };
        for (const auto& entry : templates) {
            if (!entry.needed) continue;
            // An empty path in the settings falls back to the template under server\config_tpl. A
            // relative path resolves against the medium.
            const std::string path = OnMedium(entry.path.empty() ? std::string(entry.fallback) : entry.path);
            if (PathExists(path))
                Line(std::string("Template ") + entry.name + ": " + path);
            else
                Problem(std::string("Template ") + entry.name + " missing: " + path);
        }
        // A missing additional file is only a line, never a problem, since a run skips it.
        for (const std::string& file : settings_.AdditionalParsingFiles) {
            if (file.empty()) continue;
            const std::string path = OnMedium(file);
            Line((PathExists(path) ? "Rewritten in place: " : "Rewritten in place, missing and skipped: ") + path);
        }
        const std::string root = DocumentRootFolder(settings_.DefaultRoot, inputs_.launcherFolder);
        if (PathExists(root))
            Line("Document root: " + root);
        else
            Problem("Document root missing: " + root);
    }

    void CheckDatabase() {
        // Paths that ChooseDatabaseFolder builds under the run folder are shown starting with
        // "<run folder>" and the separator.
        const std::string runFolder = "<run folder>" + std::string(1, platform::FolderSeparator());
        const DatabaseFolderChoice choice = ChooseDatabaseFolder(settings_, inputs_.launcherFolder, runFolder);
        switch (choice.mode) {
        case DatabaseMode::Encrypted: CheckArchive(inputs_.launcherFolder + kEncryptedArchiveName); break;
        case DatabaseMode::LocalMirror:
            // An existing mirror is kept unless OverwriteLocalMirror is set. A mirror that does
            // not exist yet is always copied.
            Line("Database: local mirror in " + choice.folder +
                 (PathExists(choice.folder) && !settings_.OverwriteLocalMirror ? ", used as it is"
                                                                                : ", copied from the medium"));
            break;
        case DatabaseMode::Medium:
            // A missing database folder stops a run only when the database server is used.
            if (PathExists(choice.folder))
                Line("Database: on the medium in " + choice.folder);
            else if (settings_.UseMySQL)
                Problem("Database folder missing: " + choice.folder);
            else
                Line("Database: none (" + choice.folder + " does not exist)");
            break;
        }
    }

    void CheckArchive(const std::string& archive) {
        // OpenEncrypted may give null, and then the reader stays empty. Both that and a failing
        // header read are reported as a password that does not open the archive. Only the header
        // is read, nothing is unpacked.
        const std::unique_ptr<ArchiveZip> zip = ArchiveZip::OpenEncrypted(archive, inputs_.archivePassword);
        const UniqueZip reader = zip ? zip->Open() : UniqueZip();
        unz_global_info64 info{};
        if (!reader || unzGetGlobalInfo64(reader.get(), &info) != UNZ_OK) {
            Problem("Database: encrypted archive " + archive + " does not open with this launcher's password");
            return;
        }
        Line("Database: encrypted archive " + archive + " opens, " + std::to_string(info.number_entry) +
             " entries, unpacked into the run folder");
    }

    // The host the run's address uses, after the hosts entry it would write.
    std::string CheckHostEntry() {
        // Without a needed entry the host name itself is what gets probed later.
        if (!NeedsHostsEntry(settings_.HostName, inputs_.localAddress)) {
            Line("Host entry: none needed for " + settings_.HostName);
            return settings_.HostName;
        }
        Line("Host entry: \"" + inputs_.localAddress + " " + settings_.HostName + "\" added to " +
             inputs_.hostsPath + "; where that file cannot be written the run uses " + kHostNameWithoutEntry);
        // The entry names the local address: probing that reaches what the name would.
        return inputs_.localAddress.empty() ? std::string(kHostNameWithoutEntry) : inputs_.localAddress;
    }

    void CheckPorts(const std::string& host) {
        // Only the web port can be mandatory. The database port's choice is reported but not kept.
        webPort_ = CheckPort("Web port", settings_.Port, host, kWebPortCandidates, settings_.PortMandantory);
        if (settings_.UseMySQL) CheckPort("Database port", settings_.MySQLPort, host, kDatabasePortCandidates, false);
    }

    int CheckPort(const std::string& name, int wanted, const std::string& host, std::span<const int> candidates,
                  bool mandatory) {
        // The cases are tried in order, so a mandatory port that is taken is a problem even when
        // another candidate is free. For example, with wanted 80 taken, 8080 free and no mandate,
        // the line reads "80 taken, 8080 used instead" and 8080 is returned. A result of 0 means
        // no candidate was free.
        const int chosen = ChooseFreePort(wanted, host, candidates);
        if (chosen == wanted) {
            Line(name + ": " + std::to_string(wanted) + " free");
        } else if (mandatory) {
            Problem(name + ": " + std::to_string(wanted) + " taken and mandatory: " +
                    settings_.PortMandantoryErrorMessage);
        } else if (chosen == 0) {
            Problem(name + ": " + std::to_string(wanted) + " taken and no other port free");
        } else {
            Line(name + ": " + std::to_string(wanted) + " taken, " + std::to_string(chosen) + " used instead");
        }
        return chosen;
    }

    void CheckBrowser() {
        // webPort_ is the port CheckPorts chose, so it can differ from settings_.Port.
        Line("Site: " + SiteUrl(settings_.HostName, webPort_, settings_.DefaultFile, settings_.UrlParam));
        if (settings_.BrowserType == kBrowserNone) {
            Line("Browser: none, the site is not opened");
            return;
        }
        const std::unique_ptr<Browser::CBrowserStarter> starter =
            Browser::CreateBrowserStarter(settings_.BrowserType, settings_);
        const std::string name = BrowserName(settings_.BrowserType);
        // A missing or unavailable browser is only a line, because the default browser opens
        // instead.
        if (starter && starter->IsAvailable())
            Line("Browser: " + name);
        else
            Line("Browser: " + name + " not found, the system's default browser opens instead");
    }

    static bool IsLoopback(const std::string& host) {
        // Any address starting "127.", ::1 with or without brackets, and localhost in any ASCII
        // case count as loopback. Every other host, the machine's own IPv4 address included,
        // counts as reachable from outside.
        return host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]" || EqualIgnoringAsciiCase(host, "localhost");
    }

    void CheckExposure(const std::string& host) {
        // Exposures never enter problems, so none of them changes RunWouldWork.
        if (settings_.UseMySQL && inputs_.noStoredCredentials)
            Exposure("no database account is stored (NONE): the database's root account has no password, and any "
                     "account on this machine can read and change the site's data while it runs");
        if (!IsLoopback(host)) Exposure("the site answers at " + host + ", which other machines may reach");
        // The database address is derived from MySQLMode and the local address, and it is judged
        // only when the database server is used.
        const std::string databaseAddress = DatabaseAddress(settings_.MySQLMode, inputs_.localAddress);
        if (settings_.UseMySQL && !IsLoopback(databaseAddress))
            Exposure("the database server listens on " + databaseAddress + " (MySQLMode=1), which other machines may reach");
        if (inputs_.privileged)
            Exposure("the launcher runs as root (elevated): the servers and the site's programs run with its rights "
                     "unless they give them up");
    }

    std::string BrowserName(int code) const {
        switch (code) {
        case kBrowserIExplorer: return "IEXPLORER";
        case kBrowserMozilla: return "MOZILLA";
        case kBrowserFirefox: return "FIREFOX";
        // Chromium shows its path only when one is set. EXTERNAL and PORTABLEFIREFOX always append
        // BrowserPath, even when it is empty.
        case kBrowserChromium: return settings_.BrowserPath.empty() ? "CHROMIUM" : "CHROMIUM " + settings_.BrowserPath;
        case kBrowserExternal: return "EXTERNAL " + settings_.BrowserPath;
        case kBrowserPortableFirefox: return "PORTABLEFIREFOX " + settings_.BrowserPath;
        case kBrowserDefault: return "the system's default browser";
        default: return "the system's default browser (unknown BrowserType)";
        }
    }

    const CSettings& settings_;
    const RunCheckInputs& inputs_;
    RunCheckReport report_;
    int webPort_ = 0;
};

}  // namespace

// Problems are already among the lines. They are repeated, indented, after the verdict only when a
// run would not start.
std::string RunCheckReport::Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (RunWouldWork()) return text + "Result: a run would start\n";
    text += "Result: a run would not start:\n";
    for (const std::string& problem : problems) text += "  " + problem + "\n";
    return text;
}

RunCheckReport CheckRun(const CSettings& settings, const RunCheckInputs& inputs) {
    return RunChecker(settings, inputs).Check();
}

RunCheckInputs MachineRunCheckInputs(const std::string& settingsPath) {
    RunCheckInputs inputs;
    inputs.settingsPath = settingsPath;
    inputs.launcherFolder = GetLauncherFolder();
    inputs.localAddress = platform::LocalIpv4Address();
    inputs.hostsPath = platform::SystemHostsFilePath();
    inputs.archivePassword = ArchivePassword();
    const auto version = platform::ReadOsVersion();
    // When the system version cannot be read the name defaults to "mysqld.exe".
    inputs.databaseProgramName = version ? DatabaseServerProgramName(version->platformId, version->major) : "mysqld.exe";
    // NONE is reported when the stored admin credentials carry no password.
    inputs.noStoredCredentials = !AdminCredentials(LoadStoredCredentials()).password.has_value();
    inputs.privileged = platform::RunsPrivileged();
    inputs.systemName = platform::SystemName();
    inputs.cLibraryVersion = platform::CLibraryVersion();
    // Replaces the default that answers false for every library.
    inputs.machineHasLibrary = platform::MachineHasLibrary;
    return inputs;
}
