/*
 * Runs the tarnel-pack command line: RunPackTool picks a sub-command by its first argument, and
 * each handler parses the rest with Parse, checks the number of positional words and reports
 * through out or err in sentences prefixed "tarnel-pack:". make and check first get the archive
 * password through ArchivePasswordOf, then hand off to MakeArchive or CheckArchive with a
 * percentage progress line. credentials reads the launcher's stored texts, replaces those given
 * and writes a copy; scramble prints a text's scrambled form. Handlers return 0 on success, 1 on
 * failure and 2 on wrong usage.
 */
#include "pack/pack_tool.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "pack/archive_checker.h"
#include "pack/archive_maker.h"
#include "pack/launcher_credentials.h"
#include "pack/scramble.h"
#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/progress_line.h"
#include "servers/mysql_server.h"

namespace {

constexpr int kDone = 0, kFailed = 1, kWrongUsage = 2;

constexpr char kUsage[] =
    "Usage: tarnel-pack COMMAND ...\n"
    "\n"
    "  make DBDIR OUT.aes [--launcher PATH] [--force] [--known-password]\n"
    "      Packs the database folder DBDIR into the encrypted archive OUT.aes that the launcher\n"
    "      unpacks at start-up (ship it as dbdir.aes beside the launcher). The archive is encrypted\n"
    "      with the password stored in the launcher. A launcher that stores no password (NONE)\n"
    "      has the built-in one, which every copy of the launcher computes: such an archive is\n"
    "      made only with --known-password. An existing OUT.aes is replaced only with --force.\n"
    "      Links inside DBDIR are left out.\n"
    "  check FILE.aes [--launcher PATH]\n"
    "      Tells whether the launcher can open the archive: decrypts it with the launcher's\n"
    "      password, verifies every entry's checksum (nothing is written) and lists the entries.\n"
    "      Exit code 0 only when the archive is usable.\n"
    "  scramble TEXT\n"
    "      Prints TEXT scrambled as the launcher stores credentials. The scrambled text may hold\n"
    "      any byte, so it is printed as hexadecimal digits and as a C string.\n"
    "  credentials LAUNCHER OUT_LAUNCHER [--user USER] [--password PASSWORD] [--force]\n"
    "      Writes a copy of LAUNCHER that stores the given database user and password (NONE: not\n"
    "      set; an option left out keeps what LAUNCHER stores). The password is also the password\n"
    "      of the encrypted archive.\n"
    "  help\n"
    "      Prints this text.\n"
    "\n"
    "PATH defaults to the launcher beside this tool.\n";

// Positional words and --options of one sub-command.
struct CommandLine {
    std::vector<std::string> words;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
};

// arguments[0] is the sub-command and is skipped. Options may come anywhere among the words; a
// value option takes the next argument even if it starts with "--", and a repeated one keeps its
// last value. A word over two characters starting with "--" that neither set knows is an error,
// while "--" alone and single-dash words count as positional.
std::optional<CommandLine> Parse(const std::vector<std::string>& arguments, const std::set<std::string>& valueOptions,
                                 const std::set<std::string>& flagOptions, std::ostream& err) {
    CommandLine line;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (valueOptions.count(word)) {
            if (i + 1 >= arguments.size()) {
                err << "tarnel-pack: " << word << " needs a value.\n";
                return std::nullopt;
            }
            line.values[word] = arguments[++i];
        } else if (flagOptions.count(word)) {
            line.flags.insert(word);
        } else if (word.size() > 2 && word.rfind("--", 0) == 0) {
            err << "tarnel-pack: unknown option " << word << " for " << arguments[0] << ".\n";
            return std::nullopt;
        } else {
            line.words.push_back(word);
        }
    }
    return line;
}

// The count must match exactly; the message picks singular or plural, e.g. check given two words
// prints "takes 1 argument".
bool WordCount(const CommandLine& line, std::size_t count, const std::string& command, std::ostream& err) {
    if (line.words.size() == count) return true;
    err << "tarnel-pack: " << command << " takes " << count << (count == 1 ? " argument" : " arguments")
        << "; see tarnel-pack help.\n";
    return false;
}

std::string LauncherOf(const CommandLine& line) {
    const auto named = line.values.find("--launcher");
    return named != line.values.end() ? named->second : DefaultLauncherPath();
}

// Case-insensitive: each character is uppercased and compared with the literal, so "none" and
// "NoNe" also count; anything not exactly four characters does not.
bool IsNone(const std::string& text) {
    return text.size() == 4 && std::equal(text.begin(), text.end(), "NONE",
                                          [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

// The archive password the launcher will use: its stored password, descrambled. A launcher that
// stores none has the built-in one, which anybody with a copy of the launcher can compute: it is
// refused unless knownPasswordAllowed.
std::optional<std::string> ArchivePasswordOf(const std::string& launcher, std::ostream& err,
                                             bool knownPasswordAllowed = true) {
    std::string error;
    const auto stored = ReadLauncherCredentials(launcher, error);
    if (!stored) {
        err << "tarnel-pack: " << error << "\n";
        return std::nullopt;
    }
    // knownPasswordAllowed defaults to true, so only make without --known-password refuses here;
    // check decrypts with whatever password the launcher uses.
    if (IsNone(stored->password) && !knownPasswordAllowed) {
        err << "tarnel-pack: the launcher " << launcher
            << " stores no password, so the archive would be encrypted with the built-in password that every "
               "copy of the launcher can compute. Give the launcher a password with \"tarnel-pack credentials\", "
               "or pass --known-password to make such an archive all the same.\n";
        return std::nullopt;
    }
    return DescrambleText(stored->password, kCredentialPassPhrase);
}

auto ProgressTo(const std::string& label) {
    // shown starts at -1 so the first call always draws; after that the line is redrawn only when
    // the whole percentage changes, e.g. done 512 of 2048 shows 25 until done reaches 533.
    return [label, shown = -1](std::uint64_t done, std::uint64_t total) mutable {
        // An empty total reads as complete, so nothing divides by zero.
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (percent == shown) return;
        shown = percent;
        platform::ShowProgressLine(label, percent);
    };
}

int Make(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto line = Parse(arguments, {"--launcher"}, {"--force", "--known-password"}, err);
    if (!line || !WordCount(*line, 2, "make", err)) return kWrongUsage;
    // The password is read before anything is packed, so an unreadable launcher or a refused
    // built-in password stops the run early.
    const auto password = ArchivePasswordOf(LauncherOf(*line), err, line->flags.count("--known-password") > 0);
    if (!password) return kFailed;
    // MakeRequest gets a copy of this lambda inside a std::function, so its shown counter is
    // separate from this one's.
    auto progress = ProgressTo("Packing");
    const MakeResult result =
        MakeArchive({line->words[0], line->words[1], *password, line->flags.count("--force") > 0, progress});
    for (const auto& warning : result.warnings) err << "tarnel-pack: warning: " << warning << "\n";
    if (!result.made) {
        err << "tarnel-pack: " << result.error << "\n";
        return kFailed;
    }
    // This local copy never drew anything, so the call always draws 100%, even when there was no
    // file data and the copy inside MakeArchive was never called.
    progress(1, 1);
    out << "Made " << line->words[1] << ": " << result.files << " files and " << result.folders << " folders, "
        << result.bytes << " bytes of data.\n";
    return kDone;
}

const char* ProblemText(CheckedEntry::Problem problem) {
    switch (problem) {
    case CheckedEntry::Problem::Unsafe: return "  (skipped by the launcher: the name leads outside its folder)";
    case CheckedEntry::Problem::Link: return "  (skipped by the launcher: a link)";
    case CheckedEntry::Problem::Damaged: return "  (DAMAGED: its data does not match its checksum)";
    default: return "";
    }
}

int Check(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto line = Parse(arguments, {"--launcher"}, {}, err);
    if (!line || !WordCount(*line, 1, "check", err)) return kWrongUsage;
    const std::string launcher = LauncherOf(*line);
    const std::string& archive = line->words[0];
    // Only a regular file is accepted; anything else fails before the launcher is read.
    if (platform::GetEntryKind(archive) != platform::EntryKind::File) {
        err << "tarnel-pack: " << archive << " is not a file.\n";
        return kFailed;
    }
    const auto password = ArchivePasswordOf(launcher, err);
    if (!password) return kFailed;
    auto progress = ProgressTo("Checking");
    const CheckResult result = CheckArchive(archive, *password, progress);
    // Finishes the progress line at 100% even when the archive did not open, before any message is
    // printed.
    progress(1, 1);
    if (!result.opened) {
        err << "tarnel-pack: The launcher " << launcher << " cannot open " << archive
            << ": it is damaged, cut short, not an archive, or was made for another launcher's password.\n";
        return kFailed;
    }
    // Each entry is listed with its unpacked size, a tab, its name and any problem after it.
    for (const auto& entry : result.entries) out << entry.size << "\t" << entry.name << ProblemText(entry.problem) << "\n";
    using Problem = CheckedEntry::Problem;
    // Skipped entries are only a warning; Usable does not count them.
    if (const auto skipped = result.Count(Problem::Unsafe) + result.Count(Problem::Link))
        err << "tarnel-pack: warning: the launcher skips " << skipped << " of the entries (marked above).\n";
    // Without a top folder there can be no dbdir/mysql/ entry either, so only the first warning is
    // given.
    if (!result.hasTopFolder)
        err << "tarnel-pack: warning: the archive has no top-level \"dbdir/\" folder: the database server would "
               "find no data.\n";
    else if (!result.hasSystemDatabase)
        err << "tarnel-pack: warning: the archive has no \"dbdir/mysql/\" folder: the database server will miss "
               "its system database.\n";
    if (result.incomplete) err << "tarnel-pack: the archive lists more entries than it holds.\n";
    if (const auto damaged = result.Count(Problem::Damaged))
        err << "tarnel-pack: " << damaged << " of the entries are damaged.\n";
    // Usable alone decides the exit code; the warnings above do not.
    if (!result.Usable()) {
        err << "tarnel-pack: The launcher " << launcher << " cannot use " << archive << ".\n";
        return kFailed;
    }
    out << "The launcher " << launcher << " can open " << archive << ": " << result.entries.size()
        << " entries, all intact.\n";
    return kDone;
}

int Scramble(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // Checked by count alone, not through Parse, so a text such as "--force" is scrambled as it
    // stands.
    if (arguments.size() != 2) {
        err << "tarnel-pack: scramble takes 1 argument; see tarnel-pack help.\n";
        return kWrongUsage;
    }
    const std::string scrambled = ScrambleText(arguments[1], kCredentialPassPhrase);
    // The scrambled bytes may take any value, hence both a hexadecimal and an escaped C-string
    // form.
    out << "hex: " << HexText(scrambled) << "\n";
    out << "C string: \"" << EscapedText(scrambled) << "\"\n";
    return kDone;
}

// What to store for one option: NONE as it is, anything else scrambled.
std::optional<std::string> StoredText(const std::string& clear, const std::string& what, std::ostream& err) {
    // A NONE given in any case is stored as exactly "NONE", meaning not set.
    if (IsNone(clear)) return std::string("NONE");
    std::string scrambled = ScrambleText(clear, kCredentialPassPhrase);
    // A clear text whose scrambled form reads as NONE in any case would look unset to the
    // launcher, so it is refused.
    if (IsNone(scrambled)) {
        err << "tarnel-pack: the " << what << " scrambles to NONE, which the launcher reads as not set; choose another.\n";
        return std::nullopt;
    }
    return scrambled;
}

int Credentials(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto line = Parse(arguments, {"--user", "--password"}, {"--force"}, err);
    if (!line || !WordCount(*line, 2, "credentials", err)) return kWrongUsage;
    const std::string& launcher = line->words[0];
    const std::string& copy = line->words[1];
    std::string error;
    // Starting from the stored texts makes an option left out keep what the launcher holds.
    auto texts = ReadLauncherCredentials(launcher, error);
    if (!texts) {
        err << "tarnel-pack: " << error << "\n";
        return kFailed;
    }
    // Each tuple holds the option, a pointer into texts to overwrite and a word for messages; a
    // refused text stops the run before anything is written.
    for (const auto& [option, target, what] : {std::tuple{"--user", &texts->user, "user name"},
                                               std::tuple{"--password", &texts->password, "password"}}) {
        const auto given = line->values.find(option);
        if (given == line->values.end()) continue;
        const auto stored = StoredText(given->second, what, err);
        if (!stored) return kFailed;
        *target = *stored;
    }
    if (!WriteLauncherCredentials(launcher, copy, *texts, line->flags.count("--force") > 0, error)) {
        err << "tarnel-pack: " << error << "\n";
        return kFailed;
    }
    // Reports only whether each text is set, never the texts themselves.
    out << "Wrote " << copy << ": user " << (IsNone(texts->user) ? "not set" : "set") << ", password "
        << (IsNone(texts->password) ? "not set" : "set") << ".\n";
    return kDone;
}

}  // namespace

// Takes the tool's own folder, separator included, and appends the launcher's name; with no
// separator in the path the result is the bare name.
std::string DefaultLauncherPath() {
    const std::string self = platform::ExecutablePath();
    const auto last = self.find_last_of(platform::FolderSeparator());
    return (last == std::string::npos ? std::string() : self.substr(0, last + 1)) + LauncherFileName();
}

int RunPackTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // No command at all prints the usage to err as wrong usage; asking for help prints it to out
    // and succeeds.
    if (arguments.empty()) {
        err << kUsage;
        return kWrongUsage;
    }
    if (arguments[0] == "help" || arguments[0] == "--help" || arguments[0] == "-h") {
        out << kUsage;
        return kDone;
    }
    const std::string& command = arguments[0];
    if (command == "make") return Make(arguments, out, err);
    if (command == "check") return Check(arguments, out, err);
    if (command == "scramble") return Scramble(arguments, out, err);
    if (command == "credentials") return Credentials(arguments, out, err);
    err << "tarnel-pack: unknown command " << command << "; see tarnel-pack help.\n";
    return kWrongUsage;
}
