/*
 * Merges a browser state three ways. base is the state as last read or written, mine is the local
 * copy, and theirs is the file's current content. mergeList does the work for favourites, keyed by
 * sid, and for plays, keyed by address. The merged lists are then cut back to their caps.
 */
#include "store/state_merge.h"

#include <algorithm>

namespace kivo {
namespace {

// Applies to theirs what mine changed since base, entries told apart by key.
template <class Entry, class Key>
std::vector<Entry> mergeList(const std::vector<Entry>& base, const std::vector<Entry>& mine,
                             std::vector<Entry> theirs, Key key) {
    auto find = [&key](auto& list, const Entry& like) {
        return std::find_if(list.begin(), list.end(),
                            [&](const Entry& e) { return key(e) == key(like); });
    };
    // Removals: a key in base that mine lacks was deleted here, so it goes from theirs too. For
    // example, base {A,B}, mine {A} and theirs {A,B,C} leave {A,C}.
    for (const Entry& old : base) {
        if (find(mine, old) == mine.end()) {
            if (auto gone = find(theirs, old); gone != theirs.end()) {
                theirs.erase(gone);
            }
        }
    }
    for (const Entry& entry : mine) {
        const auto before = find(base, entry);
        if (before != base.end() && *before == entry) {
            continue;  // unchanged here: theirs stands, removed or not
        }
        // Added or changed here: it replaces theirs' entry of the same key in place, keeping
        // theirs' order, or is appended.
        if (auto same = find(theirs, entry); same != theirs.end()) {
            *same = entry;
        } else {
            theirs.push_back(entry);
        }
    }
    return theirs;
}

}  // namespace

BrowserState mergeStates(const BrowserState& base, const BrowserState& mine,
                         const BrowserState& theirs) {
    BrowserState merged;
    merged.favourites = mergeList(base.favourites, mine.favourites, theirs.favourites,
                                  [](const Favourite& f) -> const std::string& { return f.sid; });
    // Appended entries sit last, so they are the ones cut when the merged list exceeds the cap.
    if (merged.favourites.size() > maxFavourites) {
        merged.favourites.resize(maxFavourites);
    }
    merged.history =
        mergeList(base.history, mine.history, theirs.history,
                  [](const HistoryEntry& e) -> const std::string& { return e.address; });
    // Sorted newest first before the cut, so the oldest plays are dropped.
    std::stable_sort(merged.history.begin(), merged.history.end(),
                     [](const auto& a, const auto& b) { return a.playedAt > b.playedAt; });
    if (merged.history.size() > maxHistoryEntries) {
        merged.history.resize(maxHistoryEntries);
    }
    merged.settings = mine.settings;
    return merged;
}

}  // namespace kivo
