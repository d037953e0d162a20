/*
 * Starts the relay the players share, and frees the current room's texts when the program ends.
 */
#include "app/program_state.h"

#include "relay/movie_relay.h"

namespace kivo {

std::unique_ptr<MovieRelay> startPlayerRelay() {
    MovieRelayOptions options;
    options.session.proxyList = Text("http=");  // the system's proxy settings
    auto started = std::make_unique<MovieRelay>(std::move(options));
    started->start();
    return started;
}

void ProgramState::onProgramExit() {
    currentPlayUrl.clear();
    // shrink_to_fit gives back the storage as well as emptying the text.
    currentPlayUrl.shrink_to_fit();
    currentRoomTitle.clear();
    currentRoomTitle.shrink_to_fit();
}

}  // namespace kivo
