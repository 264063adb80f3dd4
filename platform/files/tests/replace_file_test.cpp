/*
 * Tests replace_file and ReplacementFile in a fresh temporary folder per test, made by mkdtemp and
 * removed in the fixture's destructor. Each test checks the resulting contents and modes. It then
 * lists the folder with names() to show that no hidden temporary was left. Failures are provoked
 * with a missing folder, a folder at the path, a file size limit standing in for a full disk, and
 * a system folder no one may create files in.
 */
#include "kx4800/platform/files/replace_file.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "file_size_limit.hpp"
#include "kx4800/platform/files/replacement_file.hpp"

namespace kx4800::platform::files {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
 protected:
  ReplaceFile() {
    std::string pattern = (fs::temp_directory_path() / "kx4800-files-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; without the folder no test can run, so it aborts.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
  }
  ~ReplaceFile() override { fs::remove_all(root); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    // Sorted so results do not depend on directory order; hidden names are listed too, which is
    // how a leftover temporary shows up.
    for (const auto& entry : fs::directory_iterator(root)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path root;
};

TEST_F(ReplaceFile, CreatesOrReplacesWholeAndKeepsThePermissionBits) {
  const fs::path created = root / "new.json";
  ASSERT_TRUE(replace_file(created, "{}"));
  EXPECT_EQ(read(created), "{}");

  const fs::path old = root / "old.pdf";
  // A 10000-byte old file replaced by "short": no tail of the old bytes may remain.
  std::ofstream(old) << std::string(10'000, 'x');
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(replace_file(old, "short"));
  EXPECT_EQ(read(old), "short");
  // The replacement takes the old file's mode, not the one it was created with.
  EXPECT_EQ(fs::status(old).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A link at the path is replaced; the file it pointed at stays as it was.
  const fs::path target = root / "target.txt";
  std::ofstream(target) << "target";
  fs::create_symlink(target, root / "link.txt");
  ASSERT_TRUE(replace_file(root / "link.txt", "via link"));
  EXPECT_FALSE(fs::is_symlink(root / "link.txt"));
  EXPECT_EQ(read(root / "link.txt"), "via link");
  EXPECT_EQ(read(target), "target");

  // Only the four named files remain: no temporary beside any of them.
  EXPECT_EQ(names(), (std::vector<std::string>{"link.txt", "new.json", "old.pdf", "target.txt"}));
}

TEST_F(ReplaceFile, AFailureLeavesTheOldFileAndNoTemporary) {
  const fs::path kept = root / "kept.json";
  std::ofstream(kept) << "old contents";
  fs::create_directory(root / "folder");
  struct Case {
    const char* what;
    fs::path path;
    int error;
    std::size_t size_limit;  // 0: none
  };
  // Each case writes 100000 bytes; with the 4096-byte limit the write fails with EFBIG partway,
  // after the temporary already exists.
  for (const Case& c : {Case{"no such folder", root / "missing" / "f.json", ENOENT, 0},
                        Case{"a folder in the way", root / "folder", EISDIR, 0},
                        Case{"the disk fills up midway", kept, EFBIG, 4096}}) {
    std::expected<void, std::error_code> result;
    {
      // The limit lives only in this scope, so the reads and listings below are not restricted by
      // it.
      std::optional<testing::FileSizeLimit> full;
      if (c.size_limit != 0) full.emplace(c.size_limit);
      result = replace_file(c.path, std::string(100'000, 'n'));
    }
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().value(), c.error) << c.what << ": " << result.error().message();
    // kept.json is checked in every case, not only the one that targets it.
    EXPECT_EQ(read(kept), "old contents") << c.what;
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "kept.json"})) << c.what;
  }
}

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(ReplaceFile, AStreamedReplacementTakesThePlaceOfARunningProgramInOneRename) {
  const fs::path program = root / "kx4800-interface";
  std::ofstream(program) << "old program";
  ::chmod(program.c_str(), 0750);
  // A running program keeps its open file; the rename must not touch its bytes.
  const int old_open = ::open(program.c_str(), O_RDONLY);
  ASSERT_GE(old_open, 0);

  // 0755 would apply only to a new file; the existing program's 0750 must win.
  auto file = ReplacementFile::create_beside(program, 0755);
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->temporary_path().parent_path(), root);
  ASSERT_TRUE(file->write(bytes_of("new ")));
  ASSERT_TRUE(file->write(bytes_of("program")));
  EXPECT_EQ(read(program), "old program") << "nothing changes before the rename";
  std::string seen;
  ASSERT_TRUE(
      file->with_contents([&](std::span<const unsigned char> all) { seen.assign(all.begin(), all.end()); }));
  EXPECT_EQ(seen, "new program");

  auto replaced = file->replace_target();
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(read(program), "new program");
  EXPECT_EQ(mode_of(program), 0750u);
  EXPECT_EQ(names(), std::vector<std::string>{"kx4800-interface"});

  char old_bytes[32] = {};
  // 11 is the length of "old program": the descriptor opened before the rename still reads the old
  // bytes.
  ASSERT_EQ(::pread(old_open, old_bytes, sizeof old_bytes, 0), 11);
  EXPECT_EQ(std::string(old_bytes), "old program");
  ::close(old_open);

  // A program that is not there yet gets the mode asked for, less the umask.
  const mode_t mask = ::umask(022);
  auto fresh = ReplacementFile::create_beside(root / "fresh", 0755);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->replace_target());
  ::umask(mask);
  EXPECT_EQ(mode_of(root / "fresh"), 0755u);
}

TEST_F(ReplaceFile, AStreamedReplacementDroppedOrRefusedLeavesTheOldFileAndNoTemporary) {
  const fs::path program = root / "kx4800-interface";
  std::ofstream(program) << "old program";
  {
    // Dropped after a partial write without replace_target, so the destructor must remove the
    // temporary.
    auto file = ReplacementFile::create_beside(program);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(bytes_of("half a progr")));
  }
  EXPECT_EQ(read(program), "old program");
  EXPECT_EQ(names(), std::vector<std::string>{"kx4800-interface"});

  // Not even root may create files in /sys.
  auto refused = ReplacementFile::create_beside("/sys/kx4800-interface");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().value(), EACCES);
  // A missing folder is reported by create_beside itself, before any write.
  auto missing = ReplacementFile::create_beside(root / "no-such-folder" / "program");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().value(), ENOENT);
}

}  // namespace
}  // namespace kx4800::platform::files
