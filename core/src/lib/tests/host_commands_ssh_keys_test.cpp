/*
 * Exercises public key collection from a home folder's .ssh folder. read_ssh_pubkeys_in takes the
 * home folder directly, while read_local_ssh_pubkeys asks the app handle for it. The fixtures
 * expect only case-sensitive id_*.pub names to count, and only when they open as readable regular
 * files or links to them. Their content must be valid UTF-8; it is trimmed of Unicode white space,
 * and a file is dropped when nothing remains.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "common/testing/fake_app_handle.hpp"
#include "common/testing/temp_dir.hpp"
#include "lib/host_commands.hpp"

namespace kx4800::core {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The listing order is unspecified, so results are compared after sorting.
std::vector<std::string> sorted(std::vector<std::string> keys) {
  std::ranges::sort(keys);
  return keys;
}

TEST(SshPublicKeys, ReadsOnlyReadableTrimmedIdPubFiles) {
  testing::TempDir home, elsewhere;
  fs::path ssh = home.path() / ".ssh";
  fs::create_directory(ssh);
  write_file(ssh / "id_rsa.pub", "ssh-rsa AAAArsa user@host\n");
  write_file(ssh / "id_ed25519.pub", " \n\t\r\n");                           // only blanks
  write_file(ssh / "id_ecdsa.pub", "\xC2\xA0ssh-ecdsa AAAAec\xE3\x80\x80");  // Unicode spaces
  write_file(ssh / "id_rsa", "PRIVATE");
  write_file(ssh / "ID_RSA.pub", "upper");
  write_file(ssh / "id_rsa.pub.bak", "backup");
  write_file(ssh / "known_hosts", "hosts");
  write_file(ssh / "rsa.pub", "no prefix");
  // Content that is not valid UTF-8 drops that one file rather than failing the whole read.
  write_file(ssh / "id_latin1.pub", "ssh-rsa caf\xE9");  // not UTF-8
  fs::create_directory(ssh / "id_folder.pub");
  ASSERT_EQ(::mkfifo((ssh / "id_fifo.pub").c_str(), 0600), 0);  // must not block
  write_file(elsewhere.path() / "key", "ssh-ed25519 AAAAlinked\n");
  // A link to a regular file outside .ssh counts, while the dangling link below is skipped.
  fs::create_symlink(elsewhere.path() / "key", ssh / "id_linked.pub");
  fs::create_symlink(elsewhere.path() / "missing", ssh / "id_dangling.pub");

  EXPECT_EQ(
      sorted(read_ssh_pubkeys_in(home.path())),
      (std::vector<std::string>{"ssh-ecdsa AAAAec", "ssh-ed25519 AAAAlinked", "ssh-rsa AAAArsa user@host"}));
}

TEST(SshPublicKeys, UnreadableFileIsSkipped) {
  // Root ignores the cleared permission bits, so the unreadable case cannot be built.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  testing::TempDir home;
  fs::create_directory(home.path() / ".ssh");
  write_file(home.path() / ".ssh" / "id_rsa.pub", "ssh-rsa A");
  write_file(home.path() / ".ssh" / "id_locked.pub", "ssh-rsa B");
  fs::permissions(home.path() / ".ssh" / "id_locked.pub", fs::perms::none);
  EXPECT_EQ(read_ssh_pubkeys_in(home.path()), (std::vector<std::string>{"ssh-rsa A"}));
}

// Each of these answers an empty list, not an error: a .ssh folder that is absent, a .ssh that is
// a plain file, and a home folder that does not exist.
TEST(SshPublicKeys, MissingOrUnlistableKeyFolderAnswersNoKeys) {
  testing::TempDir no_folder, file_instead;
  write_file(file_instead.path() / ".ssh", "not a folder");
  EXPECT_TRUE(read_ssh_pubkeys_in(no_folder.path()).empty());
  EXPECT_TRUE(read_ssh_pubkeys_in(file_instead.path()).empty());
  EXPECT_TRUE(read_ssh_pubkeys_in(no_folder.path() / "gone").empty());
}

TEST(SshPublicKeys, UsesTheShellsHomeFolderAndItsError) {
  testing::FakeAppHandle app;
  // The fake handle starts without a home folder, and its error text is passed through unchanged.
  auto unknown = read_local_ssh_pubkeys(app);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "unknown path");

  testing::TempDir home;
  fs::create_directory(home.path() / ".ssh");
  write_file(home.path() / ".ssh" / "id_ed25519.pub", "ssh-ed25519 AAAA me\r\n");
  app.home = home.path();
  EXPECT_EQ(read_local_ssh_pubkeys(app), (std::vector<std::string>{"ssh-ed25519 AAAA me"}));
}

}  // namespace
}  // namespace kx4800::core
