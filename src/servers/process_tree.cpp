#include "servers/process_tree.h"

#include <set>

namespace {

void Collect(const std::vector<ProcessLink>& rows, std::uint32_t id, std::set<std::uint32_t>& seen,
             std::vector<std::uint32_t>& order) {
    if (!seen.insert(id).second) return;
    for (const ProcessLink& row : rows)
        if (row.parentId == id && row.id != id) Collect(rows, row.id, seen, order);
    order.push_back(id);
}

}  // namespace

std::vector<std::uint32_t> ProcessTreeEndOrder(const std::vector<ProcessLink>& rows,
                                               std::uint32_t root) {
    std::vector<std::uint32_t> order;
    if (root == 0) return order;
    std::set<std::uint32_t> seen;
    Collect(rows, root, seen, order);
    return order;
}
