// The rows the room list shows: the search, the favourites view and the
// sort over the scan's rows and the offline favourites, as table rows.
#include <QConcatenateTablesProxyModel>
#include <QTest>

#include "app/offline_favourites_model.h"
#include "app/qt_text.h"
#include "app/room_filter_model.h"
#include "app/room_list_model.h"
#include "app/room_roles.h"
#include "scan/room_constants.h"

using namespace Qt::StringLiterals;

// Each case builds the source models by hand and reads back what the filter shows, with no window
// or scan involved.
class RoomFilterModelTest : public QObject {
    Q_OBJECT

  private:
    // Rooms in page order; 731 is listed twice, as the demo page does.
    static std::vector<kivo::RoomRow> pageRows() {
        // Ordinals run from 1 to 7 in list order, through ++ordinal.
        std::vector<kivo::RoomRow> rows;
        // Leading zeros, a 20-digit number too long for 64 bits, a duplicate 731 and 7310, which
        // contains 731.
        const char* sids[] = {"731", "45", "0099", "12345678901234567890", "100", "731", "7310"};
        int ordinal = 0;
        for (const char* sid : sids) {
            rows.push_back(kivo::makeRoomRow(++ordinal, sid));
        }
        return rows;
    }

  private slots:
    void showsTheRowsAsAsked_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("favourites");
        QTest::addColumn<bool>("favouritesOnly");
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<int>("order");
        // Column 0 of each row shown, in order (offline favourites: "-sid").
        QTest::addColumn<QStringList>("shown");

        const QStringList none;
        // Sort column -1 is the page order case: it asks for no sorting at all.
        const int page = -1;
        const int up = Qt::AscendingOrder;
        const int down = Qt::DescendingOrder;
        QTest::newRow("everything in page order")
            << u""_s << none << false << page << up
            << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s};
        // 731 matches rows 1 and 6, and also row 7, since 7310 contains it.
        QTest::newRow("a number finds every room holding it")
            << u"731"_s << none << false << page << up << QStringList{u"1"_s, u"6"_s, u"7"_s};
        QTest::newRow("full-width digits are digits")
            << u"７３１"_s << none << false << page << up << QStringList{u"1"_s, u"6"_s, u"7"_s};
        QTest::newRow("the name's own text, blanks around ignored")
            << u"  99号房  "_s << none << false << page << up << QStringList{u"3"_s};
        QTest::newRow("nothing matches") << u"8888"_s << none << false << page << up << none;
        QTest::newRow("ordinals sort as numbers, reversed")
            << u""_s << none << false << 0 << down
            << QStringList{u"7"_s, u"6"_s, u"5"_s, u"4"_s, u"3"_s, u"2"_s, u"1"_s};
        // 45 (2), 0099 as 99 (3), 100 (5), 731 (1) and 731 (6) in page order, then 7310 (7), then
        // the 20-digit number (4).
        QTest::newRow("names sort by room number of any length, leading zeros aside")
            << u""_s << none << false << 1 << up
            << QStringList{u"2"_s, u"3"_s, u"5"_s, u"1"_s, u"6"_s, u"7"_s, u"4"_s};
        // 45 is row 2, 731 is rows 1 and 6, and 555 is not on the page. So 555 comes from the
        // offline model, after the listed rows.
        QTest::newRow("favourites only, the offline one after the listed")
            << u""_s << QStringList{u"45"_s, u"731"_s, u"555"_s} << true << page << up
            << QStringList{u"1"_s, u"2"_s, u"6"_s, u"-555"_s};
        // 555 is favourited but offline. With favouritesOnly off, the search finds nothing.
        QTest::newRow("offline favourites are not in the whole list")
            << u"555"_s << QStringList{u"555"_s} << false << page << up << none;
        QTest::newRow("favourites only and a search") << u"45"_s << QStringList{u"45"_s, u"731"_s}
                                                      << true << page << up << QStringList{u"2"_s};
    }

    void showsTheRowsAsAsked() {
        QFETCH(QString, search);
        QFETCH(QStringList, favourites);
        QFETCH(bool, favouritesOnly);
        QFETCH(int, sortColumn);
        QFETCH(int, order);
        QFETCH(QStringList, shown);

        kivo::RoomListModel rooms;
        rooms.append(pageRows());
        kivo::OfflineFavouritesModel offline;
        std::vector<kivo::Favourite> away;
        // Only favourites missing from the page become offline rows, as the window does.
        for (const QString& sid : favourites) {
            bool listed = false;
            for (const kivo::RoomRow& row : pageRows()) {
                listed = listed || kivo::roomNumber(row) == sid.toStdString();
            }
            if (!listed) {
                away.push_back({sid.toStdString(), "http://x/", sid.toStdString() + "号房间", 0});
            }
        }
        offline.setRooms(away);
        // The scan's rows come first, then the offline rows, so unsorted the offline favourites
        // come last.
        QConcatenateTablesProxyModel all;
        all.addSourceModel(&rooms);
        all.addSourceModel(&offline);
        kivo::RoomFilterModel filter;
        filter.setSourceModel(&all);
        filter.setFavourites(QSet<QString>(favourites.begin(), favourites.end()));
        filter.setFavouritesOnly(favouritesOnly);
        filter.setSearchText(search);
        // The sort is set last, after the search and the favourites, so it works on the filtered
        // rows.
        filter.sort(sortColumn, static_cast<Qt::SortOrder>(order));

        QStringList actual;
        for (int row = 0; row < filter.rowCount(); ++row) {
            const QModelIndex first = filter.index(row, 0);
            // Offline rows are written as "-" followed by their room number, so they can be told
            // apart from ordinals in shown.
            actual << (first.data(kivo::offlineRole).toBool()
                           ? u"-"_s + first.data(kivo::sidRole).toString()
                           : first.data().toString());
            // The mark is the favourites', and only theirs.
            QCOMPARE(!first.data(Qt::DecorationRole).isNull(),
                     favourites.contains(first.data(kivo::sidRole).toString()));
        }
        QCOMPARE(actual, shown);
        // The scan's rows stay as the page gave them.
        QCOMPARE(kivo::toQString(rooms.cellText(0, kivo::RoomColumn::name)), u"731号房间"_s);
    }

    // Rows that arrive while a search is on are filtered and sorted as they come.
    void rowsArrivingLaterFollowTheFilterAndSort() {
        // The filter is set up before any rows exist. Rows then come in two appends, as scan
        // results do.
        kivo::RoomListModel rooms;
        kivo::RoomFilterModel filter;
        filter.setSourceModel(&rooms);
        // "73" keeps 731 and 7300 and leaves out 5.
        filter.setSearchText(u"73"_s);
        filter.sort(1, Qt::DescendingOrder);
        rooms.append({kivo::makeRoomRow(1, "731")});
        rooms.append({kivo::makeRoomRow(2, "5"), kivo::makeRoomRow(3, "7300")});
        QCOMPARE(filter.rowCount(), 2);
        // Descending by room number: 7300, ordinal 3, comes before 731, ordinal 1.
        QCOMPARE(filter.index(0, 0).data().toString(), u"3"_s);
        QCOMPARE(filter.index(1, 0).data().toString(), u"1"_s);
    }
};

QTEST_MAIN(RoomFilterModelTest)
#include "room_filter_model_test.moc"
