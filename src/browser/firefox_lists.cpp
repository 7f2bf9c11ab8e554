#include "browser/firefox_lists.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace {

// One section of a list: its header line (empty for the lines before the first header) and its
// lines, each without its line end.
struct Section {
    std::string name;
    std::vector<std::string> lines;
};

struct ListText {
    std::vector<Section> sections;
    std::string lineEnd = "\n";
    bool endsWithLineEnd = true;
};

ListText Parse(const std::string& text) {
    ListText list;
    if (text.find("\r\n") != std::string::npos) list.lineEnd = "\r\n";
    list.endsWithLineEnd = text.empty() || text.back() == '\n';
    list.sections.push_back({});
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            list.sections.push_back({line.substr(1, line.size() - 2), {}});
        else
            list.sections.back().lines.push_back(line);
    }
    return list;
}

std::string Format(const ListText& list) {
    std::string text;
    bool first = true;
    auto add = [&](const std::string& line) {
        if (!first) text += list.lineEnd;
        text += line;
        first = false;
    };
    for (const Section& section : list.sections) {
        if (!section.name.empty()) add("[" + section.name + "]");
        for (const auto& line : section.lines) add(line);
    }
    if (list.endsWithLineEnd && !text.empty()) text += list.lineEnd;
    return text;
}

std::optional<std::string> Value(const Section& section, const std::string& key) {
    for (const auto& line : section.lines)
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return std::nullopt;
}

// Sets key to value in the section (in the place it had, else at the end of its entries), or
// takes it out for nullopt.
void SetValue(Section& section, const std::string& key, const std::optional<std::string>& value) {
    auto& lines = section.lines;
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) { return line.compare(0, key.size() + 1, key + "=") == 0; });
    if (at != lines.end()) {
        if (value) *at = key + "=" + *value;
        else lines.erase(at);
        return;
    }
    if (!value) return;
    // Before the blank lines that end the section.
    auto end = lines.end();
    while (end != lines.begin() && (end - 1)->empty()) --end;
    lines.insert(end, key + "=" + *value);
}

bool IsProfile(const Section& section) { return section.name.compare(0, 7, "Profile") == 0 && section.name != "Profile Groups"; }

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsRunProfile(const Section& section, const std::string& profileName) {
    if (!IsProfile(section)) return false;
    return Value(section, "Name") == profileName || EndsWith(Value(section, "Path").value_or(""), "." + profileName);
}

const Section* Find(const ListText& list, const std::string& name) {
    for (const auto& section : list.sections)
        if (section.name == name) return &section;
    return nullptr;
}

// What the user sees of a list: its profiles and every section's default marks, in any order.
std::set<std::vector<std::string>> Summary(const ListText& list) {
    std::set<std::vector<std::string>> summary;
    for (const auto& section : list.sections) {
        if (section.name.empty() || section.name == "General") continue;
        std::vector<std::string> facts{IsProfile(section) ? "Profile" : section.name};
        for (const char* key : {"Name", "Path", "IsRelative", "Default", "Locked"})
            facts.push_back(Value(section, key).value_or("-"));
        summary.insert(facts);
    }
    return summary;
}

// Profile sections numbered from 0 in their order, as Firefox numbers them.
void Renumber(ListText& list) {
    int next = 0;
    for (auto& section : list.sections)
        if (IsProfile(section)) section.name = "Profile" + std::to_string(next++);
}

}  // namespace

std::optional<std::string> FirefoxListWithoutTheRun(const std::optional<std::string>& before,
                                                    const std::optional<std::string>& now,
                                                    const std::string& profileName) {
    if (!now) return before;
    const ListText old = Parse(before.value_or(""));
    ListText list = Parse(*now);

    // The run's profile sections go; their folders are what the run's default marks name.
    std::vector<std::string> runPaths;
    std::vector<Section> kept;
    for (auto& section : list.sections) {
        if (IsRunProfile(section, profileName)) {
            runPaths.push_back(Value(section, "Path").value_or(""));
        } else {
            kept.push_back(std::move(section));
        }
    }
    list.sections = std::move(kept);

    // A section whose default is still the run's profile gets back what it held before the run,
    // or goes when the run made it.
    // The other list ("installs.ini") holds no profile sections: a folder named after the run's
    // profile is the run's there too.
    const auto namesRun = [&](const Section& section) {
        const auto value = Value(section, "Default");
        return value && !IsProfile(section) &&
               (EndsWith(*value, "." + profileName) ||
                std::find(runPaths.begin(), runPaths.end(), *value) != runPaths.end());
    };
    std::vector<Section> restored;
    for (auto& section : list.sections) {
        if (!namesRun(section)) {
            restored.push_back(std::move(section));
        } else if (const Section* was = Find(old, section.name)) {
            restored.push_back(*was);
        }
    }
    list.sections = std::move(restored);
    // A section of default marks that went during the run (Firefox drops an install's marks when
    // another profile runs) comes back as it was.
    for (const auto& was : old.sections)
        if (!was.name.empty() && !IsProfile(was) && was.name != "General" && !Find(list, was.name))
            list.sections.push_back(was);

    // The default marks of the profiles there were go back as they were (Firefox moves the mark
    // when another profile runs), unless the user made a new profile the default meanwhile.
    const auto profileBefore = [&](const Section& section) -> const Section* {
        for (const auto& was : old.sections)
            if (IsProfile(was) && Value(was, "Path") == Value(section, "Path")) return &was;
        return nullptr;
    };
    const bool userChoseNewDefault = std::any_of(list.sections.begin(), list.sections.end(), [&](const Section& s) {
        return IsProfile(s) && !profileBefore(s) && Value(s, "Default") == "1";
    });
    if (!userChoseNewDefault) {
        for (auto& section : list.sections)
            if (const Section* was = IsProfile(section) ? profileBefore(section) : nullptr)
                SetValue(section, "Default", Value(*was, "Default"));
    }
    Renumber(list);

    if (before && Summary(list) == Summary(old)) return before;  // untouched by the user: its own bytes
    const bool holdsAnything = std::any_of(list.sections.begin(), list.sections.end(),
                                           [](const Section& s) { return !s.name.empty() && s.name != "General"; });
    if (!before && !holdsAnything) return std::nullopt;
    return Format(list);
}
