#include "app/program.h"

#include <QApplication>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/graphics_path.h"
#include "app/live_args.h"
#include "app/player_warm_up.h"
#include "app/player_window.h"
#include "app/program_state.h"
#include "app/qt_text.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "app/ruffle_scheme.h"
#include "relay/movie_relay.h"

namespace kivo {
namespace {

// The name of the installed desktop entry and AppStream component; desktops
// use it to give the windows the launcher's icon.
constexpr auto desktopEntryName = "org.kivo.KivoLive";

void printText(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int runProgram(int argc, char** argv, const ScanOptions& scanOptions) {
    const LiveArgs args = parseLiveArgs(argc, argv);
    switch (args.request) {
        case LiveRequest::help:
            printText(liveUsage);
            return 0;
        case LiveRequest::version:
            printText("kivo-live " KIVO_VERSION "\n");
            return 0;
        case LiveRequest::run:
            break;
    }
    // The embedded browser shares its GL context with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The player goes through the system proxy settings, as the scan does.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    // The web engine learns the program's URL schemes before it starts.
    registerRuffleScheme();
    QApplication app(argc, argv);
    chooseSceneGraph(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kivo-live"));
    QApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopEntryName));
    QApplication::setQuitOnLastWindowClosed(true);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &onProgramExit);
    // One relay for every player window, there before the first; a window
    // closing only starts its session afresh.
    const std::unique_ptr<MovieRelay> relay = startPlayerRelay();

    QPointer<RoomListWindow> roomListWindow = new RoomListWindow(scanOptions);
    roomListWindow->show();
    // Once the first scan has ended and the list is drawn, the player gets
    // ready in the background, so that the first room plays at once.
    if (args.preparePlayer) {
        QObject::connect(
            roomListWindow, &RoomListWindow::scanFinished, roomListWindow,
            [list = roomListWindow] {
                QTimer::singleShot(0, list, [list] {
                    if (list->rooms()->rowCount() > 0) {
                        preparePlayerWindow(
                            QUrl(toQString(list->rooms()->cellText(0, RoomColumn::address))));
                    }
                });
            },
            Qt::SingleShotConnection);
    }
    const int exitCode = app.exec();

    // Windows closed last may still wait for their deferred deletion; their
    // destructors stop the scans that still run.
    delete roomListWindow.data();
    delete currentPlayerWindow();
    // No window is left to use it; its end takes a fraction of a second.
    setPlayerRelay(nullptr);
    return exitCode;
}

}  // namespace kivo
