#include "app/program_state.h"

#include <QPointer>

#include "app/player_window.h"
#include "relay/movie_relay.h"

namespace kivo {

Text currentPlayUrl;
Text currentRoomTitle;

namespace {
// Clears itself when the window is destroyed.
QPointer<PlayerWindow> playerWindow;
MovieRelay* relay = nullptr;
}  // namespace

std::unique_ptr<MovieRelay> startPlayerRelay() {
    MovieRelayOptions options;
    options.session.proxyList = Text("http=");  // the system's proxy settings
    auto started = std::make_unique<MovieRelay>(std::move(options));
    started->start();
    relay = started.get();
    return started;
}

MovieRelay* playerRelay() {
    return relay;
}

void setPlayerRelay(MovieRelay* playerRelay) {
    relay = playerRelay;
}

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
