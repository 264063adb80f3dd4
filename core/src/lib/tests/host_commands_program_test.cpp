/*
 * Checks is_program_installed against a fixture PATH. SetUp puts three things in one temp folder:
 * an owner-executable script, a non-executable file and a folder. It puts a link to the script in
 * a second folder. The tests expect only bare names of executable files reached through PATH
 * entries to count, and PATH to be read again on every call.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/testing/temp_dir.hpp"
#include "lib/host_commands.hpp"
#include "scoped_env.hpp"

namespace kx4800::core {
namespace {

namespace fs = std::filesystem;

class ProgramLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    make(bin.path() / "code", fs::perms::owner_all);
    make(bin.path() / "notes", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(bin.path() / "folder");
    // The link lives only in the second folder, so "node" can be found only by following it to the
    // executable script.
    fs::create_symlink(bin.path() / "code", other.path() / "node");
  }
  static void make(const fs::path& path, fs::perms perms) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
  }
  testing::TempDir bin, other;
};

TEST_F(ProgramLookup, FindsExecutableFilesInThePathFolders) {
  testing::ScopedEnv path("PATH", "/nonexistent::" + bin.path().string() + ":" + other.path().string());
  struct Case {
    std::string program;
    bool installed;
  };
  // These names all answer false even where they would reach the script: names with a slash, the
  // dot names, the empty name and a name holding an embedded NUL after "code".
  for (const Case& c : {Case{"code", true}, Case{"node", true}, Case{"notes", false}, Case{"folder", false},
                        Case{"missing", false}, Case{"", false}, Case{".", false}, Case{"..", false},
                        Case{bin.path().string() + "/code", false}, Case{"./code", false},
                        Case{"folder/../code", false}, Case{std::string("code\0x", 6), false}})
    EXPECT_EQ(is_program_installed(c.program), c.installed) << '"' << c.program << '"';
}

TEST_F(ProgramLookup, ReadsThePathAtEveryCall) {
  {
    testing::ScopedEnv path("PATH", bin.path().string());
    EXPECT_TRUE(is_program_installed("code"));
  }
  {
    testing::ScopedEnv path("PATH", other.path().string() + "/");
    EXPECT_FALSE(is_program_installed("code"));
  }
  testing::ScopedEnv unset("PATH", std::nullopt);
  EXPECT_FALSE(is_program_installed("code"));
}

}  // namespace
}  // namespace kx4800::core
