// Runs kivo-live's real start-up path against the given home page address,
// plays the first room, and once the file READY exists (the parent saw the
// room's stream open) closes the room list and then the player, the last
// window. Prints "closing" on stdout just before that last close so that a
// parent can time the exit.
//
// usage: player_exit_driver ADDRESS READY
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "app/player_window.h"
#include "app/program.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "support/window_driver.h"

namespace {

QString readyFile;

kivo::RoomListWindow* roomListWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<kivo::RoomListWindow*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

void closeWhenReady() {
    if (!QFileInfo::exists(readyFile)) {
        QTimer::singleShot(50, qApp, &closeWhenReady);
        return;
    }
    roomListWindow()->close();
    std::fputs("closing\n", stdout);
    std::fflush(stdout);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* player = qobject_cast<kivo::PlayerWindow*>(widget)) {
            player->close();
        }
    }
}

void playFirstRoom() {
    kivo::RoomListWindow* list = roomListWindow();
    if (list == nullptr || list->rooms()->rowCount() == 0) {
        QTimer::singleShot(50, qApp, &playFirstRoom);  // the scan is not done yet
        return;
    }
    kivo::test::doubleClickRow(*list, 0);
    closeWhenReady();
}

// Runs inside the application's constructor, before the window exists.
void schedulePlay() {
    QMetaObject::invokeMethod(qApp, &playFirstRoom, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(schedulePlay)

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: player_exit_driver ADDRESS READY\n", stderr);
        return 2;
    }
    kivo::ScanOptions options;
    options.address = argv[1];
    readyFile = QString::fromLocal8Bit(argv[2]);
    // The test's program keeps no settings of the user's.
    char noSettings[] = "--no-settings";
    char* programArgs[] = {argv[0], noSettings, nullptr};
    return kivo::runProgram(2, programArgs, options);
}
