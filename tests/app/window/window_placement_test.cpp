// Where a window comes back: where the user left it only when it fits on a
// screen there is now (the offscreen platform has one, 800 x 600).
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "app/window_placement.h"

class WindowPlacementTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row gives a kept place, whether its size is restored too, and whether restorePlace
    // should accept it. On the 800 x 600 screen, 700 + 300 = 1000 runs past the right edge, x =
    // -1500 lies on no screen, and 50 x 50 is under the 100 x 100 minimum set below. The last row
    // restores position only, so its 5000 x 5000 size must not stop it.
    void restoredOnlyWhereItFits_data() {
        QTest::addColumn<QRect>("place");  // corner and client size kept
        QTest::addColumn<bool>("withSize");
        QTest::addColumn<bool>("restored");
        QTest::newRow("on the screen") << QRect(40, 50, 300, 200) << true << true;
        QTest::newRow("at its corner") << QRect(0, 0, 300, 200) << true << true;
        QTest::newRow("past the right edge") << QRect(700, 50, 300, 200) << true << false;
        QTest::newRow("on a screen that is gone") << QRect(-1500, 0, 300, 200) << true << false;
        QTest::newRow("larger than any screen") << QRect(0, 0, 2000, 1500) << true << false;
        QTest::newRow("below the minimum size") << QRect(10, 10, 50, 50) << true << false;
        QTest::newRow("position only, at the window's own size")
            << QRect(100, 100, 5000, 5000) << false << true;
    }
    void restoredOnlyWhereItFits() {
        QFETCH(QRect, place);
        QFETCH(bool, withSize);
        QFETCH(bool, restored);
        // The window's known start of (5, 5) and 320 x 240 shows that a refused place leaves it
        // untouched.
        QWidget window;
        window.setMinimumSize(100, 100);
        window.resize(320, 240);
        window.move(5, 5);
        const kivo::WindowPlace kept{place.x(), place.y(), place.width(), place.height()};
        QCOMPARE(kivo::restorePlace(window, kept, withSize), restored);
        if (restored) {
            QCOMPARE(window.pos(), place.topLeft());
            // Without withSize, only the corner moves and the window keeps its own 320 x 240.
            QCOMPARE(window.size(), withSize ? place.size() : QSize(320, 240));
        } else {
            QCOMPARE(window.pos(), QPoint(5, 5));
            QCOMPARE(window.size(), QSize(320, 240));
        }
    }

    void nothingKeptLeavesTheWindowAlone() {
        QWidget window;
        window.move(7, 8);
        // With nothing kept, restorePlace returns false even when asked to restore the size.
        QVERIFY(!kivo::restorePlace(window, std::nullopt, true));
        QCOMPARE(window.pos(), QPoint(7, 8));
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
