// Runs kivo-live's real start-up path against the given home page address,
// presses refresh from a fast timer and closes the room list window after
// the given number of presses, in the middle of the storm. Prints "closing"
// on stdout just before the close so that a parent can time the exit.
//
// usage: storm_driver ADDRESS PRESSES_BEFORE_CLOSE
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "app/room_list_window.h"

namespace {

int pressesBeforeClose = 0;

kivo::RoomListWindow* roomListWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<kivo::RoomListWindow*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

void startStorm() {
    kivo::RoomListWindow* window = roomListWindow();
    if (window == nullptr) {
        // The event loop got here before the window was shown; look again.
        QTimer::singleShot(1, qApp, &startStorm);
        return;
    }
    // A child of the window, so it cannot fire once the window is gone.
    auto* storm = new QTimer(window);
    storm->setInterval(2);
    QObject::connect(storm, &QTimer::timeout, window, [window, storm, presses = 0]() mutable {
        if (presses == pressesBeforeClose) {
            storm->stop();
            std::fputs("closing\n", stdout);
            std::fflush(stdout);
            window->close();
            return;
        }
        window->refreshButton()->click();
        ++presses;
    });
    storm->start();
}

// Runs inside the application's constructor, before the window exists; the
// storm starts once the event loop runs.
void scheduleStorm() {
    QMetaObject::invokeMethod(qApp, &startStorm, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleStorm)

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: storm_driver ADDRESS PRESSES_BEFORE_CLOSE\n", stderr);
        return 2;
    }
    kivo::ScanOptions options;
    options.address = argv[1];
    pressesBeforeClose = std::atoi(argv[2]);
    // The test's program keeps no settings of the user's.
    char noSettings[] = "--no-settings";
    char* programArgs[] = {argv[0], noSettings, nullptr};
    return kivo::runProgram(2, programArgs, options);
}
