// The matches of one search, as byte offsets into the GBK subject.
#pragma once

#include <vector>

namespace kivo {

struct MatchTable {
    int groups = 0;  // capturing groups per match
    // Per match, for the whole match and then each group: start and end byte
    // offsets; -1 and -1 for a group that took no part.
    std::vector<int> offsets;

    int count() const {
        return static_cast<int>(offsets.size() / (2 * static_cast<size_t>(groups + 1)));
    }
    // match and group are 0-based; group 0 is the whole match.
    int start(int match, int group) const { return offsets[at(match, group)]; }
    int end(int match, int group) const { return offsets[at(match, group) + 1]; }

  private:
    size_t at(int match, int group) const {
        return (static_cast<size_t>(match) * (groups + 1) + group) * 2;
    }
};

}  // namespace kivo
