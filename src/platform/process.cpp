// The part of the process seam that is the same on every system.
#include "platform/process.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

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

}  // namespace platform
