// The part of the process seam that is the same on every system.
#include "platform/process.h"

#include <utility>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Release, which gives the held process up, is each back end's own.
StartedProcess::~StartedProcess() { Release(); }

StartedProcess::StartedProcess(StartedProcess&& other) noexcept { *this = std::move(other); }

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept {
    if (this != &other) {
        Release();
        id_ = std::exchange(other.id_, 0);
        mainThreadId_ = std::exchange(other.mainThreadId_, 0);
        startTime_ = std::exchange(other.startTime_, std::nullopt);
        process_ = std::exchange(other.process_, nullptr);
        thread_ = std::exchange(other.thread_, nullptr);
    }
    return *this;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    if (commandLine.empty()) return arguments;
    std::size_t at = 0;
    const std::size_t end = commandLine.size();

    // The program: up to the next quote when quoted, else up to the first blank; no escapes.
    std::string program;
    if (commandLine[0] == '"') {
        ++at;
        while (at < end && commandLine[at] != '"') program += commandLine[at++];
        if (at < end) ++at;  // the closing quote
    } else {
        while (at < end && !IsBlank(commandLine[at])) program += commandLine[at++];
    }
    arguments.push_back(program);
    while (at < end && IsBlank(commandLine[at])) ++at;

    std::string current;
    bool inArgument = false;
    int quotes = 0;       // 1 inside a quoted part
    int backslashes = 0;  // backslashes right before the current character
    while (at < end) {
        const char c = commandLine[at];
        if (IsBlank(c) && quotes == 0) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
            backslashes = 0;
            ++at;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            current += c;
            ++backslashes;
            ++at;
            continue;
        }
        if (c != '"') {
            current += c;
            backslashes = 0;
            ++at;
            continue;
        }
        // A quote: the backslashes before it are halved.
        current.resize(current.size() - static_cast<std::size_t>(backslashes / 2));
        if (backslashes % 2 == 0) {
            ++quotes;
        } else {
            current.back() = '"';
        }
        backslashes = 0;
        ++at;
        // Further quotes right after it: every third one of the run is a literal quote.
        while (at < end && commandLine[at] == '"') {
            if (++quotes == 3) {
                current += '"';
                quotes = 0;
            }
            ++at;
        }
        if (quotes == 2) quotes = 0;
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::vector<std::string> SplitCommandLineFindingProgram(
    const std::string& commandLine, const std::function<bool(const std::string&)>& programExists) {
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (arguments.empty() || commandLine[0] == '"' || programExists(arguments[0]))
        return arguments;
    const char* const blanks = " \t";
    std::size_t wordEnd = commandLine.find_first_of(blanks);
    while (wordEnd != std::string::npos) {
        const std::size_t nextWord = commandLine.find_first_not_of(blanks, wordEnd);
        if (nextWord == std::string::npos) break;
        wordEnd = commandLine.find_first_of(blanks, nextWord);
        const std::string program = commandLine.substr(0, wordEnd);
        if (program.find('"') != std::string::npos) break;  // arguments have begun
        if (!programExists(program)) continue;
        std::vector<std::string> found{program};
        if (wordEnd == std::string::npos) return found;
        // The rest split as the arguments after a program.
        const std::vector<std::string> rest = SplitCommandLine("p" + commandLine.substr(wordEnd));
        found.insert(found.end(), rest.begin() + 1, rest.end());
        return found;
    }
    return arguments;
}

}  // namespace platform
