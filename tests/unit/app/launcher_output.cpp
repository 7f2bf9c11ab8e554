/*
 * Runs the launcher as a child process and collects the text it shows before it ends, plus its
 * exit code. The three-argument form only adds the launcher's path and hands off to the
 * four-argument form. On Windows the message box with the caption is taken and the exit awaited;
 * elsewhere a shell command's standard output is read through a pipe.
 */
#include "unit/app/launcher_output.h"

#include "support/child_process.h"
#include "support/launcher_probe.h"
#include "support/test_paths.h"

#ifndef _WIN32
#include <sys/wait.h>

#include <cstdio>
#endif

namespace {

constexpr int kTimeoutMs = 20000;

#ifndef _WIN32
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    // Each single quote closes the quote, adds an escaped quote and reopens, so it's becomes
    // 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
#endif

}  // namespace

LauncherOutput RunLauncherForInformation(const std::vector<std::string>& arguments, const std::string& caption,
                                         const std::vector<std::string>& extraEnvironment) {
    return RunLauncherForInformation(testing_support::LauncherPath(), arguments, caption, extraEnvironment);
}

LauncherOutput RunLauncherForInformation(const std::string& launcher, const std::vector<std::string>& arguments,
                                         const std::string& caption,
                                         const std::vector<std::string>& extraEnvironment) {
    LauncherOutput output;
#ifdef _WIN32
    ChildProcess program;
    if (!program.Start(launcher, arguments, {}, extraEnvironment)) return output;
    if (auto text = TakeMessageBox(program.Id(), caption, kTimeoutMs)) {
        output.text = *text;
        output.fromMessageBox = true;
    }
    output.exitCode = program.WaitForExit(kTimeoutMs);
#else
    (void)caption;
    // exec makes env replace the shell, and env sets each NAME=value entry before running the
    // launcher, so pclose reports the launcher's own status.
    std::string command = "exec env";
    for (const std::string& entry : extraEnvironment) command += " " + ShellQuoted(entry);
    command += " " + ShellQuoted(launcher);
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    command += " </dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.text.append(buffer, read);
    const int status = pclose(pipe);
    // exitCode stays nullopt when pclose fails or the child did not exit normally, for example on
    // a signal.
    if (status != -1 && WIFEXITED(status)) output.exitCode = WEXITSTATUS(status);
#endif
    return output;
}
