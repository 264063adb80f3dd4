/*
 * Tests ReplacementFile on a real temporary folder. A full write-and-rename must keep the target's
 * mode and leave already-open readers on the old bytes. An abandoned replacement must leave
 * nothing behind, and an unwritable folder must produce the system's reason. The target starts as
 * the 11-byte "old program" with mode 0750.
 */
#include "update/replacement_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "signed_package.hpp"

namespace kx4800::core {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Sorting makes the comparison independent of directory order.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mode 0750 differs from the 0755 default, so the test shows the existing mode is copied and
    // not invented.
    write_file(target_, "old program");
    ::chmod(target_.c_str(), 0750);
  }
  TempDir dir_;
  std::filesystem::path target_ = dir_.path() / "kx4800-interface";
};

TEST_F(ReplacementFileTest, ReplacesInOneRenameKeepingTheModeAndWhatIsOpen) {
  // A running program keeps its open file; the rename must not touch its bytes.
  const int old_open = ::open(target_.c_str(), O_RDONLY);
  ASSERT_GE(old_open, 0);

  auto file = ReplacementFile::create_beside(target_);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->temporary_path().parent_path(), dir_.path());
  // Two writes show that data is appended, while the target stays untouched until the rename.
  ASSERT_TRUE(file->write(bytes_of("new ")));
  ASSERT_TRUE(file->write(bytes_of("program")));
  EXPECT_EQ(read_file(target_), "old program") << "nothing changes before the rename";
  std::string seen;
  ASSERT_TRUE(
      file->with_contents([&](std::span<const unsigned char> all) { seen.assign(all.begin(), all.end()); }));
  EXPECT_EQ(seen, "new program");

  auto replaced = file->replace_target();
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read_file(target_), "new program");
  struct stat info {};
  ASSERT_EQ(::stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // Only the target remains, so the temporary name was used up by the rename.
  EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"kx4800-interface"});

  char old_bytes[32] = {};
  // 11 is the length of "old program". The old descriptor still reads the replaced file's bytes
  // after the rename.
  ASSERT_EQ(::pread(old_open, old_bytes, sizeof old_bytes, 0), 11);
  EXPECT_EQ(std::string(old_bytes), "old program");
  ::close(old_open);
}

TEST_F(ReplacementFileTest, AnAbandonedReplacementLeavesTheOldFileAndNoTemporaryFile) {
  {
    auto file = ReplacementFile::create_beside(target_);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(bytes_of("half a progr")));
  }
  EXPECT_EQ(read_file(target_), "old program");
  EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"kx4800-interface"});
}

TEST_F(ReplacementFileTest, AFolderThatCannotBeWrittenIsAnErrorWithTheSystemsReason) {
  auto missing = ReplacementFile::create_beside(dir_.path() / "no-such-folder" / "program");
  ASSERT_FALSE(missing);
  // The expected texts are the C library's strerror messages for these errors.
  EXPECT_EQ(missing.error(),
            "Cannot write to " + (dir_.path() / "no-such-folder").string() + ": No such file or directory");

  // Not even root may create files in /sys.
  auto refused = ReplacementFile::create_beside("/sys/kx4800-interface");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Cannot write to /sys: Permission denied");
}

}  // namespace
}  // namespace kx4800::core
