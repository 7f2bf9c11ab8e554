#include "config/server_environment.h"

#include "config/medium_path.h"
#include "support/folders.h"
#include "platform/environment.h"

namespace {

const char kServerSoftware[] = "Kalvoro 1.8.1";

std::string OrDefault(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }

}  // namespace

std::string EditionCode(const CSettings& settings, const std::string& baseFolder) {
    std::string edition = "PS";
    if (PathExists(ResolveOnMedium(baseFolder, settings.PathToMySqlBin))) edition += 'M';
    if (PathExists(ResolveOnMedium(baseFolder, "server\\perl2"))) edition += 'P';
    return edition;
}

std::string ServerSearchPath(const std::string& baseFolder, const std::string& previousPath) {
    const char separator = platform::SearchPathSeparator();
    const std::string entries[] = {
        ResolveOnMedium(baseFolder, "server\\Perl2\\Apache\\"),
        ResolveOnMedium(baseFolder, "server\\Perl2\\bin\\"),
        "",  // Windows skips an empty entry; the list has always carried one here
        ResolveOnMedium(baseFolder, "server\\php\\"),
    };
    // A POSIX search path reads an empty entry as the current folder, which would let programs
    // be found in whatever folder a child runs in; there the empty entries are left out.
    const bool keepEmpty = separator == ';';
    std::string path;
    for (const std::string& entry : entries) {
        if (entry.empty() && !keepEmpty) continue;
        path += entry;
        path += separator;
    }
    if (previousPath.empty() && !keepEmpty) path.pop_back();
    return path + previousPath;
}

EnvironmentVariables ServerEnvironmentVariables(const CSettings& settings, const ServerEnvironmentInputs& inputs,
                                                const std::string& previousPath) {
    const std::string& base = inputs.launcherFolder;
    const std::string phpFolder =
        settings.StartLocal != 0 ? ResolveOnMedium(base, "\\server\\php") : inputs.tempFolder;
    const std::string webPort = std::to_string(inputs.webPort);
    return {
        {"KVR_EDITION", EditionCode(settings, base)},
        {"PHPRC", phpFolder},
        // Set, and empty: PHP then reads no scan folder, so a machine's own PHP packages (Debian's
        // /etc/php/*/apache2/conf.d) load no extension from outside the medium into its PHP.
        {"PHP_INI_SCAN_DIR", ""},
        {"KVR_SERVER_SOFTWARE", kServerSoftware},
        {"KVR_SERVER_APPROOT", base},
        {"KVR_SERVER_DOCROOT", ResolveOnMedium(base, OrDefault(settings.DefaultRoot, "htdocs"))},
        {"KVR_DB_PATH", inputs.databaseFolder},
        {"KVR_TEMP_FOLDER", inputs.tempFolder},
        {"KVR_APACHE_PORT", webPort},
        {"KVR_BASE_URL", "http://" + inputs.siteHost + ":" + webPort},
        {"KVR_MYSQL_PORT", std::to_string(inputs.databasePort)},
        {"PATH", ServerSearchPath(base, previousPath)},
    };
}

bool ApplyServerEnvironment(const CSettings& settings, const ServerEnvironmentInputs& inputs) {
    const std::string previousPath = platform::GetEnvironmentValue("PATH").value_or("");
    bool allSet = true;
    for (const auto& [name, value] : ServerEnvironmentVariables(settings, inputs, previousPath))
        allSet = platform::SetEnvironmentValue(name, value) && allSet;
    return allSet;
}
