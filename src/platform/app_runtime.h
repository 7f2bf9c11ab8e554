#pragma once
// Process-wide libraries the launcher starts once, before anything else.
#include <string>

namespace platform {

// Common controls (progress bars). Linux has none; there it makes the process ignore SIGPIPE,
// so a write to a standard error whose reader has gone fails instead of ending the launcher.
void InitializeCommonControls();

// COM/OLE for the calling thread; false when it cannot be initialised. Always true on Linux.
bool InitializeOle();

// The full command line of this process, as one text. Windows: GetCommandLineW. Linux: the
// arguments from /proc/self/cmdline joined with blanks, each one that holds a blank (or is
// empty) in double quotes, so the launcher's own tokenizer reads them back unchanged.
std::string ProcessCommandLine();

// Characters that start a command-line option: "-" and "/" on Windows. On Linux only "-",
// because every absolute path starts with "/" and "-config /media/stick/x.ini" must work.
const char* CommandLineOptionCharacters();

// Id of the calling process.
unsigned long CurrentProcessId();

}  // namespace platform
