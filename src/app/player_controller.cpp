/*
 * Keeps the single player window and the ProgramState describing the room that plays. play records
 * the room in the state, then points an existing window at it or opens one; prepare opens a window
 * early for a web address. open wires the window's closing, sound and favourite signals back to
 * the BrowserStore, whose settings also give the window its sound and place at creation.
 */
#include "app/player_controller.h"

#include <QUrl>

#include "app/browser_store.h"
#include "app/player_window.h"
#include "app/room_list_model.h"
#include "app/window_placement.h"
#include "text/codepage.h"

namespace kivo {

PlayerController::PlayerController(MovieRelay* relay, BrowserStore* store, QObject* parent)
    : QObject(parent), store_(store) {
    state_.relay = relay;
}

PlayerController::~PlayerController() {
    // If the window was already destroyed, the QPointer is null and this deletes nothing.
    delete player_.data();
}

PlayerWindow* PlayerController::playerWindow() const {
    return player_.data();
}

void PlayerController::play(const Text& address, const Text& title) {
    state_.currentPlayUrl = address;
    state_.currentRoomTitle = title;
    if (PlayerWindow* player = player_.data()) {
        // The room is written to state_ before the window is asked to play it.
        player->playCurrentRoom();
        player->show();  // a player got ready in the background shows now
        return;
    }
    // An empty address means a window opened to play, not prepared for a site.
    open(QUrl())->show();
}

PlayerWindow* PlayerController::prepare(const QUrl& roomAddress) {
    const bool web = roomAddress.scheme() == QLatin1String("http") ||
                     roomAddress.scheme() == QLatin1String("https");
    // At most one window: once one exists, prepared or playing, this does nothing.
    if (player_ || !web) {
        return nullptr;
    }
    return open(roomAddress);
}

PlayerWindow* PlayerController::open(const QUrl& prepareFor) {
    auto* player = new PlayerWindow(state_, prepareFor);
    // Set before anything else so playerWindow() reports the new window at once.
    player_ = player;
    restoreSettings(*player);
    connect(player, &PlayerWindow::closing, this, [this, player] { keepSettings(*player); });
    connect(player, &PlayerWindow::soundChanged, this, [this, player] { keepSettings(*player); });
    connect(player, &PlayerWindow::favouriteToggled, this, [this] {
        // An empty address means no room has been played yet, so nothing is starred; address and
        // name go to the store converted from GBK to UTF-8.
        const RoomRow room{{}, state_.currentRoomTitle, state_.currentPlayUrl};
        if (store_ != nullptr && !room.address.empty()) {
            store_->toggleFavourite(
                {std::string(roomNumber(room)), gbkToUtf8(room.address), gbkToUtf8(room.name), 0});
        }
    });
    return player;
}

void PlayerController::restoreSettings(PlayerWindow& player) {
    if (store_ == nullptr) {
        return;
    }
    const BrowserSettings& settings = store_->settings();
    player.setSound(settings.volume, settings.muted);
    restorePlace(player, settings.playerWindow, /*withSize=*/true);
}

void PlayerController::keepSettings(const PlayerWindow& player) {
    if (store_ == nullptr) {
        return;
    }
    BrowserSettings& settings = store_->settings();
    settings.volume = player.volume();
    settings.muted = player.muted();
    // Full screen or maximised is not where the user put the window.
    if (player.isVisible() && player.windowState() == Qt::WindowNoState) {
        settings.playerWindow = placeOf(player);
    }
}

}  // namespace kivo
