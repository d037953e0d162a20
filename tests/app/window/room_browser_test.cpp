// The room browser as a user drives it: finding a room by typing, sorting by
// the headers, starring from the context menu, the favourites view with a
// room gone offline, the history, settings kept over a restart, and the
// automatic refresh telling a fake desktop when a favourite appears on the
// demo site (a private session bus, started by the test).
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>
#include <memory>

#include "app/browser_store.h"
#include "app/player_controller.h"
#include "app/player_window.h"
#include "app/qt_text.h"
#include "app/room_filter_model.h"
#include "app/room_list_actions.h"
#include "app/room_list_model.h"
#include "app/room_list_window.h"
#include "demo/demo_page.h"
#include "demo/demo_site.h"
#include "support/fake_notifications.h"
#include "support/home_page_server.h"
#include "support/room_pages.h"
#include "support/temp_folder.h"
#include "support/window_driver.h"

using namespace Qt::StringLiterals;
using kivo::RoomListWindow;
using kivo::test::roomPage;

namespace {
// Made in main, before the application first uses the session bus.
const kivo::test::PrivateSessionBus* sessionBus = nullptr;
}  // namespace

// server_ is shared by all test functions, and each one sets its page before making a window. Rows
// are read through the view's model, which is after the filter and the sort.
class RoomBrowserTest : public QObject {
    Q_OBJECT

  private:
    // A local home page server. setPage changes what the next scan fetches, optionally with an
    // HTTP status.
    kivo::test::HomePageServer server_;

    // Points a scan straight at the local server's root, without the proxy.
    kivo::ScanOptions options() const {
        kivo::ScanOptions result;
        result.address = server_.address("/");
        return result;
    }
    // Column 0 of the rows shown, in order.
    static QStringList shownOrdinals(RoomListWindow& window) {
        // This is the view's model, so the cells come after the search, the favourites view and
        // the sort.
        QStringList cells;
        QAbstractItemModel* shown = window.roomList()->model();
        for (int row = 0; row < shown->rowCount(); ++row) {
            cells << shown->index(row, 0).data().toString();
        }
        return cells;
    }
    static QString shownName(RoomListWindow& window, int row) {
        return window.roomList()->model()->index(row, 1).data().toString();
    }
    // Returns -1 when the room is not among the shown rows. Tests use that to assert a room has
    // been filtered out.
    static int shownRowOf(RoomListWindow& window, const QString& name) {
        for (int row = 0; row < window.roomList()->model()->rowCount(); ++row) {
            if (shownName(window, row) == name) {
                return row;
            }
        }
        return -1;
    }
    // Scrolls first, because with hundreds of rows the cell may be outside the viewport, where a
    // click would miss.
    static void selectShown(RoomListWindow& window, int row) {
        QTableView* view = window.roomList();
        const QModelIndex cell = view->model()->index(row, 1);
        view->scrollTo(cell);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    }
    // Clicks 5 px into the section, vertically centred, so the click lands on that column's header
    // and not on its border.
    static void clickHeader(RoomListWindow& window, int column) {
        QHeaderView* header = window.roomList()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(column) + 5, header->height() / 2));
    }
    // Opens the list's context menu with the mouse and picks the item text,
    // as with the arrow keys and Enter (a synthetic click on a menu that
    // has just popped up is not taken by every Qt release).
    static bool clickMenuItem(RoomListWindow& window, const QString& text) {
        QTableView* view = window.roomList();
        const QPoint at = view->viewport()->rect().center();
        // The event is sent straight to the viewport at its centre, so the menu opens for whatever
        // row is selected.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return false;
        }
        for (QAction* action : menu->actions()) {
            // Any text after a tab, such as a shortcut, is cut off before comparing, and disabled
            // items are passed over.
            if (action->text().section(u'\t', 0, 0) == text && action->isEnabled()) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return true;
            }
        }
        // An unmatched menu is closed, so its popup does not linger into later steps.
        menu->close();
        return false;
    }
    static bool waitForScan(RoomListWindow& window) {
        // The spy is made before scanRunning is read, so a scan that ends between the two is still
        // seen. If no scan is running, the function returns true at once.
        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        return !window.scanRunning() || finished.wait(10000);
    }

  private slots:
    // Deleting a null pointer does nothing, so tests that opened no player are fine.
    void cleanup() { delete kivo::test::currentPlayer(); }

    void typingInTheListFindsTheRoom() {
        // Rooms 600 to 919. Room 731 is the 132nd, which is why the ordinal is 132.
        server_.setPage(roomPage(600, 320));
        RoomListWindow window(options());
        window.show();
        QVERIFY(waitForScan(window));
        window.roomList()->setFocus();
        QTest::keyClicks(window.roomList(), u"731"_s);
        QCOMPARE(window.searchField()->text(), u"731"_s);
        QCOMPARE(shownOrdinals(window), QStringList{u"132"_s});
        QCOMPARE(window.shownCountLabel()->text(), u"显示 1 / 320"_s);
        // The status line still counts the list.
        QCOMPARE(window.statusLabel()->text(),
                 QString::fromStdString(kivo::test::countStatusUtf8(320)));
        // Escape in the search field clears the search, bringing back all 320 rows, and empties
        // the shown-count label.
        QTest::keyClick(window.searchField(), Qt::Key_Escape);
        QCOMPARE(window.roomList()->model()->rowCount(), 320);
        QVERIFY(window.shownCountLabel()->text().isEmpty());
        // Ctrl+F, then full-width digits.
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(window.searchField()->hasFocus());
        // Sent as text with Key_unknown, as an input method would. "６０５" matches room 605, ordinal
        // 6 (605 − 600 + 1).
        for (const QChar digit : u"６０５"_s) {  // as an input method gives them
            QTest::sendKeyEvent(QTest::Click, window.searchField(), Qt::Key_unknown, QString(digit),
                                Qt::NoModifier);
        }
        QCOMPARE(shownOrdinals(window), QStringList{u"6"_s});
    }

    void headerClicksSortThenReturnToPageOrder() {
        server_.setPage(roomPage(8, 4));  // 8, 9, 10, 11: "10" < "8" as text
        RoomListWindow window(options());
        window.show();
        QVERIFY(waitForScan(window));
        // Names sort by room number, so ascending keeps page order. Sorting as text would put 10
        // before 8.
        clickHeader(window, 1);
        QCOMPARE(shownOrdinals(window), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
        clickHeader(window, 1);
        QCOMPARE(shownOrdinals(window), (QStringList{u"4"_s, u"3"_s, u"2"_s, u"1"_s}));
        QVERIFY(window.roomList()->horizontalHeader()->isSortIndicatorShown());
        // A third click on the same header turns the sort off, restoring page order and hiding the
        // indicator.
        clickHeader(window, 1);
        QCOMPARE(shownOrdinals(window), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
        QVERIFY(!window.roomList()->horizontalHeader()->isSortIndicatorShown());
    }

    void refreshKeepsTheFilterSortAndSelectedRoom() {
        // Rooms 100 to 129. The search "11" leaves 110 to 119.
        server_.setPage(roomPage(100, 30));
        RoomListWindow window(options());
        window.show();
        QVERIFY(waitForScan(window));
        window.searchField()->setText(u"11"_s);
        clickHeader(window, 0);
        // A second click on the ordinal header makes the sort descending.
        clickHeader(window, 0);  // descending
        selectShown(window, shownRowOf(window, u"115号房间"_s));
        // On the new page, rooms 110 to 119 have ordinals 1 to 10, so 115 moves to a different
        // row. The check after refresh shows the selection follows the name, not the row.
        server_.setPage(roomPage(110, 10));  // 115 is still listed, elsewhere
        QVERIFY(window.selectedRoom().has_value());
        window.refreshButton()->click();
        QVERIFY(waitForScan(window));
        QCOMPARE(window.searchField()->text(), u"11"_s);
        // 119 has the highest ordinal, 10, so it comes first in descending order.
        QCOMPARE(shownName(window, 0), u"119号房间"_s);
        const auto selected = window.selectedRoom();
        QVERIFY(selected.has_value());
        QCOMPARE(kivo::toQString(selected->name), u"115号房间"_s);
    }

    void starringFromTheMenuAndTheFavouritesView() {
        // Rooms 700 to 739.
        server_.setPage(roomPage(700, 40));
        RoomListWindow window(options(), kivo::test::testPlayer());
        window.show();
        QVERIFY(waitForScan(window));
        const int row = shownRowOf(window, u"731号房间"_s);
        selectShown(window, row);
        QVERIFY(clickMenuItem(window, u"收藏"_s));
        QVERIFY(window.store()->isFavourite("731"));
        // The star appears as a decoration on the starred row's ordinal cell, and the next row has
        // none. The column count stays at 3.
        QVERIFY(!window.roomList()->model()->index(row, 0).data(Qt::DecorationRole).isNull());
        QVERIFY(window.roomList()->model()->index(row + 1, 0).data(Qt::DecorationRole).isNull());
        QCOMPARE(window.roomList()->model()->columnCount(), 3);

        // Ctrl+D stars another; the favourites view shows both.
        selectShown(window, shownRowOf(window, u"705号房间"_s));
        // Ctrl+D toggles the selected row, here 705.
        QTest::keyClick(window.roomList(), Qt::Key_D, Qt::ControlModifier);
        QTest::mouseClick(window.favouritesOnlyButton(), Qt::LeftButton);
        QCOMPARE(window.roomList()->model()->rowCount(), 2);
        // Two shown out of the 40 scanned.
        QCOMPARE(window.shownCountLabel()->text(), u"显示 2 / 40"_s);

        // 731 leaves the site: it stays in the view, greyed, and still plays.
        server_.setPage(roomPage(700, 10));
        window.refreshButton()->click();
        QVERIFY(waitForScan(window));
        const int offline = shownRowOf(window, u"731号房间"_s);
        QVERIFY(offline >= 0);
        const QModelIndex cell = window.roomList()->model()->index(offline, 0);
        // The offline favourite is drawn grey, and its tool tip carries the last-seen text.
        QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
        QVERIFY(cell.data(Qt::ToolTipRole).toString().contains(u"最后见到"_s));
        kivo::test::doubleClickRow(window, offline);
        QCOMPARE(window.statusLabel()->text(), u"正在播放：      731号房间"_s);
        // Playing the offline favourite uses its stored address, which still names 731.
        QVERIFY(kivo::toQString(kivo::test::testPlayer()->state().currentPlayUrl)
                    .contains(u"topSid=731&subSid=731"_s));

        // Unstarring from the menu takes it out of the view.
        selectShown(window, shownRowOf(window, u"731号房间"_s));
        // Unstarring in the favourites view removes the row straight away.
        QVERIFY(clickMenuItem(window, u"取消收藏"_s));
        QCOMPARE(shownRowOf(window, u"731号房间"_s), -1);
    }

    void historyPlaysAndClears() {
        // Rooms 1 to 5. Rows 1, 3 and 1 are rooms 2, 4 and 2.
        server_.setPage(roomPage(1, 5));
        RoomListWindow window(options(), kivo::test::testPlayer());
        window.show();
        QVERIFY(waitForScan(window));
        kivo::test::doubleClickRow(window, 1);
        kivo::test::doubleClickRow(window, 3);
        kivo::test::doubleClickRow(window, 1);
        const auto& history = window.store()->state().history;
        // Replaying room 2 does not add a third entry. It moves room 2 to the front, so there are
        // 2 entries with the newest first.
        QCOMPARE(history.size(), 2u);
        QCOMPARE(QString::fromStdString(history[0].name), u"2号房间"_s);

        // Made without a parent, so the unique_ptr is what deletes the menu.
        std::unique_ptr<QMenu> menu(window.actions()->makeHistoryMenu(nullptr));
        // The second item is the older entry, room 4. Triggering it plays that room.
        QAction* second = menu->actions().at(1);
        QVERIFY(second->text().startsWith(u"4号房间"_s));
        second->trigger();
        QCOMPARE(window.statusLabel()->text(), u"正在播放：      4号房间"_s);
        // The controller keeps the title as kivo::Text bytes, so it is compared against a byte
        // string.
        QCOMPARE(kivo::test::testPlayer()->state().currentRoomTitle,
                 kivo::Text("4\xba\xc5\xb7\xbf\xbc\xe4"));
        window.actions()->clearHistory()->trigger();
        QVERIFY(window.store()->state().history.empty());
    }

    // Starred, moved, closed; a new program on the same file finds it all.
    void settingsSurviveARestart() {
        const kivo::test::TempFolder folder;
        // Placed in a subfolder under the temp folder. The reopened store reports no load problem
        // for it.
        const auto path = folder.path() / "kivo-live" / "settings.json";
        server_.setPage(roomPage(700, 40));
        QPoint movedTo;
        {
            kivo::BrowserStore store(path);
            // Made with new because close deletes the window itself. A stack object would then be
            // destroyed twice.
            auto* window = new RoomListWindow(options(), nullptr, &store);
            window->show();
            QVERIFY(waitForScan(*window));
            selectShown(*window, shownRowOf(*window, u"731号房间"_s));
            window->toggleSelectedFavourite();
            window->searchField()->setText(u"73"_s);
            clickHeader(*window, 1);
            window->setRefreshMinutes(5);
            // Any offset works; this one is chosen so the restored position cannot be the one the
            // window had by default.
            movedTo = window->pos() + QPoint(17, 23);
            window->move(movedTo);
            window->close();  // deletes itself
            // Saved only after the window has closed, so whatever the window hands to the store on
            // closing is in the file.
            store.save();
        }
        kivo::BrowserStore store(path);
        QVERIFY(store.loadProblem().isEmpty());
        // A second window on a store reloaded from the same file stands in for a new program
        // start.
        RoomListWindow window(options(), nullptr, &store);
        window.show();
        QVERIFY(waitForScan(window));
        QCOMPARE(window.pos(), movedTo);
        QCOMPARE(window.searchField()->text(), u"73"_s);
        QVERIFY(window.actions()->refreshEvery(5)->isChecked());
        // The restored 5-minute setting is checked and also starts the timer, not just the menu
        // tick.
        QVERIFY(window.autoRefreshTimer()->isActive());
        const int row = shownRowOf(window, u"731号房间"_s);
        QVERIFY(!window.roomList()->model()->index(row, 0).data(Qt::DecorationRole).isNull());
    }

    // With the automatic refresh on, a favourite that comes on the demo site
    // raises one notification; clicking it plays the room.
    void aFavouriteAppearingRaisesOneNotification() {
        // Without a private bus there is no fake desktop to notify, so the test is skipped.
        if (sessionBus == nullptr || sessionBus->address().empty()) {
            QSKIP("no dbus-daemon");
        }
        kivo::test::FakeNotifications desktop(sessionBus->address());
        QVERIFY(desktop.registered());
        kivo::DemoSite site(kivo::DemoSiteOptions{kivo::demoHomePage(), {}});
        const int port = site.start();
        QVERIFY(port > 0);
        kivo::test::proxySiteHostsThrough(port);
        // Hidden before the first scan, so 731 has to appear later for there to be anything to
        // tell.
        site.hideRoom("731");

        // Empty options scan the default address, which reaches the demo site through the proxy
        // set just above.
        RoomListWindow window({}, kivo::test::testPlayer());
        window.show();
        QVERIFY(waitForScan(window));
        QCOMPARE(shownRowOf(window, u"731号房间"_s), -1);
        // Starred through the store directly, because 731 is not on the list to be selected.
        window.store()->toggleFavourite({"731", "http://x/", "731号房间", 0});
        // The unit that setRefreshMinutes counts in is cut to 150 ms, so the timeouts below cover
        // several refreshes.
        window.setRefreshMinuteMs(150);
        window.setRefreshMinutes(1);

        QSignalSpy finished(&window, &RoomListWindow::scanFinished);
        QVERIFY(finished.wait(5000));  // a refresh without 731: nothing to tell
        QVERIFY(desktop.shown().isEmpty());
        site.showRoom("731");
        // Once 731 is shown, the next refresh raises a notification naming the room and offering
        // the default action.
        QTRY_COMPARE_WITH_TIMEOUT(desktop.shown().size(), 1, 5000);
        QVERIFY(desktop.shown()[0].summary.contains(u"731号房间"_s));
        QVERIFY(desktop.shown()[0].actions.contains(u"default"_s));
        // Later refreshes list it still: no second notification.
        finished.clear();
        // Three more refreshes, each still listing 731, and the count stays at one.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 3, 5000);
        QCOMPARE(desktop.shown().size(), 1);

        // The fake desktop reports a click on the notification, which plays the room.
        desktop.click(desktop.shown()[0].id);
        QTRY_COMPARE_WITH_TIMEOUT(window.statusLabel()->text(), u"正在播放：      731号房间"_s,
                                  5000);
        QVERIFY(kivo::test::currentPlayer() != nullptr);

        // Turns the automatic refresh off before the window is destroyed.
        window.setRefreshMinutes(0);
    }

    // The player's volume and mute come back in the next player (and the
    // next program, through the store); Ctrl+D in the player stars the room
    // that plays.
    void thePlayerKeepsItsSoundAndStarsItsRoom() {
        const kivo::test::TempFolder folder;
        const auto path = folder.path() / "settings.json";
        {
            kivo::BrowserStore store(path);
            kivo::PlayerController controller(nullptr, &store);
            // The title is given as bytes. Below, the store keeps the favourite's name as the Qt
            // string shown.
            controller.play("http://x/r?topSid=45", "45\xba\xc5\xb7\xbf\xbc\xe4");
            QPointer<kivo::PlayerWindow> player = controller.playerWindow();
            player->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(player.data()));
            // Minus takes 100 to 90, then M mutes. Ctrl+D stars the room that is playing, 45.
            QTest::keyClick(player.data(), Qt::Key_Minus);
            QTest::keyClick(player.data(), Qt::Key_M);
            QTest::keyClick(player.data(), Qt::Key_D, Qt::ControlModifier);
            QVERIFY(store.isFavourite("45"));
            QCOMPARE(QString::fromStdString(store.state().favourites[0].name), u"45号房间"_s);
            // Resized before closing, so the next player is expected to open at 500 by 300.
            player->resize(500, 300);
            QTest::keyClick(player.data(), Qt::Key_W, Qt::ControlModifier);
            QTRY_VERIFY(player.isNull());
            store.save();
        }
        kivo::BrowserStore store(path);
        kivo::PlayerController controller(nullptr, &store);
        // The store is reloaded from the file and a new controller is made. The new player starts
        // at volume 90, muted, at the saved size.
        controller.play("http://x/r?topSid=45", "45");
        kivo::PlayerWindow* player = controller.playerWindow();
        QCOMPARE(player->volume(), 90);
        QVERIFY(player->muted());
        QVERIFY(player->webView()->page()->isAudioMuted());
        QCOMPARE(player->size(), QSize(500, 300));
    }

    // Declared here, defined below the class.
    void aFailedAutomaticRefreshTriesAgain();
};

// A failed automatic refresh shows its failure as a refresh does, and the
// next interval tries again; nothing is told for rooms a failure hid.
void RoomBrowserTest::aFailedAutomaticRefreshTriesAgain() {
    server_.setPage(roomPage(1, 3));
    RoomListWindow window(options());
    QVERIFY(waitForScan(window));
    // A 100 ms unit and 2 units, so an automatic refresh comes about every 200 ms.
    window.setRefreshMinuteMs(100);
    window.setRefreshMinutes(2);
    // The same page, now served with status 500, so the next automatic refresh fails and shows the
    // failure text.
    server_.setPage(roomPage(1, 3), 500);
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLabel()->text(), u"获取列表失败，请刷新重试"_s, 5000);
    // A page with four rooms. A later automatic refresh succeeds without any click, so the failure
    // did not stop the timer.
    server_.setPage(roomPage(1, 4));
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLabel()->text(),
                              QString::fromStdString(kivo::test::countStatusUtf8(4)), 5000);
    // Zero units turns the automatic refresh off, and the timer stops.
    window.setRefreshMinutes(0);
    QVERIFY(!window.autoRefreshTimer()->isActive());
}

int main(int argc, char* argv[]) {
    // The bus is made before the runner creates the application, as the namespace comment
    // requires. sessionBus is set only when it started, and the notification test skips otherwise.
    const kivo::test::PrivateSessionBus bus;
    if (!bus.address().empty()) {
        bus.makeSessionBus();
        sessionBus = &bus;
    }
    return kivo::test::runPlayerTest<RoomBrowserTest>(argc, argv);
}

#include "room_browser_test.moc"
