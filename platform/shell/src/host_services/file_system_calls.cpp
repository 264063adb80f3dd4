/*
 * Carries out the pages' file-system calls once the picked-path grant allows them.
 * run_file_system_call reads the "path" argument and has PickedPaths approve and normalise it. It
 * then dispatches on the operation name to a local helper. Each success is a JSON value, and each
 * refusal or failure is one text of the form operation, path and reason. Reads load the whole file
 * into memory, and writes go through replace_file.
 */
#include "host_services/file_system_calls.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "kx4800/platform/files/replace_file.hpp"

namespace kx4800::platform::shell {
namespace {

namespace fs = std::filesystem;
using core::Json;
using Result = std::expected<Json, std::string>;

// For example, ("mkdir", "/a/b", "already exists") gives "mkdir /a/b: already exists".
std::string failure(std::string_view operation, const fs::path& path, const std::string& why) {
  return std::string(operation) + " " + path.string() + ": " + why;
}

std::expected<std::string, std::string> read_all(std::string_view operation, const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(failure(operation, path, std::strerror(errno)));
  // Reads raw bytes up to the end of the file; reaching the end is not an error, and only bad()
  // below marks one.
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::unexpected(failure(operation, path, "read failed"));
  return content;
}

Result read_dir(const fs::path& path) {
  std::error_code error;
  Json entries = Json::array();
  fs::directory_iterator it(path, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // A type query that fails for one entry just reports false for that entry.
    std::error_code ignored;
    entries.push_back({{"name", it->path().filename().string()},
                       {"isDirectory", it->is_directory(ignored)},
                       {"isFile", it->is_regular_file(ignored)},
                       {"isSymlink", it->is_symlink(ignored)}});
  }
  if (error) return std::unexpected(failure("read_dir", path, error.message()));
  return entries;
}

Result read_text(std::string_view operation, const fs::path& path, bool as_lines) {
  auto content = read_all(operation, path);
  if (!content) return std::unexpected(content.error());
  // An invalid UTF-8 text cannot travel to the page as a JSON string.
  Json text = *content;
  // The dump is made only to catch the type_error that invalid UTF-8 raises; the dumped text is
  // thrown away.
  try {
    (void)text.dump();
  } catch (const Json::type_error&) {
    return std::unexpected(failure(operation, path, "the file is not UTF-8 text"));
  }
  if (!as_lines) return text;
  Json lines = Json::array();
  std::string_view rest = *content;
  // Splits on "\n" and drops one trailing "\r". For example, "a\r\nb\n" gives ["a","b"], "a\n\nb"
  // gives ["a","","b"], and an empty file gives []. A final newline adds no empty last line.
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(std::string(line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

Result write_text(const fs::path& path, const Json& args) {
  auto contents = args.find("contents");
  if (contents == args.end() || !contents->is_string())
    return std::unexpected(std::string("host:fs.write_text_file: argument \"contents\" must be a string"));
  if (auto written = files::replace_file(path, contents->get_ref<const std::string&>()); !written)
    return std::unexpected(failure("write_text_file", path, written.error().message()));
  return Json();
}

}  // namespace

Result run_file_system_call(std::string_view operation, const Json& args, const PickedPaths& picked) {
  // args is checked to be an object first, so find is only called on an object.
  auto path_arg = args.is_object() ? args.find("path") : args.end();
  if (!args.is_object() || path_arg == args.end() || !path_arg->is_string())
    return std::unexpected("host:fs." + std::string(operation) + ": argument \"path\" must be a string");
  // Every operation below uses the path as check returns it, never the raw argument.
  auto granted = picked.check(operation, fs::path(path_arg->get<std::string>()));
  if (!granted) return std::unexpected(granted.error());
  const fs::path& path = *granted;

  std::error_code error;
  // If the check itself fails, the answer is false and the error is not reported.
  if (operation == "exists") return fs::exists(path, error);
  if (operation == "mkdir") {
    auto given = args.find("recursive");
    if (given != args.end() && !given->is_boolean())
      return std::unexpected(std::string("host:fs.mkdir: argument \"recursive\" must be a boolean"));
    const bool recursive = given != args.end() && given->get<bool>();
    // create_directories returns false for a directory that already exists, so the recursive
    // branch goes by the error code alone and accepts an existing directory. create_directory
    // returns false with no error in that case, which gives "already exists".
    if (recursive ? (fs::create_directories(path, error), error.value() != 0)
                  : !fs::create_directory(path, error))
      return std::unexpected(failure("mkdir", path, error ? error.message() : "already exists"));
    return Json();
  }
  if (operation == "read_dir") return read_dir(path);
  if (operation == "read_file") {
    auto content = read_all(operation, path);
    if (!content) return std::unexpected(content.error());
    Json bytes = Json::array();
    // Each byte becomes a number from 0 to 255; "AB" gives [65,66].
    for (unsigned char byte : *content) bytes.push_back(byte);
    return bytes;
  }
  if (operation == "read_text_file") return read_text(operation, path, false);
  if (operation == "read_text_file_lines") return read_text(operation, path, true);
  if (operation == "write_text_file") return write_text(path, args);
  return std::unexpected("host:fs." + std::string(operation) + " is not a file-system operation");
}

}  // namespace kx4800::platform::shell
