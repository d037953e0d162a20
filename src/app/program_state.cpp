#include "app/program_state.h"

#include <QPointer>

#include "app/player_window.h"

namespace kivo {

Text currentPlayUrl;
Text currentRoomTitle;

namespace {
// Clears itself when the window is destroyed.
QPointer<PlayerWindow> playerWindow;
}  // namespace

PlayerWindow* currentPlayerWindow() {
    return playerWindow.data();
}

void setCurrentPlayerWindow(PlayerWindow* window) {
    playerWindow = window;
}

void onProgramExit() {
    currentPlayUrl.clear();
    currentPlayUrl.shrink_to_fit();
    currentRoomTitle.clear();
    currentRoomTitle.shrink_to_fit();
}

}  // namespace kivo
