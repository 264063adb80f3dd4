/*
 * Tests list_ports on a throwaway folder per test, linking a pseudo-terminal under serial-port
 * names. One case judges entries by name prefix alone. Another uses a fake tty class tree where
 * the device folder and type file decide. A third checks the error for an absent folder.
 */
#include "kx4800/platform/serial/port_listing.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "kx4800/simulators/pty_simulator.hpp"

namespace fs = std::filesystem;
namespace serial = kx4800::platform::serial;

namespace {

// Never started: these tests only link to its terminal as a character device.
class IdleSimulator : public kx4800::simulators::PtySimulator {
 protected:
  void on_bytes(std::string_view) override {}
};

class PortListing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and sibling tests from sharing a folder.
    root_ = fs::temp_directory_path() / ("kx4800-ports-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run that did not reach TearDown.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  IdleSimulator pty_;
};

}  // namespace

TEST_F(PortListing, PresentsPseudoTerminalsNamedLikeSerialPorts) {
  // "console" has no serial prefix and is dropped. "ttyUSBlink" is replaced below.
  for (const char* name : {"ttyUSB1", "ttyACM0", "ttyUSB0", "ttyS4", "console", "ttyUSBlink"})
    pty_.link_as(root_ / name);
  // Named like a port but a regular file, so the character-device check drops it.
  std::ofstream(root_ / "ttyUSB9") << "not a device";
  fs::remove(root_ / "ttyUSBlink");
  // A dangling symlink fails stat and is dropped.
  fs::create_symlink(root_ / "missing", root_ / "ttyUSBlink");
  auto ports = serial::list_ports({.devices = root_, .sysfs_tty = std::nullopt});
  ASSERT_TRUE(ports);
  const std::string dir = root_.string();
  // Sorted order: ttyACM0 < ttyS4 < ttyUSB0 < ttyUSB1.
  EXPECT_EQ(*ports,
            (std::vector<std::string>{dir + "/ttyACM0", dir + "/ttyS4", dir + "/ttyUSB0", dir + "/ttyUSB1"}));
}

TEST_F(PortListing, WithTheTtyClassKeepsDevicesAndDropsPlaceholders) {
  fs::create_directories(root_ / "dev");
  // With a class tree, prefixes no longer matter: ttyGS0 is kept, and tty5 is dropped only because
  // it gets no device folder.
  for (const char* name : {"ttyS0", "ttyS1", "ttyGS0", "tty5"}) {
    pty_.link_as(root_ / "dev" / name);
    fs::create_directories(root_ / "sys" / name);
  }
  fs::create_directories(root_ / "sys/ttyS0/device");
  // Type 4 is kept.
  std::ofstream(root_ / "sys/ttyS0/type") << "4\n";
  fs::create_directories(root_ / "sys/ttyS1/device");
  // Type 0 is the placeholder case and is dropped.
  std::ofstream(root_ / "sys/ttyS1/type") << "0\n";
  // No type file at all, so ttyGS0 is kept.
  fs::create_directories(root_ / "sys/ttyGS0/device");
  auto ports = serial::list_ports({.devices = root_ / "dev", .sysfs_tty = root_ / "sys"});
  ASSERT_TRUE(ports);
  const std::string dir = (root_ / "dev").string();
  EXPECT_EQ(*ports, (std::vector<std::string>{dir + "/ttyGS0", dir + "/ttyS0"}));
}

TEST_F(PortListing, UnreadableDeviceFolderIsAnError) {
  auto ports = serial::list_ports({.devices = root_ / "absent", .sysfs_tty = std::nullopt});
  ASSERT_FALSE(ports);
  // The directory iterator's own error comes back unchanged.
  EXPECT_EQ(ports.error(), std::errc::no_such_file_or_directory);
}
