#pragma once
// What the shell answers the window's page requests from; the embedded page
// table implements it, so the shell needs no part of the configuration's code.
#include <expected>
#include <string>
#include <string_view>

namespace kx4800::core {

struct ServedPage {
  std::string path;  // the row that answered, with its leading "/"
  std::string content_type;
  std::string body;
};

class PageSource {
 public:
  virtual ~PageSource() = default;
  // The page for a requested path, decompressed; an error text only when the
  // source itself is broken.
  [[nodiscard]] virtual std::expected<ServedPage, std::string> serve(std::string_view request_path) const = 0;
};

}  // namespace kx4800::core
