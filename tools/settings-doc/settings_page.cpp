/*
 * Builds the settings reference page as Markdown. The page opens with a fixed introduction, has
 * one table per section filled from SettingKeys in table order, and ends with fixed sections on
 * per-system files, path macros and placeholders. Each table row joins the key, its type's
 * wording, its default and its meaning, with the default and the meaning escaped for table cells.
 * Each section's keys must be listed together in the table, because a new heading starts whenever
 * an entry's section differs from the one before it.
 */
#include "settings-doc/settings_page.h"

#include <string>

#include "config/settings.h"

namespace {

const char* TypeName(SettingType type) {
    switch (type) {
    case SettingType::Number: return "number";
    case SettingType::Flag: return "flag (0 or 1)";
    case SettingType::Text: return "text";
    case SettingType::Path: return "path";
    case SettingType::Browser: return "browser name";
    case SettingType::Colour: return "colour";
    case SettingType::TextList: return "list";
    case SettingType::Splash: return "picture";
    }
    // This is reached only for a value outside the listed ones, which is then shown as text.
    return "text";
}

std::string KeyCell(const SettingKey& entry) {
    // A count of zero means a single key; a count n means numbered keys, so a key Foo with count 3
    // is shown as `Foo1` ... `Foo3`.
    if (entry.count == 0) return std::string("`") + entry.key + "`";
    return std::string("`") + entry.key + "1` ... `" + entry.key + std::to_string(entry.count) + "`";
}

std::string DefaultCell(const SettingKey& entry) {
    // An empty default would give empty backticks, so it is written out as (empty).
    if (*entry.defaultValue == '\0') return "(empty)";
    return std::string("`") + entry.defaultValue + "`";
}

// A table cell may not hold "|".
std::string Cell(std::string text) {
    // After each replacement the search resumes two places on, past the inserted backslash and the
    // pipe, so no pipe is escaped twice: a|b|c becomes a\|b\|c.
    for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2))
        text.replace(at, 1, "\\|");
    return text;
}

}  // namespace

std::string SettingsReferencePage() {
    std::string page =
        "# Settings reference\n"
        "\n"
        "<!-- Printed by settings-doc from the launcher's table of settings; edit the table, not this page. -->\n"
        "\n"
        "The launcher reads its settings from `vur_config.ini` beside it, or from the file named with\n"
        "`-config <file>`. A missing file, section or key gives the default. Section and key names are\n"
        "read without regard to case. Paths are written with `\\` and are relative to the launcher's\n"
        "folder unless they are absolute; `tarnel -check` shows the keys that differ from their defaults.\n"
        "Sections such as `[http.linux]` hold values for one system only (see below).\n";
    std::string section;
    for (const SettingKey& entry : SettingKeys()) {
        // A heading and a table head are added each time the section changes, so keys of one
        // section that are apart in the table would get two tables.
        if (section != entry.section) {
            section = entry.section;
            page += "\n## [" + section + "]\n\n| Key | Type | Default | Meaning |\n|---|---|---|---|\n";
        }
        // Each row has four cells, in the column order of the table head above.
        page += "| " + KeyCell(entry) + " | " + TypeName(entry.type) + " | " + Cell(DefaultCell(entry)) + " | " +
                Cell(entry.meaning) + " |\n";
    }
    // The closing sections are fixed text that follows the last table.
    page +=
        "\n## One file for Windows and Linux\n"
        "\n"
        "A medium that serves both systems keeps one settings file. A section named after a section and a\n"
        "system, `[<section>.windows]` or `[<section>.linux]`, holds values for that system only: each key\n"
        "it names takes the place of the same key of the plain section there, every other key keeps the\n"
        "plain section's value or its default, and the other system's sections are not read. A file\n"
        "without such sections reads as before. `tarnel -check` names the values taken from the system's\n"
        "section, e.g. `Changed: [http] Port=7453 (from [http.linux], default \"7452\")`.\n"
        "\n"
        "The servers' programs and the templates differ per system (a Linux `httpd.conf` loads `.so`\n"
        "modules, a Windows one `.dll` modules):\n"
        "\n"
        "```ini\n"
        "[Path]\n"
        "PathToApache=server\\Apache\\bin\\Apache.exe\n"
        "PathToHttpdConf=server\\config_tpl\\httpd.conf\n"
        "PathToPhpIni=server\\config_tpl\\php.ini\n"
        "\n"
        "[Path.linux]\n"
        "PathToApache=server/Apache/bin/Apache\n"
        "PathToHttpdConf=server/config_tpl/httpd-linux.conf\n"
        "PathToPhpIni=server/config_tpl/php-linux.ini\n"
        "\n"
        "[http.linux]\n"
        "Port=7453\n"
        "```\n"
        "\n"
        "On Linux a program named with `.exe` is started without it when only that file is there, or when\n"
        "the `.exe` beside it is a Windows program; so `server\\Apache\\bin\\Apache.exe` may serve both\n"
        "systems where the medium carries `Apache.exe` and `Apache` side by side.\n"
        "\n## Path macros\n"
        "\n"
        "In `MirrorFolder` these are replaced (in any letter case) by the machine's folders:\n"
        "\n"
        "| Macro | Folder |\n"
        "|---|---|\n"
        "| `{PF}` | the program files folder |\n"
        "| `{WIN}` | the Windows folder |\n"
        "| `{MD}` | the user's documents folder |\n"
        "| `{TMP}` | the temporary folder, ending in a separator |\n"
        "\n"
        "## Placeholders in settings\n"
        "\n"
        "| Placeholder | Where | Becomes |\n"
        "|---|---|---|\n"
        "| `{local_ip}` | `HostName` | the machine's IPv4 address (removed when there is none) |\n"
        "| `{SERVER_NAME}` | `PortMandantoryErrorMessage`, `ShowShutdownMessage` | `ServerName` |\n"
        "\n"
        "## Placeholders in templates\n"
        "\n"
        "The templates named in `[Path]` and the files of `[AdditionalParsing]` may hold these; each is\n"
        "replaced by its value of the run (in `my.ini` every backslash of a folder is doubled).\n"
        "\n"
        "| Placeholder | Becomes |\n"
        "|---|---|\n"
        "| `%TARNL:PORT%` | the web server's port |\n"
        "| `%TARNL:HOST%` | the host name of the site |\n"
        "| `%TARNL:SRVDIR%` | the launcher's \"server\" folder |\n"
        "| `%TARNL:BASEDIR%` | the launcher's folder |\n"
        "| `%TARNL:RTDIR%` | the run's temporary folder |\n"
        "| `%TARNL:DBDIR%` | the database folder the run uses |\n"
        "| `%TARNL:DOCROOT%` | the document root |\n"
        "| `%TARNL:MYSQLPRT%` | the database server's port |\n"
        "| `%TARNL:MYSQLIP%` | the database server's address (`my.ini` only) |\n";
    return page;
}
