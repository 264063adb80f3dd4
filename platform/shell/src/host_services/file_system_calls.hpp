#pragma once
// The file-system operations granted to the pages, each allowed only on a
// path picked in a dialog during this run. No GTK here.
#include <expected>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "host_services/grants.hpp"

namespace kx4800::platform::shell {

// The operation names, without the "host:fs." prefix.
inline constexpr std::string_view kFileSystemOperations[] = {
    "exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "write_text_file"};

// Runs `operation` with the call's arguments ({path}, plus {contents} for a
// write); a refusal or a failure is one error text.
std::expected<core::Json, std::string> run_file_system_call(std::string_view operation,
                                                            const core::Json& args,
                                                            const PickedPaths& picked);

}  // namespace kx4800::platform::shell
