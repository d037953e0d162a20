// The script-language replacement syntax over the matches of a search.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "regex/match_table.h"
#include "text/text.h"

namespace kivo {

// Named groups of a pattern (GBK name, group number).
using GroupNames = std::vector<std::pair<Text, int>>;

// subject with every match of `matches` replaced by `replacement`, in which
// $$, $&, $`, $', $1..$99 and (when the pattern names groups) $<name> expand
// as String.prototype.replace expands them. A group that took no part
// expands to nothing; a reference to a group that does not exist stays as
// written.
Text expandReplacement(std::string_view subject, const MatchTable& matches,
                       std::string_view replacement, const GroupNames& names);

}  // namespace kivo
