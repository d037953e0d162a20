// What the room browser keeps between runs: favourites, the rooms played
// last, and the windows' and list's settings. Plain data, free of any
// toolkit; texts are UTF-8, times are seconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// A room the user starred, kept by its room number (sid, digits as the
// site wrote them) with the address to play it and the name last seen.
struct Favourite {
    std::string sid;
    std::string address;
    std::string name;
    // When a scan last listed it; 0 when none has yet.
    std::int64_t lastSeen = 0;
    bool operator==(const Favourite&) const = default;
};

// One room played, newest first in BrowserState::history; one entry a room.
struct HistoryEntry {
    std::string address;
    std::string name;
    std::int64_t playedAt = 0;
    bool operator==(const HistoryEntry&) const = default;
};

// A window's outer frame on the desktop.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowPlace&) const = default;
};

// How the room list is sorted: by no column (page order), or one column
// ascending or descending.
struct ListSort {
    int column = -1;
    bool descending = false;
    bool operator==(const ListSort&) const = default;
};

struct BrowserSettings {
    std::optional<WindowPlace> roomListWindow;
    std::optional<WindowPlace> playerWindow;
    int volume = 100;  // 0 to 100
    bool muted = false;
    std::string filter;
    bool favouritesOnly = false;
    ListSort sort;
    // Minutes between automatic refreshes; 0 is off.
    int refreshMinutes = 0;
    bool operator==(const BrowserSettings&) const = default;
};

struct BrowserState {
    std::vector<Favourite> favourites;
    std::vector<HistoryEntry> history;
    BrowserSettings settings;
    bool operator==(const BrowserState&) const = default;
};

inline constexpr std::size_t maxHistoryEntries = 50;
// Beyond any real use; bounds what a hand-edited file can make the program hold.
inline constexpr std::size_t maxFavourites = 10000;
// The automatic refresh intervals offered, in minutes (0: off).
inline constexpr int refreshIntervals[] = {0, 1, 2, 5, 10, 30};
bool isRefreshInterval(int minutes);

// The favourite with that room number, or null.
const Favourite* findFavourite(const BrowserState& state, std::string_view sid);
// Stars the room when it is not a favourite (seen at `now`), unstars it when
// it is. Answers whether it is a favourite afterwards; false, and nothing
// changed, for an empty sid or when maxFavourites are kept already.
bool toggleFavourite(BrowserState& state, const Favourite& room, std::int64_t now);
// A room played at `now`: first in the history, its older entry gone, the
// history cut to maxHistoryEntries.
void recordPlay(BrowserState& state, HistoryEntry played);
// A scan listed these rooms (sid, name) at `now`: their favourites take the
// name and the time.
struct ListedRoom {
    std::string sid;
    std::string name;
};
void noteListedRooms(BrowserState& state, const std::vector<ListedRoom>& rooms, std::int64_t now);

// The settings with every value brought into its range (volume 0 to 100, a
// known refresh interval, a window with a size, ...).
BrowserSettings sanitized(BrowserSettings settings);

}  // namespace kivo
