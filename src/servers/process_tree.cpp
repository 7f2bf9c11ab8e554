/*
 * Lists the processes to end below a root: ProcessTreeEndOrder checks that the root's listed start
 * time still matches, then Collect walks the children depth first and appends each process after
 * its descendants.
 */
#include "servers/process_tree.h"

#include <set>

namespace {

bool StartedNoEarlier(const std::optional<std::uint64_t>& child,
                      const std::optional<std::uint64_t>& parent) {
    // Both times must be known, and equal times count as no earlier.
    return child && parent && *child >= *parent;
}

void Collect(const std::vector<ProcessLink>& rows, std::uint32_t id,
             const std::optional<std::uint64_t>& startTime, std::set<std::uint32_t>& seen,
             std::vector<std::uint32_t>& order) {
    // The seen set keeps a cycle or a repeated id from being visited twice.
    if (!seen.insert(id).second) return;
    for (const ProcessLink& row : rows)
        if (row.parentId == id && row.id != id && StartedNoEarlier(row.startTime, startTime))
            Collect(rows, row.id, row.startTime, seen, order);
    // Appending after the recursion gives, for root 10 with child 11 and grandchild 12, the order
    // 12, 11, 10.
    order.push_back(id);
}

}  // namespace

std::vector<std::uint32_t> ProcessTreeEndOrder(const std::vector<ProcessLink>& rows,
                                               std::uint32_t root,
                                               std::optional<std::uint64_t> rootStartTime) {
    std::vector<std::uint32_t> order;
    if (root == 0) return order;
    for (const ProcessLink& row : rows) {
        if (row.id != root) continue;
        if (rootStartTime && row.startTime && *row.startTime != *rootStartTime) return order;
        if (!rootStartTime) rootStartTime = row.startTime;
    }
    std::set<std::uint32_t> seen;
    Collect(rows, root, rootStartTime, seen, order);
    return order;
}
