#include "kx4800/platform/files/replace_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "file_size_limit.hpp"

namespace kx4800::platform::files {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
 protected:
  ReplaceFile() {
    std::string pattern = (fs::temp_directory_path() / "kx4800-files-XXXXXX").string();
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
  std::ofstream(old) << std::string(10'000, 'x');
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(replace_file(old, "short"));
  EXPECT_EQ(read(old), "short");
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
  for (const Case& c : {Case{"no such folder", root / "missing" / "f.json", ENOENT, 0},
                        Case{"a folder in the way", root / "folder", EISDIR, 0},
                        Case{"the disk fills up midway", kept, EFBIG, 4096}}) {
    std::expected<void, std::error_code> result;
    {
      std::optional<testing::FileSizeLimit> full;
      if (c.size_limit != 0) full.emplace(c.size_limit);
      result = replace_file(c.path, std::string(100'000, 'n'));
    }
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().value(), c.error) << c.what << ": " << result.error().message();
    EXPECT_EQ(read(kept), "old contents") << c.what;
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "kept.json"})) << c.what;
  }
}

}  // namespace
}  // namespace kx4800::platform::files
