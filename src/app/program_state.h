// What the program keeps while it runs about the room that plays. One
// object, owned by the player controller (player_controller.h); touched by
// the UI thread only.
#pragma once

#include <memory>

#include "text/text.h"

namespace kivo {

class MovieRelay;

struct ProgramState {
    // The room opened last: its player address and its name. They survive
    // the closing of the player window and are released by onProgramExit.
    Text currentPlayUrl;
    Text currentRoomTitle;
    // The relay the player's movies reach the network through, or null
    // (movies from the network then do not play, and the player says so).
    MovieRelay* relay = nullptr;

    // Runs once when the program ends.
    void onProgramExit();
};

// The relay the program's players use, made and started (with the system's
// proxy settings). Its owner keeps it until the last window is gone: ending
// it waits for its threads, so not while a window needs it, and never on a
// window's close. startFailure() says why it did not start.
std::unique_ptr<MovieRelay> startPlayerRelay();

}  // namespace kivo
