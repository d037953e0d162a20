#include "app/program.h"

#include <QApplication>
#include <QNetworkProxyFactory>
#include <QPointer>

#include "app/player_window.h"
#include "app/program_state.h"
#include "app/room_list_window.h"

namespace kivo {

int runProgram(int argc, char** argv, const ScanOptions& scanOptions) {
    // The embedded browser shares its GL context with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The player goes through the system proxy settings, as the scan does.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivo-live"));
    QApplication::setQuitOnLastWindowClosed(true);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &onProgramExit);

    QPointer<RoomListWindow> roomListWindow = new RoomListWindow(scanOptions);
    roomListWindow->show();
    app.exec();

    // Windows closed last may still wait for their deferred deletion; their
    // destructors stop the scans that still run.
    delete roomListWindow.data();
    delete currentPlayerWindow();
    return 0;
}

}  // namespace kivo
