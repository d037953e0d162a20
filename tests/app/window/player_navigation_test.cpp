// Where a room's movie or its page may take the player: another movie plays
// there through the relay, a public page opens in the user's web browser,
// and nothing else happens; the player never shows another page.
#include <QDesktopServices>
#include <QObject>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/player_window.h"
#include "relay/relay_names.h"
#include "support/flash_player_fixture.h"
#include "support/room_pages.h"
#include "support/test_movies.h"

using namespace Qt::StringLiterals;
using kivo::test::FlashSite;
using kivo::test::movieTimeoutMs;

namespace {

constexpr int firstRoom = 731;
// The topSid of the movie a navigation leads to.
constexpr int nextRoom = 900;

enum class Step { plays, opensOutside, nothing };

}  // namespace

// Stands in for the user's web browser: what the program asked it to open.
class BrowserStandIn : public QObject {
    Q_OBJECT

  public:
    BrowserStandIn() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~BrowserStandIn() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    std::vector<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

class PlayerNavigationTest : public QObject, kivo::test::FlashPlayerFixture {
    Q_OBJECT

  private:
    // The room's movie, behind a redirect: navigatingMovie going to `to` in
    // target, or, with no target, pageScriptMovie running `to` as the page's
    // own script. "{local}" stands for the site's address on 127.0.0.1.
    void playNavigatingRoom(const QString& target, QString to) {
        to.replace(QStringLiteral("{local}"),
                   QStringLiteral("http://127.0.0.1:%1").arg(site_->server().port()));
        const std::string value = QUrl::toPercentEncoding(to).toStdString();
        FlashSite::Answer answer;
        answer.redirectStatus = 302;
        if (target.isEmpty()) {
            site_->serve("/vendor/nav.swf", kivo::test::pageScriptMovie());
            answer.location = "/vendor/nav.swf?topSid={topSid}&script=" + value;
        } else {
            site_->serve("/vendor/nav.swf", kivo::test::navigatingMovie());
            answer.location =
                "/vendor/nav.swf?topSid={topSid}&target=" + target.toStdString() + "&to=" + value;
        }
        site_->serve("/vendor/next.swf", kivo::test::variablesMovie());
        site_->setAnswer(answer);
        doubleClickRow(0);
    }
    // The site saw a request for a path ending in path, from any host.
    bool siteSaw(const std::string& path) {
        const std::vector<std::string> log = site_->requestLog();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& line) { return line.ends_with(path); });
    }
    std::string pageSiteHost() {
        const std::string host = player()->webView()->page()->url().host().toStdString();
        const std::optional<kivo::RelayOrigin> origin =
            kivo::originOfRelayHost(host, kivo::relayTokenOf(host));
        return origin ? origin->host : std::string();
    }

  private slots:
    void initTestCase() { startSite(firstRoom, 2); }
    void init() { QVERIFY(openList()); }
    void cleanup() { closeWindows(); }

    void theMovieGoesOnlyWhereTheRulesLetIt_data() {
        QTest::addColumn<QString>("target");  // empty: the page's own script navigates
        QTest::addColumn<QString>("to");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("opened");  // what the user's browser is asked to open
        const QString site = QString::fromStdString("http://" + kivo::test::playerHostName());
        QTest::newRow("another movie, getURL in its window")
            << "_self" << "next.swf?topSid=900" << Step::plays << QString();
        QTest::newRow("another movie, window.open")
            << QString() << "(function(){window.open('next.swf?topSid=900')})" << Step::plays
            << QString();
        QTest::newRow("a page of its site, getURL in a new window")
            << "_blank" << "help.html?x=1" << Step::opensOutside
            << site + u"/vendor/help.html?x=1"_s;
        QTest::newRow("a page of another host, the page's location")
            << QString() << "(function(){location.href='http://www.kivo.test/news?a=1'})"
            << Step::opensOutside << "http://www.kivo.test/news?a=1";
        QTest::newRow("a page of another host, window.open")
            << QString() << "(function(){window.open('https://www.kivo.test/a')})"
            << Step::opensOutside << "https://www.kivo.test/a";
        QTest::newRow("this machine, getURL in its window")
            << "_self" << "{local}/help.html" << Step::nothing << QString();
        QTest::newRow("this machine, getURL in a new window")
            << "_blank" << "{local}/help.html" << Step::nothing << QString();
        QTest::newRow("this machine, window.open")
            << QString() << "(function(){window.open('{local}/help.html')})" << Step::nothing
            << QString();
        QTest::newRow("this machine, a form")
            << QString()
            << "(function(){var f=document.createElement('form');f.method='post';"
               "f.action='{local}/help.html';document.body.appendChild(f);f.submit()})"
            << Step::nothing << QString();
    }
    void theMovieGoesOnlyWhereTheRulesLetIt() {
        QFETCH(QString, target);
        QFETCH(QString, to);
        QFETCH(Step, step);
        QFETCH(QString, opened);
        KIVO_REQUIRE_RUFFLE();
        BrowserStandIn browser;
        playNavigatingRoom(target, to);
        const char* started = target.isEmpty() ? "started=1" : "playing=1";
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom, started) > 0, movieTimeoutMs);
        const QUrl moviePage = player()->webView()->url();
        if (step == Step::plays) {
            QTRY_VERIFY_WITH_TIMEOUT(requestsFor(nextRoom) > 0, movieTimeoutMs);
            // Through the relay, in a page of the movie's site.
            QCOMPARE(pageSiteHost(), kivo::test::playerHostName());
            QVERIFY(player()->webView()->url().path().endsWith(u"/vendor/next.swf"));
        } else {
            if (step == Step::opensOutside) {
                QTRY_VERIFY_WITH_TIMEOUT(!browser.opened.empty(), 5000);
            }
            // Time for a navigation the player did not refuse to show.
            QTest::qWait(2000);
            QCOMPARE(player()->webView()->url(), moviePage);
            if (target == u"_self") {  // the movie is still there and playing
                const int before = requestsFor(firstRoom, "playing=1");
                QTRY_VERIFY_WITH_TIMEOUT(requestsFor(firstRoom, "playing=1") > before, 5000);
            }
        }
        QCOMPARE(browser.opened.size(), opened.isEmpty() ? 0U : 1U);
        if (!opened.isEmpty()) {
            QCOMPARE(browser.opened.front().toString(), opened);
        }
        QVERIFY(!siteSaw("/help.html"));
        QVERIFY(!siteSaw("/news"));
        QVERIFY(!siteSaw("/a"));
    }
};

// The test drives the windows: closing the last one does not end it.
int main(int argc, char* argv[]) {
    return kivo::test::runPlayerTest<PlayerNavigationTest>(argc, argv);
}

#include "player_navigation_test.moc"
