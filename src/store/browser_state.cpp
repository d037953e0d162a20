/*
 * Implements the edits on BrowserState: looking up and toggling favourites by sid, putting a
 * played room first in the history, refreshing favourites from the rooms a scan listed, and
 * bringing loaded settings into range. Favourites and history are vectors that are searched
 * linearly.
 */
#include "store/browser_state.h"

#include <algorithm>
#include <unordered_map>

namespace kivo {

bool isRefreshInterval(int minutes) {
    return std::find(std::begin(refreshIntervals), std::end(refreshIntervals), minutes) !=
           std::end(refreshIntervals);
}

const Favourite* findFavourite(const BrowserState& state, std::string_view sid) {
    const auto found = std::find_if(state.favourites.begin(), state.favourites.end(),
                                    [sid](const Favourite& f) { return f.sid == sid; });
    // Points into the favourites vector, so any later insert or erase there can leave it dangling.
    return found == state.favourites.end() ? nullptr : &*found;
}

bool toggleFavourite(BrowserState& state, const Favourite& room, std::int64_t now) {
    auto& favourites = state.favourites;
    const auto found = std::find_if(favourites.begin(), favourites.end(),
                                    [&room](const Favourite& f) { return f.sid == room.sid; });
    // Removal is checked before the limit, so unstarring works even when maxFavourites are kept.
    if (found != favourites.end()) {
        favourites.erase(found);
        return false;
    }
    if (room.sid.empty() || favourites.size() >= maxFavourites) {
        return false;
    }
    Favourite added = room;
    // lastSeen is set to now, whatever value the passed room carried.
    added.lastSeen = now;
    favourites.push_back(std::move(added));
    return true;
}

void recordPlay(BrowserState& state, HistoryEntry played) {
    auto& history = state.history;
    // Entries match by address, so a room played again moves to the front instead of appearing
    // twice.
    std::erase_if(history,
                  [&played](const HistoryEntry& e) { return e.address == played.address; });
    history.insert(history.begin(), std::move(played));
    // The limit is applied after the insert, so the oldest entry is the one dropped.
    if (history.size() > maxHistoryEntries) {
        history.resize(maxHistoryEntries);
    }
}

void noteListedRooms(BrowserState& state, const std::vector<ListedRoom>& rooms, std::int64_t now) {
    if (state.favourites.empty()) {
        return;
    }
    // The keys view strings inside rooms and are valid only during this call. For a duplicate sid,
    // emplace keeps the first room.
    std::unordered_map<std::string_view, const ListedRoom*> bySid;
    for (const ListedRoom& room : rooms) {
        bySid.emplace(room.sid, &room);
    }
    for (Favourite& favourite : state.favourites) {
        if (const auto found = bySid.find(favourite.sid); found != bySid.end()) {
            favourite.name = found->second->name;
            favourite.lastSeen = now;
        }
    }
}

BrowserSettings sanitized(BrowserSettings settings) {
    settings.volume = std::clamp(settings.volume, 0, 100);
    // An unknown interval turns automatic refresh off rather than picking the nearest one.
    if (!isRefreshInterval(settings.refreshMinutes)) {
        settings.refreshMinutes = 0;
    }
    for (auto* place : {&settings.roomListWindow, &settings.playerWindow}) {
        if (*place && ((*place)->width <= 0 || (*place)->height <= 0 || (*place)->width > 100000 ||
                       (*place)->height > 100000)) {
            place->reset();
        }
    }
    // -1 is page order and 0 to 2 are the columns; any other value resets both column and
    // direction.
    if (settings.sort.column < -1 || settings.sort.column > 2) {
        settings.sort = {};
    }
    // A search text is typed, not pasted books.
    if (settings.filter.size() > 256) {
        settings.filter.clear();
    }
    return settings;
}

}  // namespace kivo
