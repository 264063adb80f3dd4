/*
 * Tests load_window_state and save_window_state against a real file in a per-test temporary
 * folder. Missing or malformed files must give an error text naming the path, and implausible
 * fields are dropped one by one. A save replaces only the named window's entry and only the parts
 * chosen by the flags, and a path under a regular file fails.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "window_state.hpp"

namespace kx4800::platform::shell {
namespace {

namespace fs = std::filesystem;
using core::WindowStateFlags;

class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name make the folder unique, and clearing it first removes whatever
    // an earlier run left there.
    dir_ = fs::temp_directory_path() / ("kx4800-window-state-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The file sits in a subfolder that SetUp does not create, so a save made without a prior write
  // must create it itself.
  fs::path file() const { return dir_ / "state" / "window-state.json"; }
  void write(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }

  fs::path dir_;
};

TEST_F(WindowStateFile, MissingEmptyOrCorruptGivesAnErrorTextNotACrash) {
  EXPECT_FALSE(load_window_state(file(), "main").has_value());
  // Each text fails for a different reason: empty, cut-off JSON, a top level that is not an
  // object, no entry for main, an entry that is not an object, and bytes that are not JSON.
  for (const char* text : {"", "{", "[1,2]", "null", "{\"other\":{\"width\":5,\"height\":5}}", "{\"main\":7}",
                           "\xff\xfe garbage"}) {
    SCOPED_TRACE(text);
    write(text);
    const auto loaded = load_window_state(file(), "main");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().find(file().string()), std::string::npos) << loaded.error();
  }
}

TEST_F(WindowStateFile, ImplausibleFieldsAreDroppedOthersKept) {
  write(
      R"({"main":{"width":-5,"height":600,"x":"10","y":20,"maximized":"yes","fullscreen":true,"decorated":false}})");
  const auto loaded = load_window_state(file(), "main");
  ASSERT_TRUE(loaded.has_value());
  // Width -5 is dropped and height 600 goes with it, so width and height are only kept together;
  // the string "10" for x is dropped as well.
  EXPECT_FALSE(loaded->width.has_value());
  EXPECT_FALSE(loaded->height.has_value());
  EXPECT_FALSE(loaded->x.has_value());
  EXPECT_FALSE(loaded->maximized);
  EXPECT_TRUE(loaded->fullscreen);
  EXPECT_FALSE(loaded->decorated);
}

TEST_F(WindowStateFile, RoundTripsAllSixFlagsAndKeepsOtherWindows) {
  write(R"({"other":{"width":10,"height":10}})");
  const WindowState state{1200, 800, -30, 40, true, true, false, true};
  ASSERT_TRUE(save_window_state(file(), "main", state, WindowStateFlags::all).has_value());
  EXPECT_EQ(load_window_state(file(), "main").value(), state);
  EXPECT_EQ(load_window_state(file(), "other").value().width, 10);
  // No .tmp file may remain beside the target after a successful save.
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

TEST_F(WindowStateFile, FlagsLimitWhatIsWritten) {
  const WindowState first{1200, 800, 5, 6, false, true, true, false};
  ASSERT_TRUE(save_window_state(file(), "main", first, WindowStateFlags::all).has_value());
  const WindowState second{640, 480, 70, 80, true, true, true, true};
  ASSERT_TRUE(save_window_state(file(), "main", second, WindowStateFlags::size).has_value());
  const auto loaded = load_window_state(file(), "main").value();
  EXPECT_EQ(loaded.width, 640);
  EXPECT_EQ(loaded.x, 5);
  EXPECT_FALSE(loaded.maximized);
  EXPECT_FALSE(loaded.fullscreen);
}

TEST_F(WindowStateFile, UnwritableFolderIsAnError) {
  write("{}");
  const fs::path blocked = file() / "inside-a-file.json";  // parent is a regular file
  EXPECT_FALSE(save_window_state(blocked, "main", WindowState{}, WindowStateFlags::all).has_value());
}

}  // namespace
}  // namespace kx4800::platform::shell
