/*
 * Converts BrowserState to and from the settings file's JSON document, and favourites to and from
 * an export file. Every read goes through readField, which assigns only when the key is present
 * with the right JSON type and, for integers, a value that fits, so a bad or missing value leaves
 * the default in place. readFavourites and readHistory drop entries that are not objects, lack a
 * valid key or repeat one. writeState rewrites only the keys it owns inside the existing document,
 * so keys it does not know survive a save.
 */
#include "store/state_json.h"

#include <algorithm>

namespace kivo {
namespace {

using nlohmann::json;

// Leaves out untouched when the key is missing or has the wrong type; a double such as 2.5 is
// never taken for an integer field.
template <class T>
void readField(const json& object, const char* key, T& out) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return;
    }
    if constexpr (std::is_same_v<T, bool>) {
        if (found->is_boolean()) {
            out = found->template get<bool>();
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (found->is_string()) {
            out = found->template get<std::string>();
        }
    } else {
        // Integers only, and only those that fit.
        if (found->is_number_integer()) {
            const auto value = found->template get<std::int64_t>();
            // The range test is done in int64_t: for a uint8_t field, 300 and -1 both fail it, and
            // the field keeps its old value.
            if (value >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                value <= static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                out = static_cast<T>(value);
            }
        }
    }
}

json placeJson(const WindowPlace& place) {
    return {{"x", place.x}, {"y", place.y}, {"width", place.width}, {"height", place.height}};
}

// An absent or non-object key gives nullopt (no saved place); inside the object, each bad or
// missing coordinate keeps WindowPlace's default.
std::optional<WindowPlace> readPlace(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_object()) {
        return std::nullopt;
    }
    WindowPlace place;
    readField(*found, "x", place.x);
    readField(*found, "y", place.y);
    readField(*found, "width", place.width);
    readField(*found, "height", place.height);
    return place;
}

// Shared by writeState and exportFavourites, so both files lay out a favourite the same way, and
// parseFavouritesFile can read either.
json favouritesJson(const std::vector<Favourite>& favourites) {
    json list = json::array();
    for (const Favourite& f : favourites) {
        list.push_back(
            {{"sid", f.sid}, {"address", f.address}, {"name", f.name}, {"lastSeen", f.lastSeen}});
    }
    return list;
}

// From 1 to 20 ASCII digits: "12345" passes; "", "12a" and a 21-digit string fail.
bool isRoomNumber(std::string_view sid) {
    return !sid.empty() && sid.size() <= 20 &&
           std::all_of(sid.begin(), sid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<Favourite> readFavourites(const json& document) {
    std::vector<Favourite> favourites;
    const auto list = document.find("favourites");
    if (list == document.end() || !list->is_array()) {
        return favourites;
    }
    for (const json& entry : *list) {
        // Once maxFavourites entries are kept, every later entry is skipped.
        if (!entry.is_object() || favourites.size() >= maxFavourites) {
            continue;
        }
        Favourite f;
        readField(entry, "sid", f.sid);
        readField(entry, "address", f.address);
        readField(entry, "name", f.name);
        readField(entry, "lastSeen", f.lastSeen);
        // Only kept entries are compared, so the first valid entry with a sid wins and later
        // duplicates are dropped.
        const bool known = std::any_of(favourites.begin(), favourites.end(),
                                       [&f](const Favourite& k) { return k.sid == f.sid; });
        if (isRoomNumber(f.sid) && !known) {
            favourites.push_back(std::move(f));
        }
    }
    return favourites;
}

std::vector<HistoryEntry> readHistory(const json& document) {
    std::vector<HistoryEntry> history;
    const auto list = document.find("history");
    if (list == document.end() || !list->is_array()) {
        return history;
    }
    for (const json& entry : *list) {
        // The cap applies in file order, before the sort, so when the file holds too many plays
        // the first ones in the file are kept, not necessarily the newest.
        if (!entry.is_object() || history.size() >= maxHistoryEntries) {
            continue;
        }
        HistoryEntry e;
        readField(entry, "address", e.address);
        readField(entry, "name", e.name);
        readField(entry, "playedAt", e.playedAt);
        const bool known = std::any_of(history.begin(), history.end(),
                                       [&e](const auto& k) { return k.address == e.address; });
        // An entry with no address has no key to be told apart by, so it is dropped.
        if (!e.address.empty() && !known) {
            history.push_back(std::move(e));
        }
    }
    // Newest first, whatever order the file kept.
    std::stable_sort(history.begin(), history.end(),
                     [](const auto& a, const auto& b) { return a.playedAt > b.playedAt; });
    return history;
}

}  // namespace

void writeState(const BrowserState& state, json& document) {
    if (!document.is_object()) {
        document = json::object();
    }
    // A missing or non-integer version counts as this program's, and a higher one stays: a file at
    // version 2 is still written as 2.
    int version = stateFormatVersion;
    readField(document, "version", version);
    document["version"] = std::max(version, stateFormatVersion);
    // The lists are written whole. Combining them with another program's changes happens in
    // mergeStates, before this call.
    document["favourites"] = favouritesJson(state.favourites);
    json history = json::array();
    for (const HistoryEntry& e : state.history) {
        history.push_back({{"address", e.address}, {"name", e.name}, {"playedAt", e.playedAt}});
    }
    document["history"] = std::move(history);
    const BrowserSettings& s = state.settings;
    // This is a copy of the file's settings object, so settings keys this version does not know
    // are written back unchanged.
    json settings = document.value("settings", json::object());
    if (!settings.is_object()) {
        settings = json::object();
    }
    // Erased first so that a window with no place removes the file's old entry instead of leaving
    // it.
    settings.erase("roomListWindow");
    settings.erase("playerWindow");
    if (s.roomListWindow) {
        settings["roomListWindow"] = placeJson(*s.roomListWindow);
    }
    if (s.playerWindow) {
        settings["playerWindow"] = placeJson(*s.playerWindow);
    }
    settings["volume"] = s.volume;
    settings["muted"] = s.muted;
    settings["filter"] = s.filter;
    settings["favouritesOnly"] = s.favouritesOnly;
    settings["sortColumn"] = s.sort.column;
    settings["sortDescending"] = s.sort.descending;
    settings["refreshMinutes"] = s.refreshMinutes;
    document["settings"] = std::move(settings);
}

Outcome<BrowserState> readState(const json& document) {
    if (!document.is_object()) {
        return Failure{"the settings are not a JSON object"};
    }
    BrowserState state;
    state.favourites = readFavourites(document);
    state.history = readHistory(document);
    const auto found = document.find("settings");
    if (found != document.end() && found->is_object()) {
        const json& s = *found;
        BrowserSettings& out = state.settings;
        out.roomListWindow = readPlace(s, "roomListWindow");
        out.playerWindow = readPlace(s, "playerWindow");
        readField(s, "volume", out.volume);
        readField(s, "muted", out.muted);
        readField(s, "filter", out.filter);
        readField(s, "favouritesOnly", out.favouritesOnly);
        readField(s, "sortColumn", out.sort.column);
        readField(s, "sortDescending", out.sort.descending);
        readField(s, "refreshMinutes", out.refreshMinutes);
        // Only a present settings object is read and brought into range. Otherwise state.settings
        // stays default-constructed.
        out = sanitized(out);
    }
    return state;
}

std::string exportFavourites(const BrowserState& state) {
    const json document = {{"kivo-live-favourites", stateFormatVersion},
                           {"favourites", favouritesJson(state.favourites)}};
    // Indent of two, non-ASCII left as UTF-8, and invalid UTF-8 replaced rather than thrown on.
    // The trailing newline ends the file.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

Outcome<std::vector<Favourite>> parseFavouritesFile(std::string_view text) {
    // With exceptions off, a parse error yields a discarded value instead of throwing.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return Failure{"not a JSON file"};
    }
    // A "favourites" key that is not an array passes this test and yields an empty list, not a
    // failure.
    if (!document.is_object() || !document.contains("favourites")) {
        return Failure{"no favourites in the file"};
    }
    return readFavourites(document);
}

int importFavourites(BrowserState& state, const std::vector<Favourite>& imported) {
    int added = 0;
    for (const Favourite& f : imported) {
        // Sids already kept are skipped, and adding stops once maxFavourites is reached; only the
        // entries actually added are counted.
        if (findFavourite(state, f.sid) == nullptr && state.favourites.size() < maxFavourites) {
            state.favourites.push_back(f);
            ++added;
        }
    }
    return added;
}

}  // namespace kivo
