// Favourites, history and settings as plain data: the operations, the JSON
// document and the merge of two programs' changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/browser_state.h"
#include "store/state_json.h"
#include "store/state_merge.h"
#include "support/named_rows.h"

namespace kivo {
namespace {

using nlohmann::json;

// A favourite whose address and name are built from sid: fields are sid, address, name and
// lastSeen.
Favourite room(const std::string& sid, std::int64_t seen = 0) {
    return {sid, "http://player/?topSid=" + sid, sid + "号房间", seen};
}

// A play of sid's room: fields are address, name and playedAt.
HistoryEntry play(const std::string& sid, std::int64_t at) {
    return {"http://player/?topSid=" + sid, sid + "号房间", at};
}

std::vector<std::string> sids(const BrowserState& state) {
    std::vector<std::string> out;
    for (const Favourite& f : state.favourites) {
        out.push_back(f.sid);
    }
    return out;
}

std::vector<std::string> played(const BrowserState& state) {
    std::vector<std::string> out;
    for (const HistoryEntry& e : state.history) {
        out.push_back(e.name);
    }
    return out;
}

// toggleFavourite returns true when it adds and false when it removes. It matches by sid alone,
// and an empty sid is refused with false and no change.
TEST(Favourites, ToggleStarsAndUnstarsByRoomNumber) {
    BrowserState state;
    EXPECT_TRUE(toggleFavourite(state, room("731"), 100));
    ASSERT_NE(findFavourite(state, "731"), nullptr);
    EXPECT_EQ(findFavourite(state, "731")->lastSeen, 100);
    // Another address for the same number is the same room.
    Favourite moved = room("731");
    moved.address = "http://elsewhere/";
    EXPECT_FALSE(toggleFavourite(state, moved, 200));
    EXPECT_TRUE(state.favourites.empty());
    EXPECT_FALSE(toggleFavourite(state, room(""), 1));
    EXPECT_TRUE(state.favourites.empty());
}

TEST(Favourites, AScanRenewsTheNameAndTimeOfThoseListed) {
    BrowserState state;
    toggleFavourite(state, room("731"), 10);
    toggleFavourite(state, room("45"), 10);
    // Only favourites whose sid is listed get the new name and time. A listed room that is not a
    // favourite ("9") is not added.
    noteListedRooms(state, {{"731", "新名字"}, {"9", "9号房间"}}, 99);
    EXPECT_EQ(state.favourites[0].name, "新名字");
    EXPECT_EQ(state.favourites[0].lastSeen, 99);
    EXPECT_EQ(state.favourites[1].lastSeen, 10);  // not listed: as it was
    EXPECT_EQ(sids(state), (std::vector<std::string>{"731", "45"}));
}

// recordPlay puts the newest play first and drops an earlier entry for the same room. After 82
// plays of distinct rooms the list holds maxHistoryEntries: the newest, 179, down to 130, which is
// 179 − 49.
TEST(History, NewestFirstOneEntryARoomAtMostFifty) {
    BrowserState state;
    recordPlay(state, play("1", 1));
    recordPlay(state, play("2", 2));
    recordPlay(state, play("1", 3));
    EXPECT_EQ(played(state), (std::vector<std::string>{"1号房间", "2号房间"}));
    for (int i = 0; i < 80; ++i) {
        recordPlay(state, play(std::to_string(100 + i), 10 + i));
    }
    ASSERT_EQ(state.history.size(), maxHistoryEntries);
    EXPECT_EQ(state.history.front().name, "179号房间");
    EXPECT_EQ(state.history.back().name, "130号房间");
}

// The state is written, dumped to text and parsed again, then compared whole. This covers a
// negative window position, full-width digits in the filter and every setting.
TEST(StateJson, RoundTripKeepsEverything) {
    BrowserState state;
    toggleFavourite(state, room("731"), 1700000000);
    toggleFavourite(state, room("007"), 5);
    recordPlay(state, play("45", 1700000100));
    state.settings.roomListWindow = WindowPlace{10, 20, 319, 457};
    state.settings.playerWindow = WindowPlace{-1200, 0, 800, 600};
    state.settings.volume = 35;
    state.settings.muted = true;
    state.settings.filter = "７３１";
    state.settings.favouritesOnly = true;
    state.settings.sort = {1, true};
    state.settings.refreshMinutes = 5;
    json document;
    writeState(state, document);
    const Outcome<BrowserState> read = readState(json::parse(document.dump()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), state);
}

// One row of the parameterized test: a name, a JSON document and the state readState should give.
struct FieldRow : test::NamedRow {
    const char* document;
    BrowserState expected;
};

BrowserState withSettings(BrowserSettings settings) {
    BrowserState state;
    state.settings = settings;
    return state;
}

BrowserState withFavourites(std::vector<Favourite> favourites) {
    BrowserState state;
    state.favourites = std::move(favourites);
    return state;
}

class StateJsonFields : public testing::TestWithParam<FieldRow> {};

TEST_P(StateJsonFields, BadValuesAreLeftOutOrBroughtIntoRange) {
    // Each document must still read; a bad value is clamped or dropped back to its default, never
    // a reason to refuse.
    const Outcome<BrowserState> read = readState(json::parse(GetParam().document));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), GetParam().expected);
}

BrowserSettings volume(int v) {
    BrowserSettings s;
    s.volume = v;
    return s;
}

// Volume 250 is clamped to 100, but a value beyond int is dropped. So are a refresh interval not
// offered, a window of zero width, an unknown sort column and settings that are not an object.
// Favourites without a sid, with letters in it, repeated (the first is kept) or not an object are
// skipped. History without an address is skipped, and the rest is ordered newest first by
// playedAt.
INSTANTIATE_TEST_SUITE_P(
    Rows, StateJsonFields,
    testing::Values(
        FieldRow{{"empty object"}, "{}", {}},
        FieldRow{
            {"volume above 100"}, R"({"settings": {"volume": 250}})", withSettings(volume(100))},
        FieldRow{{"volume of the wrong type"}, R"({"settings": {"volume": "loud"}})", {}},
        FieldRow{{"volume beyond int"}, R"({"settings": {"volume": 99999999999}})", {}},
        FieldRow{{"an interval not offered"}, R"({"settings": {"refreshMinutes": 3}})", {}},
        FieldRow{{"a window without size"},
                 R"({"settings": {"playerWindow": {"x": 1, "y": 2, "width": 0, "height": 5}}})",
                 {}},
        FieldRow{{"a sort column that does not exist"},
                 R"({"settings": {"sortColumn": 9, "sortDescending": true}})",
                 {}},
        FieldRow{{"settings not an object"}, R"({"settings": [1, 2]})", {}},
        FieldRow{{"favourite without a number, with letters, twice, not an object"},
                 R"({"favourites": [{"address": "a"}, {"sid": "12a"}, {"sid": "5", "name": "x"},
                                    {"sid": "5", "name": "y"}, 7]})",
                 withFavourites({{"5", "", "x", 0}})},
        FieldRow{{"history without an address, out of order"},
                 R"({"history": [{"name": "n"}, {"address": "a", "playedAt": 1},
                                 {"address": "b", "playedAt": 2}]})",
                 [] {
                     BrowserState s;
                     s.history = {{"b", "", 2}, {"a", "", 1}};
                     return s;
                 }()}));

// Keys readState does not know, at the top and inside settings, survive writeState into the same
// document, while the known values are replaced.
TEST(StateJson, ANewerVersionKeepsItsOwnKeys) {
    json document = json::parse(R"({"version": 7, "cloud": {"token": "x"},
        "favourites": [{"sid": "731", "address": "a", "name": "n", "colour": "red"}],
        "settings": {"volume": 40, "theme": "dark"}})");
    const Outcome<BrowserState> read = readState(document);
    ASSERT_TRUE(read);
    EXPECT_EQ(sids(read.value()), std::vector<std::string>{"731"});
    EXPECT_EQ(read.value().settings.volume, 40);
    BrowserState changed = read.value();
    changed.settings.volume = 60;
    writeState(changed, document);
    EXPECT_EQ(document["version"], 7);
    EXPECT_EQ(document["cloud"]["token"], "x");
    EXPECT_EQ(document["settings"]["theme"], "dark");
    EXPECT_EQ(document["settings"]["volume"], 60);
}

TEST(StateJson, NotAnObjectIsRefused) {
    // A document that is not an object fails as a whole.
    EXPECT_FALSE(readState(json::parse("[1, 2]")));
    EXPECT_FALSE(readState(json::parse("null")));
}

TEST(FavouritesFile, ExportImportRoundTripAddsOnlyNewRooms) {
    BrowserState mine;
    toggleFavourite(mine, room("731"), 1);
    toggleFavourite(mine, room("45"), 2);
    const std::string file = exportFavourites(mine);

    BrowserState other;
    toggleFavourite(other, room("45"), 9);
    const auto parsed = parseFavouritesFile(file);
    ASSERT_TRUE(parsed);
    // Only 731 is new, so the count is 1 and it goes after the favourites already there.
    EXPECT_EQ(importFavourites(other, parsed.value()), 1);
    EXPECT_EQ(sids(other), (std::vector<std::string>{"45", "731"}));
    EXPECT_EQ(other.favourites[0].lastSeen, 9);  // the room kept is not replaced
}

TEST(FavouritesFile, WhatIsNotAFavouritesFileIsRefusedWithItsReason) {
    // Bad JSON, an array and an object without favourites each get their own reason.
    EXPECT_EQ(parseFavouritesFile("{\"favourites\": [").reason(), "not a JSON file");
    EXPECT_EQ(parseFavouritesFile("[]").reason(), "no favourites in the file");
    EXPECT_EQ(parseFavouritesFile("{}").reason(), "no favourites in the file");
}

// Two programs loaded the same state (base); each changed its own copy; the
// one that writes second merges its changes into the file as the first left it.
TEST(MergeStates, NeitherProgramLosesTheOthersChanges) {
    BrowserState base;
    toggleFavourite(base, room("1"), 1);
    toggleFavourite(base, room("2"), 1);
    recordPlay(base, play("1", 10));

    BrowserState first = base;  // stars 3, unstars 1, plays 5
    toggleFavourite(first, room("3"), 2);
    toggleFavourite(first, room("1"), 2);
    recordPlay(first, play("5", 30));
    first.settings.volume = 10;

    BrowserState second = base;  // stars 4, renames 2, plays 6
    toggleFavourite(second, room("4"), 3);
    second.favourites[1].name = "二";
    recordPlay(second, play("6", 20));
    second.settings.volume = 70;

    // Arguments are base, the state of the program writing now, and the state found in the file.
    // Favourites: 1 was unstarred by first, 2 keeps second's new name, and the additions follow, 3
    // (from the file) before 4. History is ordered by time: 5 at 30, 6 at 20, 1 at 10.
    const BrowserState merged = mergeStates(base, second, first);
    EXPECT_EQ(sids(merged), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(merged.favourites[0].name, "二");
    EXPECT_EQ(played(merged), (std::vector<std::string>{"5号房间", "6号房间", "1号房间"}));
    EXPECT_EQ(merged.settings.volume, 70);  // the settings of the program writing last
}

TEST(MergeStates, ClearingTheHistoryClearsWhatThisProgramKnew) {
    BrowserState base;
    recordPlay(base, play("1", 10));
    BrowserState theirs = base;
    recordPlay(theirs, play("2", 20));  // played in the other program meanwhile
    BrowserState mine = base;
    mine.history.clear();
    // Clearing removes the entries known at base, but the play the other program added meanwhile
    // stays.
    EXPECT_EQ(played(mergeStates(base, mine, theirs)), std::vector<std::string>{"2号房间"});
}

}  // namespace
}  // namespace kivo
