// kivo-live: lists the live rooms of the site's home page and plays one.
#include <QApplication>
#include <QNetworkProxyFactory>
#include <QPointer>

#include "app/program_state.h"
#include "app/room_list_window.h"

int main(int argc, char* argv[]) {
    // The embedded browser shares its GL context with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The player goes through the system proxy settings, as the scan does.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivo-live"));
    QApplication::setQuitOnLastWindowClosed(true);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &kivo::onProgramExit);

    QPointer<kivo::RoomListWindow> roomListWindow = new kivo::RoomListWindow();
    roomListWindow->show();
    app.exec();

    // Windows closed last may still wait for their deferred deletion; their
    // destructors stop the scans that still run.
    delete roomListWindow.data();
    delete kivo::currentPlayerWindow();
    return 0;
}
