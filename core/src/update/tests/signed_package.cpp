/*
 * Test helpers that run the minisign tool named by KX4800_MINISIGN as a child process. They make a
 * key pair in a MinisignKey's own directory, sign files with it, and read and write whole files.
 * Every sign call writes to the same package.minisig, so each one overwrites the last signature
 * file.
 */
#include "signed_package.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kx4800::core::testing {

int run_program(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The pointers refer to the strings in arguments, which live until the child has been waited
  // for. execv takes non-const pointers, hence the cast.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // The tool's chatter stays out of the test output.
    if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

MinisignKey::MinisignKey() {
  if (run_program({KX4800_MINISIGN, "-G", "-W", "-q", "-p", (dir_.path() / "key.pub").string(), "-s",
                   (dir_.path() / "key.sec").string()}) != 0)
    throw std::runtime_error("minisign could not make a key");
}

std::string MinisignKey::setting() const {
  const auto file = read_file(dir_.path() / "key.pub");
  // The encoded length counts the terminating NUL that sodium_bin2base64 writes.
  std::string text(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(file.data()),
                    file.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string MinisignKey::sign(const std::filesystem::path& file, bool legacy,
                              std::string_view trusted_comment) const {
  const auto signature = dir_.path() / "package.minisig";
  std::vector<std::string> arguments{
      KX4800_MINISIGN,   "-S", "-q", "-s", (dir_.path() / "key.sec").string(), "-m", file.string(), "-x",
      signature.string()};
  if (legacy) arguments.emplace_back("-l");
  // An empty comment passes no -t, leaving the tool's own default trusted comment.
  if (!trusted_comment.empty()) arguments.insert(arguments.end(), {"-t", std::string(trusted_comment)});
  if (run_program(arguments) != 0) throw std::runtime_error("minisign could not sign");
  return read_file(signature);
}

}  // namespace kx4800::core::testing
