/*
 * Runs run_file_system_call against a temporary folder. Every operation is refused unless its path
 * was added to PickedPaths, and picked paths that climb through ".." are still refused. A failed
 * write keeps the old file and leaves no temporary behind, and bad arguments come back as error
 * texts. Each test gets a fresh PickedPaths, so grants never carry over between tests.
 */
#include "host_services/file_system_calls.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/testing/temp_dir.hpp"
#include "file_size_limit.hpp"

namespace kx4800::platform::shell {
namespace {

namespace fs = std::filesystem;
using core::Json;

class FileSystemCalls : public ::testing::Test {
 protected:
  // Runs one operation using only the grants this test has added.
  std::expected<Json, std::string> call(std::string_view operation, Json args) {
    return run_file_system_call(operation, args, picked);
  }
  core::testing::TempDir temp;
  // `root` refers into `temp`, which is declared first and so is built first.
  const fs::path& root = temp.path();
  PickedPaths picked;
};

TEST_F(FileSystemCalls, EveryOperationIsRefusedOnAPathNoDialogReturned) {
  std::ofstream(root / "present.txt") << "data";
  for (std::string_view operation : kFileSystemOperations) {
    // "contents" goes to every operation, so a write operation would have data if the grant check
    // let it through.
    auto result = call(operation, {{"path", (root / "present.txt").string()}, {"contents", "x"}});
    ASSERT_FALSE(result.has_value()) << operation;
    EXPECT_NE(result.error().find("not picked in a file dialog"), std::string::npos) << result.error();
  }
  std::ifstream kept(root / "present.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "data")
      << "a refused write changed the file";
}

TEST_F(FileSystemCalls, APickedSavePathCanBeWrittenAndReadBack) {
  fs::path target = root / "calibration.json";
  picked.add(target);
  ASSERT_TRUE(call("write_text_file", {{"path", target.string()}, {"contents", "{\"a\":1}\r\nline two\n"}}));
  EXPECT_EQ(call("exists", {{"path", target.string()}}), Json(true));
  EXPECT_EQ(call("read_text_file", {{"path", target.string()}}), Json("{\"a\":1}\r\nline two\n"));
  // Lines are split at both \r\n and \n, and the final newline adds no empty last line.
  EXPECT_EQ(call("read_text_file_lines", {{"path", target.string()}}), (Json{"{\"a\":1}", "line two"}));
  // read_file returns bytes: 7 for {"a":1}, 2 for \r\n, 8 for "line two" and 1 for \n, which gives
  // 18.
  EXPECT_EQ(call("read_file", {{"path", target.string()}})->size(), 18u);
}

TEST_F(FileSystemCalls, ADotDotAfterALinkDoesNotReachAnotherFolder) {
  // root/x/link -> root/elsewhere/deep: the kernel resolves "x/link/.." to root/elsewhere.
  fs::create_directories(root / "x");
  fs::create_directories(root / "elsewhere" / "deep");
  fs::create_symlink(root / "elsewhere" / "deep", root / "x" / "link");
  // Only the path as written is granted. The ".." refusal must win for every operation, so neither
  // folder gets a file.
  picked.add(root / "x" / "f.json");
  const std::string climbing = (root / "x" / "link" / ".." / "f.json").string();
  for (std::string_view operation : {"write_text_file", "exists", "mkdir"}) {
    auto result = call(operation, {{"path", climbing}, {"contents", "x"}});
    ASSERT_FALSE(result.has_value()) << operation;
    EXPECT_NE(result.error().find("\"..\""), std::string::npos) << result.error();
  }
  EXPECT_FALSE(fs::exists(root / "elsewhere" / "f.json"));
  EXPECT_FALSE(fs::exists(root / "x" / "f.json"));
}

TEST_F(FileSystemCalls, AFailedWriteKeepsTheOldFile) {
  const fs::path target = root / "calibration.json";
  std::ofstream(target) << "{\"old\":true}";
  picked.add(target);
  std::expected<Json, std::string> written;
  {
    // While full_disk lives, writes past 4096 bytes fail, and the 100000-byte contents go past
    // that limit.
    files::testing::FileSizeLimit full_disk(4096);
    written = call("write_text_file", {{"path", target.string()}, {"contents", std::string(100'000, 'n')}});
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "write_text_file " + target.string() + ": File too large");
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"old\":true}");
  // Only the original file remains in root, so the temporary written before the failure was
  // removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 1) << "a temporary file was left behind";
}

TEST_F(FileSystemCalls, FailuresAndBadArgumentsAreErrorTexts) {
  fs::path latin1 = root / "latin1.txt";
  // A lone \xE9 byte is not valid UTF-8, so reading the file as text must fail.
  std::ofstream(latin1) << "caf\xE9";
  picked.add(latin1);
  // A granted path need not exist: exists answers false and read_file fails.
  picked.add(root / "missing.txt");
  EXPECT_FALSE(call("read_text_file", {{"path", latin1.string()}}).has_value());
  EXPECT_EQ(call("exists", {{"path", (root / "missing.txt").string()}}), Json(false));
  EXPECT_FALSE(call("read_file", {{"path", (root / "missing.txt").string()}}).has_value());
  EXPECT_FALSE(call("write_text_file", {{"path", latin1.string()}}).has_value());  // no contents
  EXPECT_FALSE(call("exists", {{"path", 5}}).has_value());
  EXPECT_FALSE(call("exists", Json()).has_value());
}

TEST_F(FileSystemCalls, MkdirTakesOnlyABooleanRecursiveFlag) {
  fs::path nested = root / "a" / "b";
  picked.add(nested);
  struct Case {
    Json recursive;
    bool created;
  };
  // Only true creates the nested folder. false fails because a/ is missing, and any non-boolean is
  // refused with its own text.
  for (const Case& c :
       {Case{"yes", false}, Case{1, false}, Case{Json(), false}, Case{false, false}, Case{true, true}}) {
    Json args{{"path", nested.string()}, {"recursive", c.recursive}};
    auto result = call("mkdir", args);
    EXPECT_EQ(result.has_value(), c.created) << args.dump();
    if (!c.created && !c.recursive.is_boolean()) {
      EXPECT_EQ(result.error(), "host:fs.mkdir: argument \"recursive\" must be a boolean");
    }
  }
  EXPECT_TRUE(fs::is_directory(nested));
}

}  // namespace
}  // namespace kx4800::platform::shell
