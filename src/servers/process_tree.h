#pragma once
// Which processes form the tree below a process, from rows of (id, parent id, start time).
#include <cstdint>
#include <optional>
#include <vector>

struct ProcessLink {
    std::uint32_t id = 0;
    std::uint32_t parentId = 0;
    // When the process started, on the system's scale (see platform::ProcessStartTime);
    // nullopt when it could not be read.
    std::optional<std::uint64_t> startTime;
};

// The root and every descendant, in the order they are ended: each process after all of its
// descendants, the root last. Root 0 (no process) gives nothing.
//
// A process counts as a child only when it names the parent's id and started no earlier than
// the parent: a process keeps its parent's id after the parent has ended, and the id may since
// have passed to another process, which must not adopt it. A process whose start time (or its
// parent's) is unknown is therefore no child. rootStartTime is the root's start time as its
// holder read it; when the id is listed with another start time it names another process now,
// and nothing is ended. Without rootStartTime the listed row's is used.
std::vector<std::uint32_t> ProcessTreeEndOrder(const std::vector<ProcessLink>& rows,
                                               std::uint32_t root,
                                               std::optional<std::uint64_t> rootStartTime);
