// The real program and the settings folder: it keeps its file under
// XDG_CONFIG_HOME, and with --no-settings it reads and writes nothing there.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/environment.h"
#include "support/home_page_server.h"
#include "support/room_pages.h"
#include "support/temp_folder.h"

namespace kivo {
namespace {

class SettingsFolderTest : public testing::Test {
  protected:
    test::HomePageServer server_;
    test::TempFolder config_;

    // Runs the program until its list window closes after the first scan.
    test::ChildResult runProgram(const std::vector<std::string>& args) {
        std::vector<std::string> argv{server_.address("/")};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runChild(
            KIVO_SETTINGS_DRIVER, argv,
            test::environmentWithoutProxy({"XDG_CONFIG_HOME=" + config_.path().string(),
                                           "HOME=" + config_.path().string(),
                                           "QT_QPA_PLATFORM=offscreen"}));
    }
};

TEST_F(SettingsFolderTest, TheProgramKeepsItsSettingsThere) {
    server_.setPage(test::roomPage(1, 3));
    const test::ChildResult run = runProgram({"--no-prepare"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto file = config_.path() / "kivo-live" / "settings.json";
    const auto settings = nlohmann::json::parse(test::readWholeFile(file), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << test::readWholeFile(file);
    EXPECT_TRUE(settings["settings"].contains("roomListWindow"));
}

TEST_F(SettingsFolderTest, NoSettingsWritesNothing) {
    server_.setPage(test::roomPage(1, 3));
    const test::ChildResult run = runProgram({"--no-prepare", "--no-settings"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(config_.contents(), std::vector<std::string>{});
}

// An unreadable file is kept aside, not overwritten, and the program goes on.
TEST_F(SettingsFolderTest, AnUnreadableFileIsSetAside) {
    server_.setPage(test::roomPage(1, 3));
    std::filesystem::create_directories(config_.path() / "kivo-live");
    test::writeWholeFile(config_.path() / "kivo-live" / "settings.json", "{\"favourites\": [");
    const test::ChildResult run = runProgram({"--no-prepare"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(test::readWholeFile(config_.path() / "kivo-live" / "settings.json.unreadable-1"),
              "{\"favourites\": [");
    EXPECT_TRUE(
        nlohmann::json::parse(test::readWholeFile(config_.path() / "kivo-live" / "settings.json"),
                              nullptr, false)
            .is_object());
}

}  // namespace
}  // namespace kivo
