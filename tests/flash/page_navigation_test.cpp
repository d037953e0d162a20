// Where the player's page may go when it or its movie navigates: movies
// play in the player, public pages open in the user's browser, and nothing
// else happens, whatever the address.
#include <gtest/gtest.h>

#include <string>

#include "flash/page_navigation.h"
#include "relay/movie_relay.h"
#include "support/named_rows.h"

namespace kivo {
namespace {

struct Row : test::NamedRow {
    std::string address;  // the site's address (port spelled out), or any other the page names
    bool relayed;         // the page names it under the relay's name for its site
    PageNavigationStep step;
};

class PageNavigationTest : public testing::TestWithParam<Row> {
  protected:
    static void SetUpTestSuite() {
        relay_ = new MovieRelay({});
        ASSERT_TRUE(relay_->start()) << relay_->startFailure();
        relay_->relayMovie("http://player.kivo.test/r/main.swf?topSid=1");
    }
    static void TearDownTestSuite() {
        delete relay_;
        relay_ = nullptr;
    }
    static MovieRelay* relay_;
};

MovieRelay* PageNavigationTest::relay_ = nullptr;

constexpr auto play = PageNavigationStep::play;
constexpr auto openOutside = PageNavigationStep::openOutside;
constexpr auto refuse = PageNavigationStep::refuse;

TEST_P(PageNavigationTest, GoesOnlyWhereTheRulesLetIt) {
    const Row& row = GetParam();
    const std::string asked = row.relayed ? relay_->relayAddress(row.address) : row.address;
    ASSERT_FALSE(asked.empty());
    const PageNavigation navigation = choosePageNavigation(asked, relay_);
    EXPECT_EQ(navigation.step, row.step);
    // What plays or opens is the site's own address, never the relay's.
    EXPECT_EQ(navigation.address, row.step == refuse ? std::string() : row.address);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PageNavigationTest,
    testing::Values(
        Row{{"AnotherMovieOfTheSite"},
            "http://player.kivo.test:80/r/other.swf?topSid=2",
            true,
            play},
        Row{{"AMovieNamedInCapitals"}, "http://cdn.kivo.test:80/MOVIE.SWF", true, play},
        Row{{"AMovieGivenByItsOwnAddress"}, "https://cdn.kivo.test/a/b.swf#x", false, play},
        Row{{"APageOfTheSite"}, "http://player.kivo.test:80/help.html?x=1", true, openOutside},
        Row{{"APageOfAnotherHost"}, "https://www.example.com/", false, openOutside},
        Row{{"SwfInTheQueryOnly"}, "http://www.example.com:80/go?to=a.swf", true, openOutside},
        Row{{"APageOnThisMachine"}, "http://127.0.0.1:8080/admin", false, refuse},
        Row{{"TheSameThroughTheRelay"}, "http://127.0.0.1:8080/admin", true, refuse},
        Row{{"AMovieOnThisMachine"}, "http://localhost/evil.swf", true, refuse},
        Row{{"APageOnAPrivateNetwork"}, "http://192.168.1.1/", false, refuse},
        Row{{"AnotherRelaySName"}, "http://abc.0123456789.localhost:1234/a.swf", false, refuse},
        Row{{"AScript"}, "javascript:alert(1)", false, refuse},
        Row{{"ALocalFile"}, "file:///home/a/movie.swf", false, refuse},
        Row{{"APageOfData"}, "data:text/html,<b>x</b>", false, refuse},
        Row{{"TheProgramSScheme"}, "kivo-ruffle://ruffle/ruffle.js", false, refuse},
        Row{{"TheBlankPage"}, "about:blank", false, refuse}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageNavigation, WithoutARelayNothingPlaysOrOpens) {
    const PageNavigation navigation =
        choosePageNavigation("http://player.kivo.test/r/other.swf", nullptr);
    EXPECT_EQ(navigation.step, refuse);
    EXPECT_TRUE(navigation.address.empty());
}

}  // namespace
}  // namespace kivo
