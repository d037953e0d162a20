// Two programs running at once share one settings file. Each writes its own
// changes onto what the file holds when it writes, so neither loses the
// other's favourites or plays.
#pragma once

#include "store/browser_state.h"

namespace kivo {

// theirs (the file now) with the changes mine made since base (the state as
// last read or written): favourites and plays added, changed or removed
// here are added, changed or removed there; everything else of theirs stays.
// The settings are mine: the program writing last is the one left as the
// user left it.
BrowserState mergeStates(const BrowserState& base, const BrowserState& mine,
                         const BrowserState& theirs);

}  // namespace kivo
