// A program that restarts itself once, as the shell does after an update:
// each start appends the inode of the file it runs from to the record
// (argv[1]); the first start then waits for the go file (argv[2]) and restarts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "kx4800/platform/shell/program_file.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  kx4800::platform::shell::program_path();
  struct stat running {};
  if (::stat("/proc/self/exe", &running) != 0) return 2;
  {
    std::ofstream record(argv[1], std::ios::app);
    record << running.st_ino << '\n';
  }
  std::ifstream record(argv[1]);
  const std::string lines((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  if (std::count(lines.begin(), lines.end(), '\n') >= 2) return 0;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::access(argv[2], F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto failure = kx4800::platform::shell::restart_program(kx4800::platform::shell::program_path(),
                                                          kx4800::platform::shell::own_arguments());
  std::fprintf(stderr, "restart failed: %s\n", failure.c_str());
  return 4;
}
