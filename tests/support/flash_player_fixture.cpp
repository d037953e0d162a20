/*
 * Drives the player window tests against a FlashSite: startSite serves a room page and sends the
 * site's hosts through the site's port, openList scans that page into a room list window, and the
 * remaining methods look at the player's web view. Calls come in that order. closeWindows ends
 * each test by waiting for live streams to close and then clearing the site's answer and records,
 * so the next test's counts start from zero. pictureMoves compares grabs of the view to tell a
 * playing movie from a still one.
 */
#include "flash_player_fixture.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>
#include <string>

#include "app/player_window.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "support/room_pages.h"
#include "support/window_driver.h"

namespace kivo::test {

void FlashPlayerFixture::startSite(int firstRoom, int rooms) {
    site_ = std::make_unique<FlashSite>();
    site_->server().setPage(roomPage(firstRoom, rooms));
    rooms_ = rooms;
    proxySiteHostsThrough(site_->server().port());
}

bool FlashPlayerFixture::openList() {
    ScanOptions options;
    options.address = site_->server().address();
    list_ = openRoomList(options);
    // Succeeds only when the scan found exactly as many rooms as startSite put on the page.
    return list_ && list_->rooms()->rowCount() == rooms_;
}

void FlashPlayerFixture::closeWindows() {
    closePlayerAndList(list_.data());
    // What the next test counts starts from here.
    (void)QTest::qWaitFor([this] { return site_->openLiveStreams() == 0; }, 5000);
    // An empty Answer brings back the default variables movie for the next test.
    site_->setAnswer({});
    site_->clear();
}

void FlashPlayerFixture::doubleClickRow(int row) {
    test::doubleClickRow(*list_, row);
}

PlayerWindow* FlashPlayerFixture::player() {
    return currentPlayer();
}

int FlashPlayerFixture::requestsFor(int room, std::string_view flag) {
    int count = 0;
    for (const auto& request : site_->variableRequests()) {
        // A request counts when its topSid is the room's number in decimal and its query contains
        // flag. An empty flag matches every query, because find of an empty view returns 0.
        count +=
            request.topSid == std::to_string(room) && request.query.find(flag) != std::string::npos
                ? 1
                : 0;
    }
    return count;
}

QColor FlashPlayerFixture::viewPixel(QPoint at) {
    return player()->webView()->grab().toImage().pixelColor(at);
}

QPoint FlashPlayerFixture::viewCentre() {
    return player()->webView()->rect().center();
}

QString FlashPlayerFixture::pageText() {
    QString text;
    bool done = false;
    player()->webView()->page()->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    // Empty when the page does not answer in time; the caller's check then fails.
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    return text;
}

// Each channel may differ by at most 8: (40, 100, 160) matches (32, 96, 160), but (41, 96, 160)
// does not.
bool FlashPlayerFixture::closeTo(QColor color, swf::Color expected) {
    return std::abs(color.red() - expected.red) <= 8 &&
           std::abs(color.green() - expected.green) <= 8 &&
           std::abs(color.blue() - expected.blue) <= 8;
}

int FlashPlayerFixture::changedPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            // A pixel counts as changed when its red, green and blue differences add up to more
            // than 48: (10, 20, 19) sums to 49 and counts, while (16, 16, 16) sums to 48 and does
            // not.
            changed += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                                   std::abs(p.blue() - q.blue()) >
                               48
                           ? 1
                           : 0;
        }
    }
    return changed;
}

QImage FlashPlayerFixture::grabView() {
    return player()->webView()->grab().toImage();
}

bool FlashPlayerFixture::pictureMoves() {
    QImage before = grabView();
    // A grab is a whole readback of the view: a few a second, not a busy loop.
    bool moving = false;
    // Waits up to 40 × 250 ms = 10 s for two successive grabs to differ in more than 200 pixels. A
    // second check, 2 s apart, then requires the picture to still be changing rather than having
    // changed only once.
    for (int i = 0; i < 40 && !moving; ++i) {
        QTest::qWait(250);
        const QImage now = grabView();
        moving = changedPixels(before, now) > 200;
        before = now;
    }
    const QImage first = grabView();
    QTest::qWait(2000);
    return moving && changedPixels(first, grabView()) > 200;
}

}  // namespace kivo::test
