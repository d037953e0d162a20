// The settings file on disk: round trips, files that cannot be read, files
// of a newer version, failed writes and two programs writing in turn.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/state_file.h"
#include "store/state_json.h"
#include "support/environment.h"
#include "support/named_rows.h"
#include "support/temp_folder.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::readWholeFile;
using test::writeWholeFile;

// Everything comes from the sid, so two calls with the same sid give equal favourites and
// different sids give different addresses and names.
Favourite room(const std::string& sid) {
    return {sid, "http://player/?topSid=" + sid, sid + "号房间", 0};
}

class StateFileTest : public testing::Test {
  protected:
    // A fresh folder for each test; path() puts the file inside a "kivo-live" folder that does not
    // exist yet, so save has to create it.
    test::TempFolder folder_;
    fs::path path() const { return folder_.path() / "kivo-live" / "settings.json"; }
};

// Loading when there is no file must not create one as a side effect.
TEST_F(StateFileTest, NoFileIsTheEmptyStateAndNothingSetAside) {
    StateFile file(path());
    const StateLoad load = file.load();
    EXPECT_FALSE(load.setAside);
    EXPECT_EQ(load.state, BrowserState{});
    EXPECT_FALSE(fs::exists(path()));
}

TEST_F(StateFileTest, SaveThenLoadInANewProgramGivesTheSameState) {
    BrowserState state;
    toggleFavourite(state, room("731"), 1700000000);
    recordPlay(state, {"http://a/", "45号房间", 1700000001});
    state.settings.roomListWindow = WindowPlace{5, 6, 319, 457};
    state.settings.refreshMinutes = 1;
    StateFile writer(path());
    // The writer loads before it saves, as a running program does.
    writer.load();
    ASSERT_TRUE(writer.save(state));
    StateFile reader(path());
    const StateLoad load = reader.load();
    EXPECT_FALSE(load.setAside);
    EXPECT_EQ(load.state, state);
    // Only the file and its lock: no temporary file left behind.
    EXPECT_EQ(folder_.contents(), (std::vector<std::string>{"kivo-live", "kivo-live/settings.json",
                                                            "kivo-live/settings.json.lock"}));
    // Masked to the permission bits, the file must be 0600: readable and writable only by its
    // owner.
    EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// name labels the row; content is written byte for byte as the settings file.
struct UnreadableRow : test::NamedRow {
    std::string content;
};

class UnreadableFile : public StateFileTest, public testing::WithParamInterface<UnreadableRow> {};

// The file is kept for the user under another name, the load says so once,
// and the next save starts a new file beside it.
TEST_P(UnreadableFile, IsSetAsideAndReported) {
    // The test writes the file itself instead of going through save, so it makes the folder first.
    fs::create_directories(path().parent_path());
    writeWholeFile(path(), GetParam().content);
    StateFile file(path());
    const StateLoad load = file.load();
    EXPECT_TRUE(load.setAside);
    EXPECT_FALSE(load.problem.empty());
    EXPECT_EQ(load.setAsidePath, fs::path(path().string() + ".unreadable-1"));
    EXPECT_EQ(readWholeFile(load.setAsidePath), GetParam().content);
    EXPECT_EQ(load.state, BrowserState{});

    BrowserState state;
    toggleFavourite(state, room("1"), 1);
    ASSERT_TRUE(file.save(state));
    // The new save writes at path and leaves the set-aside copy's bytes as they were.
    EXPECT_EQ(readWholeFile(load.setAsidePath), GetParam().content);
    const StateLoad again = StateFile(path()).load();
    EXPECT_FALSE(again.setAside);
    EXPECT_EQ(again.state.favourites.size(), 1u);
}

// Real serialised output with two favourites, indented by 2, so that the "cut short" row halves
// genuine JSON.
std::string validFile() {
    BrowserState state;
    toggleFavourite(state, room("731"), 1);
    toggleFavourite(state, room("732"), 1);
    nlohmann::json document;
    writeState(state, document);
    return document.dump(2);
}

// Every row must fail to load. The last row is valid JSON but 9 bytes longer than
// maxStateFileBytes (7 bytes before the run of 'a' and 2 after it), so it fails on size alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnreadableFile,
    testing::Values(UnreadableRow{{"not JSON"}, "favourites = 731\n"},
                    UnreadableRow{{"cut short"}, validFile().substr(0, validFile().size() / 2)},
                    UnreadableRow{{"empty"}, ""},
                    UnreadableRow{{"binary"}, std::string("\0\xff\xfe{", 4)},
                    UnreadableRow{{"an array"}, "[{\"sid\": \"731\"}]"},
                    UnreadableRow{{"larger than any settings"},
                                  "{\"x\": \"" + std::string(maxStateFileBytes, 'a') + "\"}"}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Parameter names must not contain spaces, so "cut short" becomes "cut_short".
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(StateFileTest, ASecondUnreadableFileTakesTheNextName) {
    fs::create_directories(path().parent_path());
    writeWholeFile(path(), "one");
    // The first load moves "one" to ".unreadable-1", so the second unreadable file cannot take
    // that name.
    StateFile(path()).load();
    writeWholeFile(path(), "two");
    const StateLoad load = StateFile(path()).load();
    EXPECT_EQ(load.setAsidePath, fs::path(path().string() + ".unreadable-2"));
    EXPECT_EQ(readWholeFile(path().string() + ".unreadable-1"), "one");
}

// Version 3 and "sync" are not modelled by the state; the load must still succeed, and the save
// must write them back untouched alongside the changed setting.
TEST_F(StateFileTest, ANewerVersionsFileIsReadAndItsKeysKept) {
    fs::create_directories(path().parent_path());
    writeWholeFile(path(), R"({"version": 3, "sync": {"account": "me"},
        "favourites": [{"sid": "731", "address": "a", "name": "n", "lastSeen": 4}]})");
    StateFile file(path());
    StateLoad load = file.load();
    EXPECT_FALSE(load.setAside);
    ASSERT_EQ(load.state.favourites.size(), 1u);
    load.state.settings.muted = true;
    ASSERT_TRUE(file.save(load.state));
    const auto written = nlohmann::json::parse(readWholeFile(path()));
    EXPECT_EQ(written["version"], 3);
    EXPECT_EQ(written["sync"]["account"], "me");
    EXPECT_EQ(written["settings"]["muted"], true);
}

// A write that cannot end (here the name is taken by a folder) reports why
// and leaves no temporary file behind.
TEST_F(StateFileTest, AFailedWriteSaysWhyAndLeavesNothingBehind) {
    // A folder that takes the file's own name makes writing the file impossible.
    fs::create_directories(path());
    StateFile file(path());
    BrowserState state;
    toggleFavourite(state, room("1"), 1);
    const Outcome<BrowserState> saved = file.save(state);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.reason().find("cannot write"), std::string::npos) << saved.reason();
    // Even after the failure, the lock file stays, and the folder at path is listed as
    // "kivo-live/settings.json".
    EXPECT_EQ(folder_.contents(), (std::vector<std::string>{"kivo-live", "kivo-live/settings.json",
                                                            "kivo-live/settings.json.lock"}));
}

// Two StateFile objects on one path stand for two running programs. Each save's value is used as
// that program's new state: after the second save, b holds both 731 and 45.
TEST_F(StateFileTest, TwoProgramsKeepEachOthersFavourites) {
    StateFile first(path());
    StateFile second(path());
    BrowserState a = first.load().state;
    BrowserState b = second.load().state;

    toggleFavourite(a, room("731"), 1);
    a = first.save(a).value();
    toggleFavourite(b, room("45"), 1);
    b = second.save(b).value();
    EXPECT_EQ(b.favourites.size(), 2u);

    toggleFavourite(a, room("731"), 2);  // unstarred in the first program
    a = first.save(a).value();
    b.settings.volume = 20;  // the second only changes a setting
    // b still lists 731, because it took it from the file before the unstar; the file must end
    // with only 45, so a stale copy cannot bring an unstarred favourite back.
    b = second.save(b).value();

    const BrowserState onDisk = StateFile(path()).load().state;
    ASSERT_EQ(onDisk.favourites.size(), 1u);
    EXPECT_EQ(onDisk.favourites[0].sid, "45");
    EXPECT_EQ(onDisk.settings.volume, 20);
}

// xdg and home are the values of the two variables, with nullopt meaning unset; expected is the
// full path string, empty when neither variable gives a folder.
struct PathRow : test::NamedRow {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
};

class DefaultPath : public testing::TestWithParam<PathRow> {};

TEST_P(DefaultPath, FollowsTheXdgRules) {
    // ScopedEnv puts both variables back after each row, so rows do not leak into one another.
    const test::ScopedEnv env{{"XDG_CONFIG_HOME", GetParam().xdg}, {"HOME", GetParam().home}};
    EXPECT_EQ(defaultStateFilePath().string(), GetParam().expected);
}

// An empty or relative XDG_CONFIG_HOME falls back to HOME: for example, "cfg" gives
// "/home/u/.config/kivo-live/settings.json".
INSTANTIATE_TEST_SUITE_P(
    Rows, DefaultPath,
    testing::Values(
        PathRow{{"XDG_CONFIG_HOME"}, "/cfg", "/home/u", "/cfg/kivo-live/settings.json"},
        PathRow{{"HOME when unset"},
                std::nullopt,
                "/home/u",
                "/home/u/.config/kivo-live/settings.json"},
        PathRow{{"HOME when empty"}, "", "/home/u", "/home/u/.config/kivo-live/settings.json"},
        PathRow{
            {"HOME when relative"}, "cfg", "/home/u", "/home/u/.config/kivo-live/settings.json"},
        PathRow{{"nowhere"}, std::nullopt, std::nullopt, ""}));

}  // namespace
}  // namespace kivo
