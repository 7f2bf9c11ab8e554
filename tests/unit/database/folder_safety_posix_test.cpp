// Linux folder work: rights of what the launcher creates and copies, pipes that would block a
// copy, and a copy that fails half-way.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "database/database_folder.h"
#include "support/folders.h"
#include "support/temp_folder.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
    ~UmaskScope() { umask(saved_); }

private:
    mode_t saved_;
};

// Runs work on its own thread; when it has not ended after a few seconds, release (which must
// unblock it) is called and the result is false.
bool EndsInTime(const std::function<void()>& work, const std::function<void()>& release) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    release();
    done.wait();
    return false;
}

TEST(FolderRightsPosix, CreatedFoldersAreTheOwnersOnlyWhateverTheUmask) {
    TempFolder folder;
    UmaskScope open(0);
    ASSERT_TRUE(CreateFolderPath(folder.Path("a/b/c"), false));
    for (const char* created : {"a", "a/b", "a/b/c"}) EXPECT_EQ(ModeOf(folder.Path(created)), 0700u) << created;

    folder.Write("src/sub/f.txt", "f");
    ASSERT_TRUE(CopyFolderTree(folder.Path("src"), folder.Path("dst")));
    EXPECT_EQ(ModeOf(folder.Path("dst")), 0700u);
    EXPECT_EQ(ModeOf(folder.Path("dst/sub")), 0700u);
}

// A mirrored file keeps no rights for group or others, is writable by its owner, and is never
// wider than its source.
TEST(FolderRightsPosix, MirroredFilesArePrivateAndNeverWiderThanTheirSource) {
    TempFolder folder;
    UmaskScope open(0);
    struct Case {
        const char* name;
        mode_t source;
        mode_t copy;
    } cases[] = {
        {"public.frm", 0644, 0600}, {"group.frm", 0640, 0600}, {"read_only.frm", 0444, 0600},
        {"own.frm", 0600, 0600},    {"program", 0755, 0700},   {"setuid", 04755, 0700},
    };
    for (const auto& c : cases) {
        folder.Write(std::string("src/") + c.name, c.name);
        ASSERT_EQ(chmod(folder.Path(std::string("src/") + c.name).c_str(), c.source), 0);
    }
    folder.Write("dst/public.frm", "old");
    chmod(folder.Path("dst/public.frm").c_str(), 0666);

    ASSERT_TRUE(CopyFolderTree(folder.Path("src"), folder.Path("dst")));
    for (const auto& c : cases) {
        EXPECT_EQ(ModeOf(folder.Path(std::string("dst/") + c.name)), c.copy) << c.name;
        EXPECT_EQ(folder.Read(std::string("dst/") + c.name), c.name);
    }
}

// A single file copy (a backup of a developer's file and its way back) keeps the source's rights
// and adds only the owner's write right.
TEST(FolderRightsPosix, SingleFileCopyKeepsTheSourcesRights) {
    TempFolder folder;
    UmaskScope open(0);
    struct Case {
        mode_t source;
        mode_t copy;
    } cases[] = {{0644, 0644}, {0640, 0640}, {0444, 0644}, {0600, 0600}, {04755, 0755}};
    for (const auto& c : cases) {
        folder.Write("file", "x");
        chmod(folder.Path("file").c_str(), c.source);
        folder.Write("copy", "old");
        chmod(folder.Path("copy").c_str(), 0666);
        EXPECT_TRUE(platform::CopyFileReplacing(folder.Path("file"), folder.Path("copy")));
        EXPECT_EQ(ModeOf(folder.Path("copy")), c.copy) << std::oct << c.source;
    }
}

// A file written by the launcher (a generated configuration file) is its owner's only; a file it
// rewrites keeps its own rights.
TEST(FolderRightsPosix, FilesOpenedForWritingAreNewlyMadePrivate) {
    TempFolder folder;
    UmaskScope open(0);
    for (const char* mode : {"wb", "ab", "w+"}) {
        const std::string name = std::string("new_") + mode[0] + (mode[1] == '+' ? "plus" : "");
        ASSERT_TRUE(platform::OpenFile(folder.Path(name), mode)) << mode;
        EXPECT_EQ(ModeOf(folder.Path(name)), 0600u) << mode;
    }
    folder.Write("existing", "x");
    chmod(folder.Path("existing").c_str(), 0644);
    {
        auto file = platform::OpenFile(folder.Path("existing"), "wb");
        ASSERT_TRUE(file);
        std::fputs("new", file.get());
    }
    EXPECT_EQ(ModeOf(folder.Path("existing")), 0644u);
    EXPECT_EQ(folder.Read("existing"), "new");
    EXPECT_FALSE(platform::OpenFile(folder.Path("missing"), "rb"));
}

// A pipe where a copy would write is replaced by the file; a pipe as the source is refused. Neither
// may block the copy.
TEST(CopyPosix, PipesNeverBlockACopy) {
    TempFolder folder;
    folder.Write("src/data.frm", "data");
    ASSERT_TRUE(CreateFolderPath(folder.Path("dst"), false));
    ASSERT_EQ(mkfifo(folder.Path("dst/data.frm").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(folder.Path("pipe").c_str(), 0600), 0);
    auto release = [&](const std::string& pipe, int flags) {
        return [pipe, flags] { close(open(pipe.c_str(), flags | O_NONBLOCK)); };
    };

    bool copied = false;
    EXPECT_TRUE(EndsInTime([&] { copied = CopyFolderTree(folder.Path("src"), folder.Path("dst")); },
                           release(folder.Path("dst/data.frm"), O_RDONLY)));
    EXPECT_TRUE(copied);
    EXPECT_EQ(platform::GetEntryKind(folder.Path("dst/data.frm")), platform::EntryKind::File);
    EXPECT_EQ(folder.Read("dst/data.frm"), "data");

    bool pipeCopied = true;
    EXPECT_TRUE(EndsInTime([&] { pipeCopied = platform::CopyFileReplacing(folder.Path("pipe"), folder.Path("out")); },
                           release(folder.Path("pipe"), O_WRONLY)));
    EXPECT_FALSE(pipeCopied);
    EXPECT_FALSE(folder.Exists("out"));
}

// Lets every file write of this process stop at a size, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, savedSignal_);
    }

private:
    rlimit saved_{};
    sighandler_t savedSignal_;
};

TEST(CopyPosix, CopyFailingHalfWayKeepsTheOldFile) {
    TempFolder folder;
    folder.Write("src/big.ibd", std::string(1 << 20, 'n'));
    folder.Write("dst/big.ibd", "old and good");
    {
        FileSizeLimit full(64 << 10);
        EXPECT_FALSE(CopyFolderTree(folder.Path("src"), folder.Path("dst")));
        EXPECT_FALSE(platform::CopyFileReplacing(folder.Path("src/big.ibd"), folder.Path("dst/big.ibd")));
    }
    EXPECT_EQ(folder.Read("dst/big.ibd"), "old and good");
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::ListFolder(folder.Path("dst"), entries));
    ASSERT_EQ(entries.size(), 1u) << "a temporary copy was left behind";
}

// A first mirror cut short (here by a full disk) is not trusted: the next start copies it again,
// even without OverwriteLocalMirror, and then trusts it.
TEST(CopyPosix, FirstMirrorCutShortIsRedoneAtTheNextStart) {
    TempFolder folder;
    folder.Write("medium/server/mysql/data/mysql/user.frm", "system");
    folder.Write("medium/dbdir/site/a_big.ibd", std::string(1 << 20, 'n'));
    folder.Write("medium/dbdir/site/b.frm", "b");
    CSettings settings;
    settings.LocalMirror = true;
    settings.OverwriteLocalMirror = false;
    settings.MirrorFolder = folder.Path("mirror/");
    {
        FileSizeLimit full(64 << 10);
        PrepareLocalMirror(settings, folder.Path("medium/"), settings.MirrorFolder);
    }
    EXPECT_FALSE(folder.Exists("mirror/site/b.frm"));

    PrepareLocalMirror(settings, folder.Path("medium/"), settings.MirrorFolder);
    EXPECT_EQ(folder.Read("mirror/site/a_big.ibd").size(), 1u << 20);
    EXPECT_EQ(folder.Read("mirror/site/b.frm"), "b");

    folder.Write("medium/dbdir/site/b.frm", "b2");
    PrepareLocalMirror(settings, folder.Path("medium/"), settings.MirrorFolder);
    EXPECT_EQ(folder.Read("mirror/site/b.frm"), "b");  // complete: used as it is
}

}  // namespace
#endif
