// The pages type their command calls from a map that a page test checks
// against command_table.json; this test keeps that file equal to the table,
// so a command or key renamed on either side fails the build's tests.
// After a change to the table: KX4800_UPDATE_COMMAND_TABLE=1 rewrites it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/command_table.hpp"
#include "common/json.hpp"

namespace kx4800::core {
namespace {

std::string type_name(ArgType type) {
  switch (type) {
    case ArgType::uint8:
      return "uint8";
    case ArgType::uint16:
      return "uint16";
    case ArgType::uint64:
      return "uint64";
    case ArgType::float64:
      return "float64";
    case ArgType::boolean:
      return "boolean";
    case ArgType::string:
      return "string";
    case ArgType::channel:
      return "channel";
  }
  return "?";
}

std::string table_as_json() {
  Json table = Json::object();
  for (const CommandSpec& spec : command_table()) {
    Json args = Json::object();
    for (const ArgSpec& arg : spec.args) args[std::string(arg.key)] = type_name(arg.type);
    table[std::string(spec.name)] = {{"kind", spec.kind == CommandKind::sync ? "sync" : "async"},
                                     {"args", std::move(args)}};
  }
  return table.dump(2) + "\n";
}

TEST(CommandTableJson, CommittedFileMatchesTheTable) {
  const std::string path = KX4800_COMMAND_TABLE_JSON;
  const std::string expected = table_as_json();
  if (const char* update = std::getenv("KX4800_UPDATE_COMMAND_TABLE"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << expected;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << path;
  std::stringstream committed;
  committed << file.rdbuf();
  EXPECT_EQ(committed.str(), expected)
      << path << " differs from the command table; rerun with KX4800_UPDATE_COMMAND_TABLE=1 and commit it";
}

}  // namespace
}  // namespace kx4800::core
