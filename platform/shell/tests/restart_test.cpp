/*
 * Checks that a restart runs the file now at the program's path. A copy of the probe runs from a
 * temporary folder, and the test waits for its first record. It then renames a fresh copy over
 * that path and creates the go file. The record must end up holding the old inode, then the new
 * one, one per line, and the probe must exit with status 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// After a new program was renamed over the running one, a restart runs the
// new file, not the deleted old one.
TEST(Restart, StartsTheFileNowAtTheProgramsPath) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kx4800-restart-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const auto program = dir / "kx4800-interface";
  const auto record = dir / "record";
  const auto go = dir / "go";
  std::filesystem::copy_file(KX4800_RESTART_PROBE, program);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), record.c_str(), go.c_str(), nullptr);
    ::_exit(127);
  }
  // read_all is empty while the record does not exist yet, so this polls every 10 ms for the
  // probe's first write, for up to 60 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_all(record).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto old_inode = inode_of(program);

  std::filesystem::copy_file(KX4800_RESTART_PROBE, dir / "new");
  std::filesystem::rename(dir / "new", program);
  const auto new_inode = inode_of(program);
  ASSERT_NE(old_inode, new_inode);
  std::ofstream(go).put('\n');

  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_all(record), std::to_string(old_inode) + "\n" + std::to_string(new_inode) + "\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
