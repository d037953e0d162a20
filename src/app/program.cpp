#include "app/program.h"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/browser_store.h"
#include "app/graphics_path.h"
#include "app/live_args.h"
#include "app/player_controller.h"
#include "app/qt_text.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "app/ruffle_scheme.h"
#include "relay/movie_relay.h"
#include "store/state_file.h"

namespace kivo {
namespace {

// The name of the installed desktop entry and AppStream component; desktops
// use it to give the windows the launcher's icon.
constexpr auto desktopEntryName = "org.kivo.KivoLive";

void printText(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The settings file's store, or one that keeps nothing (--no-settings, or
// no folder to keep it in).
std::unique_ptr<BrowserStore> openStore(const LiveArgs& args) {
    const std::filesystem::path path = args.useSettings ? defaultStateFilePath() : "";
    return path.empty() ? std::make_unique<BrowserStore>() : std::make_unique<BrowserStore>(path);
}

// Says once, beside the window, why the settings started afresh.
void tellLoadProblem(QWidget* window, const QString& problem) {
    if (problem.isEmpty()) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("kivo-live"), problem,
                                QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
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
    const std::unique_ptr<BrowserStore> store = openStore(args);
    // One relay for every player window, there before the first; a window
    // closing only starts its session afresh.
    std::unique_ptr<MovieRelay> relay = startPlayerRelay();
    auto player = std::make_unique<PlayerController>(relay.get(), store.get());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, player.get(),
                     [state = &player->state()] { state->onProgramExit(); });

    QPointer<RoomListWindow> roomListWindow =
        new RoomListWindow(scanOptions, player.get(), store.get());
    roomListWindow->show();
    tellLoadProblem(roomListWindow, store->loadProblem());
    // Once the first scan has ended and the list is drawn, the player gets
    // ready in the background, so that the first room plays at once.
    if (args.preparePlayer) {
        QObject::connect(
            roomListWindow, &RoomListWindow::scanFinished, roomListWindow,
            [list = roomListWindow, controller = player.get()] {
                QTimer::singleShot(0, list, [list, controller] {
                    if (list->rooms()->rowCount() > 0) {
                        controller->prepare(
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
    // The player window goes with its controller, before the relay it uses,
    // whose end then takes a fraction of a second.
    player.reset();
    relay.reset();
    store->save();
    return exitCode;
}

}  // namespace kivo
