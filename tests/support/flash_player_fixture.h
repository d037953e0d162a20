// What the tests of Flash movies in the player window share: a FlashSite
// reached through http_proxy, the room list on its page, and looks at the
// player's view (Qt).
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <memory>
#include <string_view>

#include "app/ruffle_scheme.h"
#include "demo/swf_writer.h"
#include "support/flash_site.h"
#include "support/window_driver.h"

namespace kivo {
class PlayerWindow;
class RoomListWindow;
}  // namespace kivo

namespace kivo::test {

// Ruffle's first start compiles its WebAssembly; later ones are quicker.
inline constexpr int movieTimeoutMs = 30000;

class FlashPlayerFixture {
  protected:
    // Starts the site with a page of rooms firstRoom, firstRoom + 1, ...
    void startSite(int firstRoom, int rooms);
    // Opens the room list on the site's page; false when its scan fails.
    bool openList();
    // Closes the windows and forgets what the site saw.
    void closeWindows();

    void doubleClickRow(int row);
    static PlayerWindow* player();
    // How many of the movies' variable requests named room (and carried
    // flag in their query).
    int requestsFor(int room, std::string_view flag = {});
    QColor viewPixel(QPoint at);
    QPoint viewCentre();
    // The text of the view's page; empty when the page does not answer.
    QString pageText();
    static bool closeTo(QColor color, swf::Color expected);
    // Pixels that differ clearly between two pictures of the same size; -1
    // for pictures of different sizes.
    static int changedPixels(const QImage& a, const QImage& b);
    QImage grabView();
    // The view changes within 10 s, and two pictures 2 s apart differ.
    bool pictureMoves();

    std::unique_ptr<FlashSite> site_;
    QPointer<RoomListWindow> list_;
    int rooms_ = 0;
};

}  // namespace kivo::test

// Skips a test that needs Ruffle in a build without it.
#define KIVO_REQUIRE_RUFFLE()                                  \
    do {                                                       \
        if (!kivo::ruffleInstalled()) {                        \
            QSKIP("built without Ruffle (-DKIVO_RUFFLE=OFF)"); \
        }                                                      \
    } while (false)
