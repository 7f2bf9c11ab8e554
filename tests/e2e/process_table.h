#pragma once
// What /proc says about processes, for tests that follow the launcher's servers by id.
#include <string>
#include <vector>

namespace e2e {

// True while the process exists and has not ended (a zombie waiting to be reaped has ended).
bool IsAlive(int pid);
// The process's name as the system shows it (the executed path's name, cut to 15 characters).
std::string CommandName(int pid);
struct Descendant {
    int pid = 0;
    int parent = 0;
};
// Every process below pid (children, their children, ...), pid itself not included.
std::vector<Descendant> DescendantsOf(int pid);

}  // namespace e2e
