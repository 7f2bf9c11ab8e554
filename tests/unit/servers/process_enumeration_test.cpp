// Listing and ending real processes: the helper programs stand in for the servers.
#include "servers/process_enumeration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_error.h"
#include "servers/process_info.h"
#include "servers/program_runner.h"
#include "servers/system_version.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "unit/servers/process_test_support.h"

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#endif

namespace {

using namespace tarnel::test;

// Starts a sleeping helper and ends it (with its tree) when the test is over.
class StartedHelper {
public:
    // kReturnAtOnce makes Run return without waiting for the helper to end, so the helper is still
    // running when the test looks for it.
    StartedHelper(const std::string& name, const std::string& arguments) {
        started_ = runner_.Run(HelperProgram(name), arguments, CProgramRunner::kReturnAtOnce,
                               false, CProgramRunner::kFindThroughThread);
    }
    // Ending the tree on destruction means a failed assertion does not leave a sleeper running.
    // The call is made even if Kill already ended it.
    ~StartedHelper() { runner_.KillProcessTree(); }
    bool Started() const { return started_; }
    platform::ProcessId Id() const { return runner_.GetProcessId(); }
    void Kill() { runner_.KillProcessTree(); }

private:
    CProgramRunner runner_;
    bool started_ = false;
};

// Collects ids and names in the order the walk reports them. stopAfter limits how many are taken,
// and SIZE_MAX places no limit.
struct Seen {
    std::vector<std::uint32_t> ids;
    std::vector<std::string> names;
    std::size_t stopAfter = SIZE_MAX;
};

// The return value tells the walk whether to go on. With stopAfter 1, the first record makes the
// size 1, and 1 < 1 is false, so the walk stops after one process. A null name is stored as "".
bool Record(std::uint32_t id, const char* name, void* parameter) {
    auto* seen = static_cast<Seen*>(parameter);
    seen->ids.push_back(id);
    seen->names.push_back(name ? name : "");
    return seen->ids.size() < seen->stopAfter;
}

TEST(EnumerateProcesses, ListsAStartedProgramByNameAndStopsWhenAsked) {
    StartedHelper sleeper("tarnel_sleep_ms", "30000");
    ASSERT_TRUE(sleeper.Started());
    // Waiting until the id is listed keeps the walk below from running before the system shows the
    // new process.
    ASSERT_TRUE(WaitUntil([&] { return IsListed(sleeper.Id()); }, 10000));

    Seen all;
    ASSERT_TRUE(EnumerateProcesses(Record, &all));
    std::string sleeperName;
    // The name is found by the sleeper's id, not by a name match, so the check below sees exactly
    // what the walk reported for it.
    for (std::size_t i = 0; i < all.ids.size(); ++i)
        if (all.ids[i] == sleeper.Id()) sleeperName = all.names[i];
    EXPECT_TRUE(ProcessNameMatches(sleeperName, "tarnel_sleep_ms.exe")) << sleeperName;
    // The reported name must be the bare file name, with no folder part.
    EXPECT_EQ(sleeperName.find_first_of("\\/"), std::string::npos) << "no folders: " << sleeperName;

    Seen first;
    first.stopAfter = 1;
    // Ending the walk from the callback still counts as a successful walk.
    EXPECT_TRUE(EnumerateProcesses(Record, &first)) << "stopped early is still a walk";
    EXPECT_EQ(first.ids.size(), 1u);
}

// Reports a failed listing with system error 5. EnumerateProcesses must pass exactly that number
// on as the last system error.
platform::ProcessList FailedList(const platform::ProcessListRequest&) {
    platform::ProcessList list;
    list.error = platform::ProcessListError::ListFailed;
    list.systemError = 5;
    return list;
}

// An empty list with no error set. Here the expected last error is the no-more-entries code, not
// zero.
platform::ProcessList EmptyList(const platform::ProcessListRequest&) { return {}; }

TEST(EnumerateProcesses, FailsWithTheSystemsLastErrorSet) {
    struct Case {
        const char* name;
        ProcessLister lister;
        int error;
    };
    const Case cases[] = {
        {"list failed", FailedList, 5},
        {"empty list", EmptyList, platform::NoMoreEntriesError()},
    };
    for (const Case& c : cases) {
        Seen seen;
        // Clearing the last error first proves that the value checked below was set by
        // EnumerateProcesses and not left over from earlier calls.
        platform::SetLastSystemError(0);
        EXPECT_FALSE(EnumerateProcesses(Record, &seen, c.lister)) << c.name;
        EXPECT_EQ(platform::LastSystemError(), c.error) << c.name;
        // In both cases the callback must never be called.
        EXPECT_TRUE(seen.ids.empty()) << c.name;
    }
}

TEST(ProcessInfo, FindsAProcessByIdWithNameAndFullPath) {
    StartedHelper sleeper("tarnel_sleep_ms", "30000");
    ASSERT_TRUE(sleeper.Started());
    ASSERT_TRUE(WaitUntil([&] { return IsListed(sleeper.Id()); }, 10000));

    CProcessInfo info;
    ASSERT_TRUE(info.Init(false));
    std::string name;
    std::string path;
    // Under wine a just-started program may not show its modules at once.
    ASSERT_TRUE(WaitUntil([&] { return info.FindProcessById(name, path, sleeper.Id()) &&
                                       !name.empty(); }, 10000));
    EXPECT_TRUE(ProcessNameMatches(name, "tarnel_sleep_ms.exe")) << name;
    EXPECT_NE(path.find("tarnel_sleep_ms"), std::string::npos) << path;

    // The outputs are filled first, which shows that a failed lookup empties them rather than
    // leaving the old text.
    name = "left over";
    path = "left over";
    EXPECT_FALSE(info.FindProcessById(name, path, kNeverUsedId));
    EXPECT_EQ(name, "");
    EXPECT_EQ(path, "");
}

TEST(ProcessInfo, WalksProcessesAndTheirModules) {
    CProcessInfo info;
    ASSERT_TRUE(info.Init(true));
    // Refresh takes the list that GetCount and NextProcess then read, so the number of processes
    // walked must equal the count.
    ASSERT_TRUE(info.Refresh());
    const std::size_t count = info.GetCount();
    EXPECT_GT(count, 0u);
    std::size_t walked = 0;
    std::size_t modules = 0;
    bool more = true;
    while (more) {
        std::string name;
        std::string path;
        std::uint32_t id = 0;
        // NextProcess sets more to false at the last process; a false return ends the loop at
        // once.
        if (!info.NextProcess(name, path, id, more)) break;
        ++walked;
        std::uintptr_t base = 0;
        bool moreModules = true;
        while (moreModules && info.NextModule(name, path, base, moreModules)) ++modules;
    }
    EXPECT_EQ(walked, count);
    EXPECT_GT(modules, 0u) << "the test program's own libraries at least";
}

TEST(SystemVersion, ReportsAPlatform) {
    const std::uint32_t platformId = CSystemVersion::GetPlatformId();
    // Only platform ids 1 and 2 are accepted.
    EXPECT_TRUE(platformId == 1 || platformId == 2) << platformId;
    CSystemVersion version;
    const int code = version.GetOsCode();
    // Repeated calls must give the same code.
    EXPECT_EQ(code, version.GetOsCode());
    // Where process names carry no ".exe", the platform must be 2 with code 0.
    if (!platform::ProcessNamesCarryExeExtension()) {
        EXPECT_EQ(platformId, 2u) << "Linux reports a current NT system";
        EXPECT_EQ(code, 0);
    }
}

TEST(TerminateProcessByName, RefusesEmptyAndOverlongNames) {
    // The length limit sits between 260 and 261 characters. 261 is refused as invalid, while 260
    // is accepted and simply finds nothing.
    EXPECT_EQ(TerminateProcessByName(""), kNameInvalid);
    EXPECT_EQ(TerminateProcessByName(std::string(261, 'a')), kNameInvalid);
    EXPECT_EQ(TerminateProcessByName(std::string(260, 'a')), kNoProcessFound);
    EXPECT_EQ(TerminateProcessByName("tarnel_no_such_process_x9.exe"), kNoProcessFound);
}

// The only test that starts this helper: ending by name must not meet another test's copy.
TEST(TerminateProcessByName, EndsOnlyTheFirstProcessOfThatName) {
    // A name that no other test starts, so ending by name can only meet the two copies started
    // here.
    const std::string name = "tarnel_unique_sleeper_7q";
    StartedHelper first(name, "60");
    StartedHelper second(name, "60");
    ASSERT_TRUE(first.Started() && second.Started());
    // Both ids must be listed before the names are checked; the names are then awaited separately.
    ASSERT_TRUE(WaitUntil([&] { return IsListed(first.Id()) && IsListed(second.Id()); }, 10000));
    // Under wine a just-started program shows its name a little later.
    ASSERT_TRUE(WaitUntil([&] {
        int named = 0;
        for (const auto& row : platform::ListProcesses({platform::ProcessInterface::Psapi}).rows)
            if (ProcessNameMatches(row.name, name + ".exe")) ++named;
        return named == 2;
    }, 10000));

    // The copy that comes first in list order is the one TerminateProcessByName must end; the
    // other must survive.
    platform::ProcessId inListOrder = 0;
    for (const auto& row : platform::ListProcesses({platform::ProcessInterface::Psapi}).rows) {
        if (row.id == first.Id() || row.id == second.Id()) {
            inListOrder = row.id;
            break;
        }
    }
    const platform::ProcessId other = inListOrder == first.Id() ? second.Id() : first.Id();

    // One call ends one process: first the earlier listed copy, then, on the second call, the
    // remaining one. A third call finds none.
    EXPECT_EQ(TerminateProcessByName(name + ".exe"), kTerminated);
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(inListOrder); }, 10000));
    EXPECT_TRUE(IsListed(other)) << "a second process of the same name keeps running";

    // Case does not matter.
    EXPECT_EQ(TerminateProcessByName("TARNEL_UNIQUE_SLEEPER_7Q.EXE"), kTerminated);
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(other); }, 10000));
    EXPECT_EQ(TerminateProcessByName(name + ".exe"), kNoProcessFound);
}

TEST(TerminateProcessByName, PassesByAnotherUsersProcessOfThatNameToItsOwn) {
#ifdef _WIN32
    GTEST_SKIP() << "processes that cannot be opened are listed as \"Unknown\" here";
#else
    // Starting programs under other user ids needs root, so without it the test is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "starting processes as other users needs root";
    // Both processes run one copy of the sleeper under a name of its own, so both carry that name.
    // The other user's starts first and comes first in the list. The programs are copied into a
    // folder every account may pass: the build folder may lie where the other accounts cannot.
    TempFolder folder;
    // The folder gets every permission so that the other accounts can enter it and run the copies.
    std::filesystem::permissions(folder.Fs(), std::filesystem::perms::all);
    const auto shared = [&](const std::string& helper, const std::string& name) {
        std::filesystem::copy_file(testing_support::HelperDir() + helper, folder.Fs(name));
        // The copied program stays writable only by its owner, but everyone may read and run it.
        std::filesystem::permissions(folder.Fs(name), std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::group_exec |
                                                          std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_exec);
        return folder.Path(name);
    };
    const std::string name = "tarnel_two_users_4p";
    const std::string sleeper = shared("tarnel_sleep_ms", name);
    const std::string ender = shared("tarnel_end_by_name", "tarnel_end_by_name");
    // setpriv runs the rest of the command line under the given real user and group ids, with no
    // supplementary groups. The two prefixes give the two processes different owners.
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string asDaemon = "setpriv --reuid=1 --regid=1 --clear-groups ";
    const auto start = [](const std::string& commandLine, platform::StartedProcess& process) {
        platform::ProcessStartRequest request;
        request.commandLine = commandLine;
        request.show = platform::WindowShow::Hide;
        int error = 0;
        return platform::StartProcess(request, process, error);
    };
    // True only when the id is listed under the copy's name; an id that is not listed gives false.
    const auto named = [&](platform::ProcessId id) {
        for (const auto& row : platform::ListProcesses({platform::ProcessInterface::Psapi}).rows)
            if (row.id == id) return row.name == name;
        return false;
    };
    platform::StartedProcess others, own, ending;
    // The other user's copy starts and must show its name before the own copy starts, so it is the
    // earlier entry.
    ASSERT_TRUE(start(asNobody + sleeper + " 30000", others));
    ASSERT_TRUE(WaitUntil([&] { return named(others.Id()); }, 10000));
    ASSERT_TRUE(start(asDaemon + sleeper + " 30000", own));
    ASSERT_TRUE(WaitUntil([&] { return named(own.Id()); }, 10000));

    // The ender runs as the same account as the own copy and writes its result into result.txt.
    ASSERT_TRUE(start(asDaemon + ender + " " + name + " " +
                          folder.Path("result.txt"),
                      ending));
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(ending.Id()); }, 10000));
    // The result file holds the kTerminated value as decimal text.
    EXPECT_EQ(folder.Read("result.txt"), std::to_string(kTerminated));
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(own.Id()); }, 10000)) << "its own process ended";
    EXPECT_TRUE(IsListed(others.Id())) << "the other user's process was left alone";
    // These ends are not checked; they only remove what the test left running.
    platform::TerminateProcessById(others.Id(), 1);
    platform::TerminateProcessById(own.Id(), 1);
#endif
}

}  // namespace
