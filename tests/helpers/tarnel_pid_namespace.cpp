// "tarnel_pid_namespace <ready file>" (Linux, root) makes a process-id namespace and a mount
// namespace of their own and starts their first process, id 1 inside. That process mounts the
// namespace's own /proc, writes its id as seen from outside into the ready file, and then only
// reaps: every process orphaned in the namespace is reaped by it, so an id frees as soon as its
// process ends and can be taken again (programs are started inside with nsenter). It is ended
// with this program (a parent-death signal), and with it every process of the namespace; it ends
// by itself after ten minutes. Exit code 3, with the reason on standard error, when the
// namespaces cannot be made; 2 on bad arguments.
#ifdef _WIN32
int main() { return 2; }
#else
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr auto kLifetime = std::chrono::minutes(10);

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    _exit(3);
}

// Id 1 of the namespace: its own /proc, then reaping until the time is up.
[[noreturn]] void FirstProcess(int ready) {
    // Its parent lies outside the namespace (getppid() says 0), so whether that one is still
    // there cannot be asked; it waits in the read below until this one says it is up.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("mount --make-rprivate /");
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) Fail("mount proc");
    const char up = 1;
    if (write(ready, &up, 1) != 1) _exit(3);
    close(ready);
    const auto end = std::chrono::steady_clock::now() + kLifetime;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(-1, nullptr, WNOHANG) > 0) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) Fail("unshare of the process-id and mount namespaces");
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) Fail("pipe");
    const pid_t first = fork();
    if (first < 0) Fail("fork");
    if (first == 0) {
        close(pipeEnds[0]);
        FirstProcess(pipeEnds[1]);
    }
    close(pipeEnds[1]);
    char up = 0;
    if (read(pipeEnds[0], &up, 1) == 1) {
        std::ofstream(argv[1]) << first << "\n";
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}
#endif
