// Workers a web server left when it ended before them keep its process group: recovery ends
// them by group, program, start time and owner.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/run/run_recovery.h"
#include "platform/ownership.h"
#include "platform/process.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace {

struct Member {
    int id = 0;
    int parent = 0;
};

// The live processes of a process group with their parents (read from /proc as the kernel reports it).
std::vector<Member> GroupMembersWithParents(int group) {
    std::vector<Member> members;
    DIR* folder = opendir("/proc");
    while (const dirent* entry = folder ? readdir(folder) : nullptr) {
        const int id = std::atoi(entry->d_name);
        if (id <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        int parent = 0, processGroup = 0;
        if (rest >> state >> parent >> processGroup && processGroup == group && state != 'Z')
            members.push_back({id, parent});
    }
    if (folder) closedir(folder);
    return members;
}

std::vector<int> GroupMembers(int group) {
    std::vector<int> ids;
    for (const auto& member : GroupMembersWithParents(group)) ids.push_back(member.id);
    return ids;
}

TEST(LeftoverWorkers, AreEndedByTheGroupOfTheirEndedServer) {
    platform::ProcessStartRequest request;
    request.commandLine = testing_support::HelperDir() + "tarnel_tree_spawner 3 60 orphans";
    platform::StartedProcess server;
    int error = 0;
    ASSERT_TRUE(platform::StartProcess(request, server, error));
    const int group = static_cast<int>(server.Id());
    // The server and its four orphaned grandchildren, once the middle generation (whose parent is
    // the server) has ended: only then has every grandchild been started, however slowly.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto members = GroupMembersWithParents(group);
            return members.size() == 5 && std::none_of(members.begin(), members.end(),
                                                        [&](const Member& m) { return m.parent == group; });
        },
        5000));
    const RecordedProcess recorded{server.Id(), server.StartTime().value_or(0),
                                   platform::ProcessExecutablePath(server.Id()), platform::ProcessOwner(server.Id())};
    platform::TerminateProcessById(server.Id(), 1);
    ASSERT_TRUE(WaitUntil([&] { return GroupMembers(group).size() == 4; }, 5000));

    const auto facts = SystemProcessFacts();
    const auto actions = MachineRecoveryActions(*facts);
    RecordedProcess otherProgram = recorded;
    otherProgram.executable = "/usr/bin/other";
    actions->EndWebServerLeftovers(otherProgram, "");
    RecordedProcess startedLater = recorded;
    startedLater.startTime += 100000;
    actions->EndWebServerLeftovers(startedLater, "");
    // The workers run as this test's account: a server and workers recorded as another's are not these.
    RecordedProcess anotherAccounts = recorded;
    anotherAccounts.owner = recorded.owner == "65534" ? "65533" : "65534";
    actions->EndWebServerLeftovers(anotherAccounts, anotherAccounts.owner);
    EXPECT_EQ(GroupMembers(group).size(), 4u)
        << "workers of another program, a later start or another account were ended";

    actions->EndWebServerLeftovers(recorded, "");
    EXPECT_TRUE(WaitUntil([&] { return GroupMembers(group).empty(); }, 5000));
}

}  // namespace
#endif
