/*
 * Makes a hidden player window ready for a room's site and makes it current, only when none exists
 * yet and the address is http or https.
 */
#include "app/player_warm_up.h"

#include <QUrl>

#include "app/player_window.h"
#include "app/program_state.h"

namespace kivo {

PlayerWindow* preparePlayerWindow(const QUrl& roomAddress) {
    const bool web = roomAddress.scheme() == QLatin1String("http") ||
                     roomAddress.scheme() == QLatin1String("https");
    if (currentPlayerWindow() != nullptr || !web) {
        return nullptr;
    }
    auto* player = new PlayerWindow(roomAddress);
    setCurrentPlayerWindow(player);
    return player;
}

}  // namespace kivo
