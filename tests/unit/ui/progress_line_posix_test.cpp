// The progress line on standard error: rewritten in place on a terminal, plain lines elsewhere.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "platform/progress_line.h"

namespace {

// Points standard error at fd for the life of the object and collects what was written.
class StderrCapture {
public:
    explicit StderrCapture(int writeEnd) : saved_(dup(STDERR_FILENO)) {
        fflush(stderr);
        dup2(writeEnd, STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    void Restore() {
        if (saved_ < 0) return;
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_;
};

std::string ReadAvailable(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
}

void WriteSequence() {
    for (int percent : {0, 5, 70, 70, 80}) platform::ShowProgressLine("Site starting", percent);
    platform::EndProgressLine();
    platform::EndProgressLine();  // nothing left open: no empty line
    for (int percent : {0, 50, 100}) platform::ShowProgressLine("Stopping Site", percent);
}

TEST(ProgressLine, OnATerminalTheLineIsRewrittenInPlaceAndEnded) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        StderrCapture capture(slave);
        WriteSequence();
    }
    close(slave);
    // The terminal turns each line end into "\r\n".
    EXPECT_EQ(ReadAvailable(master),
              "\rSite starting:   0%\x1b[K\rSite starting:   5%\x1b[K\rSite starting:  70%\x1b[K"
              "\rSite starting:  80%\x1b[K\r\n"
              "\rStopping Site:   0%\x1b[K\rStopping Site:  50%\x1b[K\rStopping Site: 100%\x1b[K\r\n");
    close(master);
}

TEST(ProgressLine, WithoutATerminalEachValueIsAPlainLine) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        StderrCapture capture(ends[1]);
        WriteSequence();
    }
    close(ends[1]);
    EXPECT_EQ(ReadAvailable(ends[0]),
              "Site starting: 0%\nSite starting: 5%\nSite starting: 70%\nSite starting: 80%\n"
              "Stopping Site: 0%\nStopping Site: 50%\nStopping Site: 100%\n");
    close(ends[0]);
}

}  // namespace
#endif
