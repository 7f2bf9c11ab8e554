/*
 * Appends formatted trace lines to the file named by kTraceVariable, or drops them when that
 * variable is unset or empty. One lazily created TraceTarget holds the lock and the path. WriteLog
 * loads the setting at its first call, and ReloadTraceSetting reloads it under the same lock.
 */
#include "support/trace.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/thread_priority.h"

namespace {

struct TraceTarget {
    std::mutex lock;
    bool loaded = false;
    std::optional<std::filesystem::path> file;
};

TraceTarget& Target() {
    static TraceTarget target;
    return target;
}

void Load(TraceTarget& target) {
    const std::optional<std::string> value = platform::GetEnvironmentValue(kTraceVariable);
    // Cleared first, so a reload that finds the variable unset or empty turns the trace off.
    target.file.reset();
    if (value && !value->empty()) {
        // Text is UTF-8 inside the program; the path type converts for the system.
        const std::u8string utf8(value->begin(), value->end());
        target.file = std::filesystem::path(utf8);
    }
    target.loaded = true;
}

std::string Format(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // Measures on a copy, since vsnprintf consumes a va_list; zero or a negative result (an
    // encoding error) yields an empty line.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    // One byte more for the terminator vsnprintf writes, dropped again by the resize below.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// "2026-01-31 13:05:09.042Z"
std::string TimeStamp() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> time(now - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()),
                  int(time.subseconds().count()));
    return text;
}

}  // namespace

void WriteLog(const char* /*file*/, const char* format, ...) {
    TraceTarget& target = Target();
    // Held through the write too, so lines from several threads never interleave in the file.
    std::lock_guard<std::mutex> guard(target.lock);
    if (!target.loaded) Load(target);
    if (!target.file || format == nullptr) return;

    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);

    // Opened anew for each line and appended to; a file that cannot be opened loses the line
    // silently.
    std::ofstream out(*target.file, std::ios::binary | std::ios::app);
    if (!out) return;
    out << TimeStamp() << " [" << platform::CurrentSystemThreadId() << "] " << text;
}

void ReloadTraceSetting() {
    TraceTarget& target = Target();
    std::lock_guard<std::mutex> guard(target.lock);
    Load(target);
}
