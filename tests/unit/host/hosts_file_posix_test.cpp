// The hosts file on Linux under real faults: a file-size limit that cuts writes short, a file
// bind-mounted over its name, and the owner and rights the rewritten file must keep.
#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "host/hosts_file.h"
#include "support/temp_folder.h"

namespace {

const char kOriginal[] = "127.0.0.1 localhost\n::1 localhost ip6-localhost\n";

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Writes past `bytes` of any file fail with EFBIG while this lives, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

std::vector<std::string> NamesIn(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Fs())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The writes that cut a rewritten hosts file short under the old truncate-and-write fail here
// before the file is touched.
TEST(HostsFilePosix, WriteCutShortLeavesTheFileWhole) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Fs("temp"));
    const std::string hosts = folder.Write("hosts", kOriginal);
    ASSERT_TRUE(AddHostsEntry("mysite", "10.0.0.5", folder.Path("temp/"), hosts));
    const std::string withBlock = folder.Read("hosts");
    {
        FileSizeLimit limit(10);
        EXPECT_FALSE(RestoreHostsFile("mysite", "10.0.0.5", folder.Path("temp/"), hosts));
    }
    EXPECT_EQ(folder.Read("hosts"), withBlock);
    folder.Write("hosts", kOriginal);
    {
        FileSizeLimit limit(sizeof kOriginal + 5);
        EXPECT_FALSE(AddHostsEntry("mysite", "10.0.0.5", folder.Path("temp/"), hosts));
    }
    EXPECT_EQ(folder.Read("hosts"), kOriginal) << "no part of a block";
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"hosts", "temp"})) << "no new file left behind";
}

TEST(HostsFilePosix, RewrittenFileKeepsOwnerAndRights) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Fs("temp"));
    const std::string hosts = folder.Write("hosts", kOriginal);
    ASSERT_EQ(chmod(hosts.c_str(), 0604), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(hosts.c_str(), 65534, 65534), 0);
    }
    const struct stat before = StatOf(hosts);

    ASSERT_TRUE(AddHostsEntry("mysite", "10.0.0.5", folder.Path("temp/"), hosts));
    const struct stat added = StatOf(hosts);
    EXPECT_NE(added.st_ino, before.st_ino) << "a new file took the old one's place";
    ASSERT_TRUE(RestoreHostsFile("mysite", "10.0.0.5", folder.Path("temp/"), hosts));
    for (const struct stat& after : {added, StatOf(hosts)}) {
        EXPECT_EQ(after.st_mode & 07777, 0604u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
    EXPECT_EQ(folder.Read("hosts"), kOriginal);
}

// A writable hosts file in a folder that takes no new file: written in place, with the copy kept
// meanwhile in the temporary folder. (Root may create files in any folder, so only another
// account meets this case.)
TEST(HostsFilePosix, FolderWithoutRoomForANewFileIsWrittenInPlace) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
    TempFolder folder;
    std::filesystem::create_directories(folder.Fs("temp"));
    const std::string hosts = folder.Write("etc/hosts", kOriginal);
    ASSERT_EQ(chmod(folder.Path("etc").c_str(), 0555), 0);
    const ino_t inode = StatOf(hosts).st_ino;
    EXPECT_TRUE(AddHostsEntry("mysite", "10.0.0.5", folder.Path("temp/"), hosts));
    EXPECT_NE(folder.Read("etc/hosts").find("10.0.0.5\tmysite"), std::string::npos);
    EXPECT_TRUE(RestoreHostsFile("mysite", "10.0.0.5", folder.Path("temp/"), hosts));
    EXPECT_EQ(folder.Read("etc/hosts"), kOriginal);
    EXPECT_EQ(StatOf(hosts).st_ino, inode);
    EXPECT_FALSE(folder.Exists("temp/hosts.tarnel-save"));
    chmod(folder.Path("etc").c_str(), 0755);
}

TEST(HostsFilePosix, LinkInTheHostsFilesPlaceIsNotWrittenThrough) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Fs("temp"));
    const std::string target = folder.Write("elsewhere", kOriginal);
    ASSERT_EQ(symlink(target.c_str(), folder.Path("hosts").c_str()), 0);
    EXPECT_FALSE(AddHostsEntry("mysite", "10.0.0.5", folder.Path("temp/"), folder.Path("hosts")));
    EXPECT_EQ(folder.Read("elsewhere"), kOriginal);
    EXPECT_EQ(std::filesystem::is_symlink(folder.Fs("hosts")), true);
}

// A container's hosts file is a file mounted over the name, which rename cannot replace (EBUSY):
// the file is written in place, and no copy stays behind once that worked. Runs in a child with a
// mount namespace of its own, so the mount never reaches the machine.
TEST(HostsFilePosix, BindMountedFileIsWrittenInPlace) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Fs("etc"));
    std::filesystem::create_directories(folder.Fs("temp"));
    const std::string real = folder.Write("real_hosts", kOriginal);
    const std::string hosts = folder.Write("etc/hosts", "placeholder\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(real.c_str(), hosts.c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        if (!AddHostsEntry("mysite", "10.0.0.5", folder.Path("temp/"), hosts)) _exit(1);
        if (folder.Read("real_hosts").find("10.0.0.5\tmysite") == std::string::npos) _exit(2);
        if (!RestoreHostsFile("mysite", "10.0.0.5", folder.Path("temp/"), hosts)) _exit(3);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for this account";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(folder.Read("real_hosts"), kOriginal);
    EXPECT_EQ(folder.Read("etc/hosts"), "placeholder\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Fs("etc")), {}), 1) << "no copy left";
}

}  // namespace
#endif
