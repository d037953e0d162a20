// Gets the player ready before the first room is played, so that it plays
// at once: the player window, hidden, with its view showing a page of the
// first room's site that runs Ruffle (the engine's page process for that
// site, the relay and Ruffle's files are then there).
#pragma once

class QUrl;

namespace kivo {

class PlayerWindow;

// A hidden player window ready for the site of roomAddress, made the
// program's player window; null (and nothing done) when there is a player
// window already or roomAddress is not an http(s) address.
PlayerWindow* preparePlayerWindow(const QUrl& roomAddress);

}  // namespace kivo
