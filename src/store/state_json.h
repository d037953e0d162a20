// The browser state as the JSON document of the settings file, and the
// favourites as the JSON file a user exports and imports.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "store/browser_state.h"
#include "text/outcome.h"

namespace kivo {

// The file's format version written by this program. A file of a newer
// version is read for what this version knows; its other keys are kept.
inline constexpr int stateFormatVersion = 1;

// Writes the state's keys into document, an object, leaving other keys (a
// newer version's) as they are; the version becomes the higher of the two.
void writeState(const BrowserState& state, nlohmann::json& document);
// The state a document holds: fields of the wrong type and entries without
// their key are left out, values are brought into range. Fails only for a
// document that is not a JSON object.
Outcome<BrowserState> readState(const nlohmann::json& document);

// The text of the export file: {"kivo-live-favourites": 1, "favourites": [...]}.
std::string exportFavourites(const BrowserState& state);
// The favourites of an export file (or of a settings file), or why there are none.
Outcome<std::vector<Favourite>> parseFavouritesFile(std::string_view text);
// Adds the imported favourites not kept yet; answers how many were added.
int importFavourites(BrowserState& state, const std::vector<Favourite>& imported);

}  // namespace kivo
