// A room's movie as the plug-in ran it in a page of its own site: it plays
// from where its address leads (redirects), it may script its page
// (ExternalInterface), and nothing of the program's is reachable from there.
#include <QObject>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/player_window.h"
#include "app/program_state.h"
#include "relay/relay_names.h"
#include "support/flash_player_fixture.h"
#include "support/room_pages.h"
#include "support/test_movies.h"

using kivo::test::FlashSite;
using kivo::test::movieTimeoutMs;

namespace {

constexpr int firstRoom = 731;

}  // namespace

class FlashScriptTest : public QObject, kivo::test::FlashPlayerFixture {
    Q_OBJECT

  private:
    // The movie's variable requests, as "host path?query", oldest first.
    std::vector<std::string> variableRequests() {
        std::vector<std::string> lines;
        for (const auto& request : site_->variableRequests()) {
            lines.push_back(request.host + " " + request.path + "?" + request.query);
        }
        return lines;
    }

  private slots:
    void initTestCase() { startSite(firstRoom, 2); }
    void init() { QVERIFY(openList()); }
    void cleanup() { closeWindows(); }

    // Most real players finish starting only where ExternalInterface is
    // available; the plug-in gave it to a movie in a page of its own site.
    void aMovieMayScriptItsOwnPage() {
        KIVO_REQUIRE_RUFFLE();
        site_->setAnswer({std::string(kivo::flashContentType), kivo::test::scriptAccessMovie()});
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom, "script=1") > 0, movieTimeoutMs);
        // The next room's movie too, with its own variables.
        doubleClickRow(1);
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom + 1, "script=1") > 0, movieTimeoutMs);
    }

    // The page's scripts and the movie share one world; the program's
    // helpers are not in it, so calling them by name does nothing.
    void theProgramsHelpersAreOutOfTheMoviesReach() {
        KIVO_REQUIRE_RUFFLE();
        site_->setAnswer({std::string(kivo::flashContentType), kivo::test::helperCallingMovie()});
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom, "calls=1") > 0, movieTimeoutMs);
        // Twice a second, after its calls: it goes on playing and drawing.
        const int before = requestsFor(firstRoom, "calls=1");
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom, "calls=1") >= before + 3, 5000);
        QVERIFY(closeTo(viewPixel(viewCentre()), kivo::test::scriptMovieBackground));
        // And the program still stops it when the room changes.
        doubleClickRow(1);
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom + 1, "calls=1") > 0, movieTimeoutMs);
        const int first = requestsFor(firstRoom, "calls=1");
        QTest::qWait(1500);
        QCOMPARE(requestsFor(firstRoom, "calls=1"), first);
    }

    // The movie plays from its final address: its variables are that
    // address's query (the first address's is not merged in), its relative
    // requests resolve against it, and its page has that address's site.
    void aRedirectedAddressPlaysFromWhereItLeads_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");  // the first variable request
        const QString relative = QStringLiteral("/vendor/player.swf?autoplay=true&topSid=99");
        const QString expected = QString::fromStdString(kivo::test::playerHostName()) +
                                 QStringLiteral(" /vendor/vars.txt?topSid=99");
        QTest::newRow("301") << 301 << relative << expected;
        QTest::newRow("302") << 302 << relative << expected;
        QTest::newRow("303") << 303 << relative << expected;
        QTest::newRow("307") << 307 << relative << expected;
        QTest::newRow("308") << 308 << relative << expected;
        QTest::newRow("relative to the path")
            << 302 << QStringLiteral("../../vendor/player.swf?topSid=99")
            << QString::fromStdString(kivo::test::playerHostName()) +
                   QStringLiteral(" /r/rc/veltrano/main/vendor/vars.txt?topSid=99");
        QTest::newRow("another host")
            << 302 << QStringLiteral("http://cdn.kivo.test/vendor/player.swf?topSid=99")
            << QStringLiteral("cdn.kivo.test /vendor/vars.txt?topSid=99");
    }
    void aRedirectedAddressPlaysFromWhereItLeads() {
        QFETCH(int, status);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        KIVO_REQUIRE_RUFFLE();
        FlashSite::Answer answer;
        answer.redirectStatus = status;
        answer.location = location.toStdString();
        site_->setAnswer(answer);
        site_->serve("/vendor/player.swf", kivo::test::variablesMovie());
        site_->serve("/r/rc/veltrano/main/vendor/player.swf", kivo::test::variablesMovie());
        doubleClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(!variableRequests().empty(), movieTimeoutMs);
        QCOMPARE(QString::fromStdString(variableRequests().front()), expected);
        QCOMPARE(requestsFor(firstRoom), 0);
        // The page is of the final address's site, under the relay's name for it.
        const std::string host = player()->webView()->page()->url().host().toStdString();
        const std::optional<kivo::RelayOrigin> origin =
            kivo::originOfRelayHost(host, kivo::relayTokenOf(host));
        QVERIFY(origin.has_value());
        QCOMPARE(QString::fromStdString(origin->host), expected.section(u' ', 0, 0));
    }
};

// The test drives the windows: closing the last one does not end it.
int main(int argc, char* argv[]) {
    return kivo::test::runPlayerTest<FlashScriptTest>(argc, argv);
}

#include "flash_script_test.moc"
