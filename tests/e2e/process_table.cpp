#include "e2e/process_table.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e {
namespace {

// A process may end while its file is read (the read then fails with ESRCH): streaming the
// buffer turns that into a short or empty text instead of an exception.
std::string ReadProcFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<int> ChildrenOf(int pid) {
    std::vector<int> children;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::istringstream ids(ReadProcFile((task.path() / "children").string()));
        for (int child; ids >> child;) children.push_back(child);
    }
    return children;
}

}  // namespace

bool IsAlive(int pid) {
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) S ...": the name may hold blanks and parentheses, the state follows the last ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

std::string CommandName(int pid) {
    std::string name = ReadProcFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

std::vector<Descendant> DescendantsOf(int pid) {
    std::vector<Descendant> all;
    for (const int child : ChildrenOf(pid)) all.push_back({child, pid});
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int parent = all[i].pid;
        for (const int child : ChildrenOf(parent)) all.push_back({child, parent});
    }
    return all;
}

}  // namespace e2e
