// The URL opener: URLs of the granted schemes open with the system's handler;
// a file is revealed in the file manager only when a dialog returned it
// during this run. Opening files with their default application is not
// granted to the pages (the report is opened by the program itself).
#include <gio/gio.h>

#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"

namespace kx4800::platform::shell {
namespace {

using core::Json;

std::expected<void, std::string> launch(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = "Opening " + uri + " failed: " + (error != nullptr ? error->message : "unknown error");
  g_clear_error(&error);
  return std::unexpected(text);
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

void answer(const core::CommandReply& reply, std::expected<void, std::string> launched) {
  if (!launched) return refuse(reply, launched.error());
  reply(Json());
}

}  // namespace

void register_opener_services(core::DesktopShell& shell, std::shared_ptr<PickedPaths> picked) {
  auto open_url = [](const Json& args, core::CommandReply reply) {
    auto url = string_arg(args, "opener.open_url", "url");
    if (!url) return refuse(reply, url.error());
    if (auto granted = check_url_for_opening(*url); !granted) return refuse(reply, granted.error());
    answer(reply, launch(*url));
  };
  shell.register_host_service("host:opener.open_url", open_url);
  shell.register_host_service("host:opener.reveal_item",
                              [picked](const Json& args, core::CommandReply reply) {
                                auto path = string_arg(args, "opener.reveal_item", "path");
                                if (!path) return refuse(reply, path.error());
                                auto granted = picked->check("reveal_item", *path);
                                if (!granted) return refuse(reply, granted.error());
                                // The file manager shows the folder that holds the item.
                                answer(reply, launch(file_uri(granted->parent_path())));
                              });
}

}  // namespace kx4800::platform::shell
