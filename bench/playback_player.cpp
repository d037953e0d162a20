// The program's player for the playback benchmark: a PlayerWindow, with the
// program's relay and Ruffle, playing the movie at ADDRESS as a room's
// player, its web content WIDTH x HEIGHT at the top left of the screen.
// Requests for the site's and player's host names go to the proxy on
// 127.0.0.1:PROXY_PORT, as they reach the site through the system's proxy.
//
//   playback_player ADDRESS PROXY_PORT WIDTH HEIGHT
//
// Once the window shows, prints "content X Y WIDTH HEIGHT": where the web
// content is on the screen. Runs until SIGTERM or SIGINT, then closes the
// window and ends as the program does.
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/player_controller.h"
#include "app/player_window.h"
#include "app/ruffle_scheme.h"
#include "relay/movie_relay.h"
#include "support/window_driver.h"

namespace {

std::atomic<bool> stopAsked{false};

void askStop(int) {
    stopAsked = true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fputs("usage: playback_player ADDRESS PROXY_PORT WIDTH HEIGHT\n", stderr);
        return 2;
    }
    kivo::test::prepareWebEngine();
    QApplication app(argc, argv);
    if (!kivo::ruffleInstalled()) {
        std::fprintf(stderr, "playback_player: no Ruffle in %s (set KIVO_RUFFLE_DIR)\n",
                     qPrintable(kivo::ruffleDirectory()));
        return 1;
    }
    kivo::test::proxySiteHostsThrough(std::atoi(argv[2]));
    std::unique_ptr<kivo::MovieRelay> relay = kivo::startPlayerRelay();
    const QSize content(std::atoi(argv[3]), std::atoi(argv[4]));

    kivo::PlayerController controller(relay.get());
    controller.play(argv[1], "playback bench");
    kivo::PlayerWindow* player = controller.playerWindow();
    // The view draws a one-pixel edge inside its rectangle.
    const QMargins edge = player->webView()->contentsMargins();
    player->resize(content.grownBy(edge));
    player->move(0, 0);
    player->show();

    QTimer report;
    report.setSingleShot(true);
    QObject::connect(&report, &QTimer::timeout, [player] {
        QWebEngineView* view = player->webView();
        const QRect inside = view->contentsRect();
        const QPoint at = view->mapToGlobal(inside.topLeft());
        std::printf("content %d %d %d %d\n", at.x(), at.y(), inside.width(), inside.height());
        std::fflush(stdout);
    });
    report.start(1500);

    std::signal(SIGTERM, askStop);
    std::signal(SIGINT, askStop);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&controller] {
        if (stopAsked) {
            delete controller.playerWindow();
            QApplication::quit();
        }
    });
    watch.start(50);
    return QApplication::exec();
}
