// Program-wide state of the room browser. Touched by the UI thread only.
#pragma once

#include "text/text.h"

namespace kivo {

class PlayerWindow;

// The room opened last: its player address and its name. They survive the
// closing of the player window and are released by onProgramExit.
extern Text currentPlayUrl;
extern Text currentRoomTitle;

// The open player window, or null.
PlayerWindow* currentPlayerWindow();
void setCurrentPlayerWindow(PlayerWindow* window);

// Runs once when the program ends.
void onProgramExit();

}  // namespace kivo
