/*
 * Finds keys of the table by name, and sorts the table's indices by where a file has each key. The
 * results point into the table and copy nothing from it.
 */
#include "cli/KeyTable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

const ServerConfigKey* FindKey(std::string_view name) {
    for (const ServerConfigKey& key : ServerConfigKeys()) {
        if (EqualsIgnoringAsciiCase(name, key.name))
            return &key;
    }
    return nullptr;
}

std::vector<std::size_t> KeysInFileOrder(const ProfileFile& file) {
    const auto& keys = ServerConfigKeys();
    // `names`, `at` and the table share their indices.
    std::array<std::string_view, kServerConfigKeyCount> names;
    for (std::size_t i = 0; i < keys.size(); ++i)
        names[i] = keys[i].name;
    const std::vector<std::optional<std::size_t>> at =
        file.findStringPositions(kServerConfigSection, names);
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Each key found has a line of its own; a missing one sorts after them all.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // With positions 7, none and 3 the order is 2, 0, 1. The stable sort keeps missing keys,
        // which all compare equal, in table order.
        return at[a].value_or(SIZE_MAX) < at[b].value_or(SIZE_MAX);
    });
    return order;
}
