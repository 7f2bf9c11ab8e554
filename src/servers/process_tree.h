#pragma once
// Which processes form the tree below a process, from rows of (id, parent id).
#include <cstdint>
#include <vector>

struct ProcessLink {
    std::uint32_t id = 0;
    std::uint32_t parentId = 0;
};

// The root and every descendant, in the order they are ended: each process after all of its
// descendants, the root last. Root 0 (no process) gives nothing. A row naming itself as its
// parent, or a loop of parents (ids reused), is not followed twice.
std::vector<std::uint32_t> ProcessTreeEndOrder(const std::vector<ProcessLink>& rows,
                                               std::uint32_t root);
