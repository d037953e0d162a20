// Runs kivo-live's real start-up path against the given home page address
// with the given program arguments, and closes the room list window, the
// only window, once its first scan has ended: the program then ends as it
// does for a user.
//
// usage: settings_driver ADDRESS [PROGRAM ARGUMENTS...]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "app/program.h"
#include "app/room_list_window.h"

namespace {

void closeAfterFirstScan() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* list = qobject_cast<kivo::RoomListWindow*>(widget);
            list && !list->scanRunning()) {
            list->close();
            return;
        }
    }
    QTimer::singleShot(50, qApp, &closeAfterFirstScan);
}

void scheduleClose() {
    QMetaObject::invokeMethod(qApp, &closeAfterFirstScan, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleClose)

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fputs("usage: settings_driver ADDRESS [PROGRAM ARGUMENTS...]\n", stderr);
        return 2;
    }
    kivo::ScanOptions options;
    options.address = argv[1];
    std::vector<char*> programArgs{argv[0]};
    for (int i = 2; i < argc; ++i) {
        programArgs.push_back(argv[i]);
    }
    programArgs.push_back(nullptr);
    return kivo::runProgram(static_cast<int>(programArgs.size()) - 1, programArgs.data(), options);
}
