// "tarnel_where_probe [arguments]" appends one line to the file that the environment variable
// TARNEL_WHERE_FILE names: its own executable's full path, a tab, and its current folder (both
// UTF-8), then ends. Copies of it at several places tell which one a command line started and
// in which folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path OwnExecutable() {
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
    return std::filesystem::path(std::wstring(buffer, length));
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

}  // namespace

int main() {
    const char* file = std::getenv("TARNEL_WHERE_FILE");
    if (!file) return 2;
    const std::string name = file;
    std::ofstream out(std::filesystem::path(std::u8string(name.begin(), name.end())),
                      std::ios::binary | std::ios::app);
    out << Utf8(OwnExecutable()) << "\t" << Utf8(std::filesystem::current_path()) << "\n";
    return out ? 0 : 1;
}
