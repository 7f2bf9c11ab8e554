#pragma once
// The command lines the browser starters run, and the choice of the default browser's starter:
// plain text work, kept apart from the starters so each rule can be read and checked on its own.
#include <functional>
#include <string>

#include "platform/browsers.h"

namespace Browser {

// text with every occurrence of from replaced by to (letter case counts).
std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to);

// The command of a Firefox or Mozilla run, made from the browser's open command ("%1" for the
// address): the site in the profile folder given (no closing separator), joining no browser that
// is open already.
std::string MozillaBrowserCommand(const std::string& openCommand, const std::string& url,
                                  const std::string& profileFolder);

// Internet Explorer's program with "%1" for the address: the registered command, else the first
// iexplore.exe found under the program-files folder, else "iexplore %1".
std::string InternetExplorerProgram(const std::string& registeredCommand, const std::string& programFilesFolder,
                                    const std::function<bool(const std::string&)>& fileExists);

// The whole Internet Explorer command: the program with the address, then " -k " for a KIOSK
// window and " -nomerge " for version 8 (only the version text's first character counts).
std::string InternetExplorerCommand(const std::string& program, const std::string& versionText,
                                    const std::string& browserSize, const std::string& url);

// Which starter opens the machine's default browser.
enum class DefaultBrowserStarter {
    Mozilla,
    Firefox,
    InternetExplorer,
    Direct,  // the browser program the machine names, run on its own
    None,    // the machine names no browser that can be opened
};
DefaultBrowserStarter ChooseDefaultBrowserStarter(const platform::WebPageBrowser& browser,
                                                  bool internetExplorerCanExist);

}  // namespace Browser
