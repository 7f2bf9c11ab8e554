/*
 * Searches and edits a ";"-separated host list as plain text: Entries cuts the list into spans at
 * each ";", Trimmed strips spaces around an entry, and SameHost compares it with a host without
 * regard to ASCII letter case. The three public functions are built from these helpers and work on
 * their strings alone.
 */
#include "platform/proxy_override_list.h"

#include <cctype>
#include <vector>

namespace platform {

namespace {

bool SameHost(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Where each entry begins and ends (its separator excluded).
struct Span {
    std::size_t begin;
    std::size_t end;
};

std::vector<Span> Entries(const std::string& list) {
    std::vector<Span> spans;
    std::size_t begin = 0;
    // The loop runs up to and including list.size(), so the text after the last ";" also gets a
    // span; "a;;b" gives three spans, the middle one empty.
    for (std::size_t at = 0; at <= list.size(); ++at) {
        if (at != list.size() && list[at] != ';') continue;
        spans.push_back({begin, at});
        begin = at + 1;
    }
    return spans;
}

}  // namespace

bool ProxyOverrideListsHost(const std::string& list, const std::string& host) {
    for (const Span& span : Entries(list))
        if (SameHost(Trimmed(list.substr(span.begin, span.end - span.begin)), host)) return true;
    return false;
}

std::string ProxyOverrideWithHost(const std::string& list, const std::string& host) {
    // A list that holds only blanks is replaced by the host rather than appended to.
    if (Trimmed(list).empty()) return host;
    return list + (list.back() == ';' ? "" : ";") + host;
}

std::optional<std::string> ProxyOverrideWithoutHost(const std::string& list, const std::string& host) {
    if (host.empty()) return std::nullopt;
    const std::vector<Span> spans = Entries(list);
    // Walking from the back takes out only the last matching entry.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        if (!SameHost(Trimmed(list.substr(span->begin, span->end - span->begin)), host)) continue;
        // The entry goes with the separator before it, or after it when it is the first.
        std::string without = list;
        // Example: in "a;h;b" the span of h is 2..3, so erasing two characters from 1 removes ";h"
        // and leaves "a;b".
        if (span->begin > 0)
            without.erase(span->begin - 1, span->end - span->begin + 1);
        else
            without.erase(0, std::min(span->end + 1, list.size()));
        return without;
    }
    // When no entry matched, a host joined to the end of the last entry by one blank is cut off;
    // the list must be longer so that something remains.
    const std::string appended = " " + host;
    if (list.size() > appended.size() &&
        SameHost(list.substr(list.size() - appended.size()), appended))
        return list.substr(0, list.size() - appended.size());
    return std::nullopt;
}

}  // namespace platform
