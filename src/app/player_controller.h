// Opens, prepares and points the player window: the one owner of the
// program's state about the room that plays (ProgramState) and of the
// player window. There is never more than one player window.
#pragma once

#include <QObject>
#include <QPointer>

#include "app/program_state.h"

class QUrl;

namespace kivo {

class BrowserStore;
class PlayerWindow;

class PlayerController : public QObject {
    Q_OBJECT

  public:
    // Movies reach the network through relay (null: none plays); the
    // player's place, volume and mute come from and go to store (null: kept
    // by nothing).
    explicit PlayerController(MovieRelay* relay = nullptr, BrowserStore* store = nullptr,
                              QObject* parent = nullptr);
    // Deletes the player window, if any.
    ~PlayerController() override;

    ProgramState& state() { return state_; }
    const ProgramState& state() const { return state_; }
    // The open (or prepared) player window, or null.
    PlayerWindow* playerWindow() const;
    void setRelay(MovieRelay* relay) { state_.relay = relay; }

    // Makes address and title the room that plays; points the open player
    // at it, or opens a player window on it.
    void play(const Text& address, const Text& title);
    // A hidden player window ready for the site of roomAddress; null (and
    // nothing done) when there is a player window already or roomAddress
    // is not an http(s) address.
    PlayerWindow* prepare(const QUrl& roomAddress);

  private:
    PlayerWindow* open(const QUrl& prepareFor);
    // The window's place and sound as the user left them last.
    void restoreSettings(PlayerWindow& player);
    void keepSettings(const PlayerWindow& player);

    ProgramState state_;
    QPointer<PlayerWindow> player_;
    BrowserStore* store_;
};

}  // namespace kivo
