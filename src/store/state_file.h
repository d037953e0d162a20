// The one settings file of the room browser, by default
// $XDG_CONFIG_HOME/kivo-live/settings.json (~/.config/kivo-live/...).
//
// Written atomically: the new content goes to a temporary file in the same
// folder, is flushed to disk and renamed over the old one, so a crash or a
// full disk leaves the old file or the new one, never a part. Programs
// sharing the file take turns through a lock file beside it, and each
// writes its changes onto what the file holds then (mergeStates).
#pragma once

#include <filesystem>
#include <string>

#include "store/browser_state.h"
#include "text/outcome.h"

namespace kivo {

// Larger files are not settings this program wrote.
inline constexpr std::uintmax_t maxStateFileBytes = 8u << 20;

// The settings file's place under the XDG config folder; empty when neither
// XDG_CONFIG_HOME (absolute) nor HOME says where that is.
std::filesystem::path defaultStateFilePath();

struct StateLoad {
    BrowserState state;
    // When the file could not be read as settings: where it was moved to
    // (empty when it could not even be moved), and why it was unreadable.
    bool setAside = false;
    std::filesystem::path setAsidePath;
    std::string problem;
};

class StateFile {
  public:
    explicit StateFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // The state the file holds; the empty state when there is no file. A
    // file that cannot be read as settings (not JSON, cut short, too large)
    // is renamed aside with a ".unreadable-N" suffix and reported, so that
    // the next save does not overwrite what the user may want back.
    StateLoad load();
    // Writes mine, merged with what the file holds now; answers the merged
    // state (the base of the next save), or why nothing was written (the
    // file is then as it was).
    Outcome<BrowserState> save(const BrowserState& mine);

  private:
    std::filesystem::path path_;
    // The state as last read or written: what mine's changes are counted from.
    BrowserState base_;
};

}  // namespace kivo
