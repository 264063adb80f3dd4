/*
 * Checks that close_descriptors_on_exec and close_listed_descriptors_on_exec both set FD_CLOEXEC
 * on each descriptor numbered at or above the given one, and leave lower ones such as stderr as
 * they were.
 */
#include "host_services/close_on_exec.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace kx4800::platform::shell {
namespace {

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(CloseOnExec, MarksEveryDescriptorFromTheFirstOnAndLeavesTheOthers) {
  for (auto mark : {close_descriptors_on_exec, close_listed_descriptors_on_exec}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);  // without O_CLOEXEC, as many libraries open theirs
    const int copy = ::dup(ends[1]);
    ASSERT_GE(copy, 0);
    // Each descriptor is expected to be marked exactly when its number is at least `first`, the
    // higher pipe end.
    const int first = std::max(ends[0], ends[1]);
    const bool stderr_before = close_on_exec(2);

    ASSERT_TRUE(mark(first).has_value());
    for (int fd : {ends[0], ends[1], copy}) EXPECT_EQ(close_on_exec(fd), fd >= first) << fd;
    EXPECT_EQ(close_on_exec(2), stderr_before);

    for (int fd : {ends[0], ends[1], copy}) ::close(fd);
  }
}

}  // namespace
}  // namespace kx4800::platform::shell
