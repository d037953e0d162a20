// Program-wide state of the room browser. Touched by the UI thread only.
#pragma once

#include <memory>

#include "text/text.h"

namespace kivo {

class MovieRelay;
class PlayerWindow;

// The room opened last: its player address and its name. They survive the
// closing of the player window and are released by onProgramExit.
extern Text currentPlayUrl;
extern Text currentRoomTitle;

// The open player window, or null.
PlayerWindow* currentPlayerWindow();
void setCurrentPlayerWindow(PlayerWindow* window);

// The relay the player's movies reach the network through, made and
// started once (with the system's proxy settings) and from then on the one
// every player window uses. Its owner keeps it until the last window is
// gone: ending it waits for its threads, so not while a window needs it,
// and never on a window's close. startFailure() says why it did not start.
std::unique_ptr<MovieRelay> startPlayerRelay();
// The relay startPlayerRelay made, or null (before, or once set to null).
MovieRelay* playerRelay();
void setPlayerRelay(MovieRelay* relay);

// Runs once when the program ends.
void onProgramExit();

}  // namespace kivo
