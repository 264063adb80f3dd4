/*
 * Death test: fatal_stop must write exactly the message and one newline to standard error, then
 * end the process with SIGABRT.
 */
#include "kx4800/platform/runtime/fatal_stop.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace kx4800::platform::runtime {
namespace {

TEST(FatalStopDeathTest, WritesTheWholeMessageAsOneLineThenAborts) {
  // The threadsafe style re-executes the test binary for the child instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fatal_stop("command table: connect_hm310p is listed twice"), ::testing::KilledBySignal(SIGABRT),
              "^command table: connect_hm310p is listed twice\n$");
}

}  // namespace
}  // namespace kx4800::platform::runtime
