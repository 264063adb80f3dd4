// Dialog services: a message box and the native open and save dialogs. Every
// path a dialog returns becomes usable by the file-system services.
#include <gtk/gtk.h>

#include "host_services/host_call.hpp"
#include "host_services/host_services_parts.hpp"

namespace kx4800::platform::shell {
namespace {

using core::Json;

// Each object in "filters" becomes one filter, named by "name" (default "Files"), with one "*.ext"
// pattern per string extension. For example, {"name":"Images","extensions":["png","jpg"]} gives
// "*.png" and "*.jpg". Entries that are not objects and extensions that are not strings are
// skipped.
void add_filters(GtkFileChooser* chooser, const Json& args) {
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const Json& entry : *filters) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.value("name", std::string("Files")).c_str());
    for (const Json& extension : entry.value("extensions", Json::array()))
      if (extension.is_string())
        gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Runs a native chooser modally; answers the picked path (or null).
Json run_chooser(GtkFileChooserAction action, const Json& args, PickedPaths& picked) {
  auto title = optional_string_arg(args, "title");
  // There is no parent window. Without a "title", the dialog is titled "Save" or "Open" according
  // to the action.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title ? title->c_str() : (action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Save" : "Open"), nullptr, action,
      nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  if (args.is_object()) {
    add_filters(chooser, args);
    if (auto default_path = optional_string_arg(args, "defaultPath")) {
      std::filesystem::path path(*default_path);
      // For a save, "/tmp/out.txt" opens in "/tmp" with the name "out.txt". Open and folder
      // dialogs take the whole default path as the folder.
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      } else {
        gtk_file_chooser_set_current_folder(chooser, default_path->c_str());
      }
    }
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

  Json answer;
  // Blocks until the user accepts or dismisses the dialog; anything other than accept leaves the
  // answer null.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      // The path is granted before the reply, so the page's next file-system call can use it; add
      // drops it if it is relative.
      picked.add(file);
      answer = std::string(file);
      // The GLib string is freed only after it has been copied into the answer.
      g_free(file);
    }
  }
  g_object_unref(native);
  return answer;
}

}  // namespace

void register_dialog_services(core::DesktopShell& shell, std::shared_ptr<PickedPaths> picked) {
  // The message box is modal and blocks until the user presses OK; the reply is always null.
  shell.register_host_service("host:dialog.message", [](const Json& args, core::CommandReply reply) {
    auto message = string_arg(args, "dialog.message", "message");
    // refuse returns void, so this returns from the handler right after the refusal is answered.
    if (!message) return refuse(reply, message.error());
    auto kind = optional_string_arg(args, "kind").value_or("info");
    // Any kind other than "error" or "warning", including a missing kind, shows an info box.
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", message->c_str());
    if (auto title = optional_string_arg(args, "title"))
      gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    reply(Json());
  });
  // Each lambda holds a copy of the shared_ptr, so the set of picked paths lives as long as the
  // handlers.
  shell.register_host_service("host:dialog.open", [picked](const Json& args, core::CommandReply reply) {
    bool directory = args.is_object() && args.value("directory", false);
    reply(run_chooser(directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, args,
                      *picked));
  });
  shell.register_host_service("host:dialog.save", [picked](const Json& args, core::CommandReply reply) {
    reply(run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, args, *picked));
  });
}

}  // namespace kx4800::platform::shell
