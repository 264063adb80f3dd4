/*
 * Implements the desktop shell on GTK and WebKitGTK. run() initializes GTK and records the config.
 * create_window then builds the web view: the custom page scheme, a shim injected into kx4800
 * pages with a random key, and an "ipc" handler. After that, run() calls the startup hook, loads
 * the start page and enters gtk_main. Page calls go through on_script_message to handle_call,
 * which routes them to host services or the dispatcher and answers through a BridgeReply on the
 * main thread queue. Events and progress channels go the other way through deliver, posted in
 * order and run as script only on own pages. Window signals keep maximized, full-screen and the
 * last normal geometry for saving and restoring.
 */
#include "kx4800/platform/shell/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "bridge_message.hpp"
#include "bridge_reply.hpp"
#include "config/app_config.hpp"
#include "host_services/host_service_registry.hpp"
#include "kx4800/platform/files/app_folders.hpp"
#include "kx4800/platform/text/quote.hpp"
#include "main_thread.hpp"
#include "page_scheme.hpp"
#include "page_shim.hpp"
#include "shell_log.hpp"
#include "window_state.hpp"

namespace kx4800::platform::shell {

using core::WindowEvent;
using core::WindowStateFlags;

namespace {

// 128 random bits as hex: the secret that marks the messages of our own shim.
std::string random_key() {
  // Each device() value is formatted as 8 hex digits, so four give a 32-character key.
  std::random_device device;
  std::string key;
  for (int i = 0; i < 4; ++i) key += fmt::format("{:08x}", device());
  return key;
}

std::string to_json_text(const core::Json& value) {
  // Compact, with invalid UTF-8 replaced so a bad string never throws.
  return value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

}  // namespace

struct GtkShell::Impl {
  // The key is drawn once per shell and baked into the shim at create_window.
  explicit Impl(ShellOptions options_) : options(options_), bridge_key(random_key()) {}

  ShellOptions options;
  std::string bridge_key;
  HostServiceRegistry host_services;
  std::shared_ptr<core::CommandDispatcher> dispatcher;
  core::StartupHook startup_hook;
  core::WindowEventHook window_event_hook;
  std::optional<WindowStateFlags> state_flags;
  const core::AppConfig* config = nullptr;
  std::filesystem::path state_file;
  // Every reply and delivery goes through this queue, so all WebKit calls stay on the GTK thread.
  MainThreadQueue main_thread;

  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The last size and position while neither maximized nor full screen.
  WindowState normal;
  bool maximized = false;
  bool fullscreen = false;

  // --- bridge --------------------------------------------------------------

  void handle_call(JSCValue* message, WebKitScriptMessageReply* webkit_reply) {
    // Made first so every return below answers it, or its destructor rejects the call.
    auto reply = std::make_shared<BridgeReply>(webkit_reply, jsc_value_get_context(message), main_thread);
    // The page address is checked as well as the key, so even a correct key is refused once the
    // view shows another page.
    if (!is_own_page(webkit_web_view_get_uri(view))) {
      reply->answer(
          std::unexpected("Bridge call refused: only the application's own pages may call the core"));
      return;
    }
    // A string message is parsed as is, and any other value is serialized first. A null result
    // parses as "" and is refused as invalid.
    gchar* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : jsc_value_to_json(message, 0);
    auto call = parse_bridge_message(text != nullptr ? text : "", bridge_key);
    g_free(text);
    if (!call) {
      shell_log()->warn("{}", text::escape(call.error()));
      reply->answer(std::unexpected(call.error()));
      return;
    }
    shell_log()->trace("call {}", text::quote(call->command));
    try {
      // Names with the host prefix go only to the registry. An unknown host service falls through
      // to "not found" and never reaches the dispatcher.
      if (call->command.starts_with(HostServiceRegistry::kPrefix)) {
        if (const auto* handler = host_services.find(call->command)) {
          (*handler)(call->args, BridgeReply::callback(reply));
          return;
        }
      } else if (dispatcher &&
                 dispatcher->dispatch(call->command, call->args, BridgeReply::callback(reply))) {
        return;
      }
      reply->answer(std::unexpected("Command " + call->command + " not found"));
    } catch (const std::exception& error) {
      shell_log()->error("command {} failed: {}", text::quote(call->command), text::escape(error.what()));
      reply->answer(std::unexpected(fmt::format("Command {} failed: {}", call->command, error.what())));
    }
  }

  // Core -> page, in the order posted; only to our own pages.
  void deliver(std::string_view kind, std::string target_json, const core::Json& payload) {
    // The script is built now and the payload text is copied in. `this` is captured, so the Impl
    // must outlive the queued tasks.
    main_thread.post([this, script = delivery_script(kind, target_json, to_json_text(payload))] {
      // The view is null after the window is destroyed. A page that navigated away gets nothing.
      if (view == nullptr || !is_own_page(webkit_web_view_get_uri(view))) return;
      // No completion callback: delivery is fire-and-forget.
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
  }

  // --- window --------------------------------------------------------------

  void notify(WindowEvent event) {
    if (window_event_hook) window_event_hook(event);
  }

  WindowState current_state() const {
    // Starts from `normal`, so a maximized or full-screen window reports the geometry it had
    // before.
    WindowState state = normal;
    if (!maximized && !fullscreen) {
      int width = 0, height = 0, x = 0, y = 0;
      gtk_window_get_size(window, &width, &height);
      gtk_window_get_position(window, &x, &y);
      state.width = width, state.height = height, state.x = x, state.y = y;
    }
    state.maximized = maximized;
    state.fullscreen = fullscreen;
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    state.decorated = gtk_window_get_decorated(window);
    return state;
  }

  // Applies the saved state; before the first show it sets the geometry the
  // window will be shown with.
  std::expected<void, std::string> restore_state(WindowStateFlags flags) {
    auto saved = load_window_state(state_file, config->window.label);
    if (!saved) return std::unexpected(saved.error());
    // Mapped tells before-first-show from shown. Before the show, a default size stands in for a
    // resize.
    const bool shown = gtk_widget_get_mapped(GTK_WIDGET(window));
    // Size is applied only when the saved entry has a width. The same goes for position with x
    // below.
    if (has_flag(flags, WindowStateFlags::size) && saved->width) {
      if (shown) {
        gtk_window_resize(window, *saved->width, *saved->height);
      } else {
        gtk_window_set_default_size(window, *saved->width, *saved->height);
      }
      // Also recorded as the normal geometry, so a save before the next configure event keeps it.
      normal.width = saved->width, normal.height = saved->height;
    }
    if (has_flag(flags, WindowStateFlags::position) && saved->x) {
      gtk_window_move(window, *saved->x, *saved->y);
      normal.x = saved->x, normal.y = saved->y;
    }
    if (has_flag(flags, WindowStateFlags::decorations)) gtk_window_set_decorated(window, saved->decorated);
    if (has_flag(flags, WindowStateFlags::maximized)) {
      if (saved->maximized) {
        gtk_window_maximize(window);
      } else if (shown) {
        gtk_window_unmaximize(window);
      }
    }
    if (has_flag(flags, WindowStateFlags::fullscreen)) {
      if (saved->fullscreen) {
        gtk_window_fullscreen(window);
      } else if (shown) {
        gtk_window_unfullscreen(window);
      }
    }
    // A window saved hidden is still shown: a hidden window could never be closed.
    return {};
  }

  std::expected<void, std::string> create_window();
};

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  static_cast<GtkShell::Impl*>(data)->handle_call(message, reply);
  // TRUE claims the message. Its answer always comes later, through the BridgeReply.
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Response decisions take WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only in-view navigation to own pages or about:blank proceeds. New-window requests are refused
  // even for own pages.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_own_page(uri) || g_strcmp0(uri, "about:blank") == 0)) {
    return FALSE;
  }
  shell_log()->info("refused navigation to {}", uri != nullptr ? text::quote(uri) : "(none)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  shell_log()->debug("page loaded: {}", uri != nullptr ? text::quote(uri) : "(none)");
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkShell::Impl*>(data)->notify(WindowEvent::close_requested);
  return FALSE;  // never prevents closing
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto& impl = *static_cast<GtkShell::Impl*>(data);
  // Configure events during maximize or full screen leave the remembered normal geometry alone.
  if (!impl.maximized && !impl.fullscreen) impl.normal = impl.current_state();
  impl.notify(WindowEvent::resized);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& impl = *static_cast<GtkShell::Impl*>(data);
  // Both flags come from the new state on every event, so leaving full screen clears it.
  impl.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  impl.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  impl.notify(WindowEvent::other);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkShell::Impl*>(data)->notify(WindowEvent::focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkShell::Impl*>(data)->notify(WindowEvent::unfocused);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& impl = *static_cast<GtkShell::Impl*>(data);
  impl.notify(WindowEvent::destroyed);
  // Nulling these makes deliver skip, save and restore answer "does not exist", and close do
  // nothing.
  impl.view = nullptr;
  impl.window = nullptr;
  // Makes gtk_main return, which ends run().
  gtk_main_quit();
}

// A page (or the end of an automation session) asks to close the window:
// the same path as the close button.
void on_view_close(WebKitWebView*, gpointer data) {
  auto& impl = *static_cast<GtkShell::Impl*>(data);
  // After destruction there is nothing to close.
  if (impl.window != nullptr) gtk_window_close(impl.window);
}

bool has_gpu_render_node() {
  std::error_code error;
  // The error_code form means a missing /dev/dri just yields no entries and answers false.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void set_window_icon(GtkWindow* window, const core::WindowIcon& icon) {
  // The pixels live in the program image for the whole run.
  GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.size, icon.size, icon.size * 4);
  // The pixbuf keeps its own reference to the bytes.
  g_bytes_unref(pixels);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // Automation never gets a new view. Every session drives the one window's view.
  return static_cast<GtkShell::Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& impl = *static_cast<GtkShell::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl.config->identity.product_name.c_str());
  // The version numbers come from build-time macros.
  webkit_application_info_set_version(info, KX4800_VERSION_MAJOR, KX4800_VERSION_MINOR, KX4800_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  shell_log()->info("automation session started");
}

}  // namespace

std::expected<void, std::string> GtkShell::Impl::create_window() {
  const auto& settings = config->window;

  WebKitWebContext* context = webkit_web_context_new();
  // The page scheme is registered on the context before any view uses it.
  register_page_scheme(context, config->pages);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The shim goes only into top frames of kx4800 pages, so other content never learns the key.
  const char* allowed[] = {"kx4800://*/*", nullptr};
  const std::string shim = page_shim_source(bridge_key);
  WebKitUserScript* script =
      webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr)) {
    return std::unexpected("cannot register the command bridge");
  }
  // Connected with the "::ipc" detail, so only messages sent to the "ipc" handler reach
  // handle_call.
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_script_message), this);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                      content, "is-controlled-by-automation",
                                      options.automation ? TRUE : FALSE, nullptr));
  // The view now holds its own references to the content manager and context.
  g_object_unref(content);
  g_object_unref(context);
  // Config channels are 0–255 and GDK wants 0–1: 255 becomes 1.0 and 128 about 0.5.
  const GdkRGBA background{settings.background.red / 255.0, settings.background.green / 255.0,
                           settings.background.blue / 255.0, settings.background.alpha / 255.0};
  webkit_web_view_set_background_color(view, &background);
  // Without a render node, acceleration is turned off for the reason given below.
  if (!has_gpu_render_node()) {
    // Accelerated compositing would run on a software GL renderer: its threads,
    // shader compiles and buffers only slow the start and cost memory.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);

  window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, settings.title.c_str());
  set_window_icon(window, settings.icon);
  gtk_window_set_default_size(window, settings.width, settings.height);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorated);
  GtkCssProvider* css = gtk_css_provider_new();
  // The same colour behind the view, so no other colour shows around it while the page loads.
  const std::string rule =
      fmt::format("window {{ background-color: rgb({}, {}, {}); }}", settings.background.red,
                  settings.background.green, settings.background.blue);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);

  // Created hidden: shown only once the saved state is applied.
  normal.width = settings.width, normal.height = settings.height;
  // A missing or unreadable saved state is not fatal; the configured size stays.
  if (state_flags) {
    if (auto restored = restore_state(*state_flags); !restored)
      shell_log()->info("{}; using the default window geometry", restored.error());
  }
  // Shown only after restore, so the first frame already has the restored geometry.
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  shell_log()->debug("window shown");
  return {};
}

GtkShell::GtkShell(ShellOptions options) : impl_(std::make_unique<Impl>(options)) {}

GtkShell::~GtkShell() = default;

void GtkShell::register_host_service(std::string name, core::HostServiceHandler handler) {
  impl_->host_services.add(std::move(name), std::move(handler));
}

// Takes effect only when set before run(), because create_window reads it once.
void GtkShell::enable_window_state(WindowStateFlags flags) { impl_->state_flags = flags; }

void GtkShell::set_dispatcher(std::shared_ptr<core::CommandDispatcher> dispatcher) {
  impl_->dispatcher = std::move(dispatcher);
}

void GtkShell::on_startup(core::StartupHook hook) { impl_->startup_hook = std::move(hook); }

void GtkShell::on_window_event(core::WindowEventHook hook) { impl_->window_event_hook = std::move(hook); }

std::expected<void, std::string> GtkShell::save_window_state(WindowStateFlags flags) {
  // Before run() there is no config and no window.
  if (impl_->window == nullptr || impl_->config == nullptr)
    return std::unexpected("the window does not exist");
  return shell::save_window_state(impl_->state_file, impl_->config->window.label, impl_->current_state(),
                                  flags);
}

std::expected<void, std::string> GtkShell::restore_window_state(std::string_view label,
                                                                WindowStateFlags flags) {
  if (impl_->window == nullptr || impl_->config == nullptr)
    return std::unexpected("the window does not exist");
  // The shell has one window, so any other label is unknown.
  if (label != impl_->config->window.label)
    return std::unexpected("there is no window " + std::string(label));
  return impl_->restore_state(flags);
}

std::string GtkShell::window_state_file_name() const { return std::string(kWindowStateFileName); }

std::expected<void, std::string> GtkShell::run(const core::AppConfig& config) {
  impl_->config = &config;
  // The state file lives in the app's config folder, keyed by its identifier.
  impl_->state_file = files::app_config_dir(config.identity.identifier) / kWindowStateFileName;
  g_set_prgname(config.identity.product_name.c_str());
  g_set_application_name(config.window.title.c_str());
  // Null arguments mean GTK parses no command line.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display (is DISPLAY set?)");

  if (auto created = impl_->create_window(); !created) return created;
  // The hook runs once the window exists and before the first page loads. Its failure ends run()
  // without entering the main loop.
  if (impl_->startup_hook) {
    if (auto started = impl_->startup_hook(*this); !started) return std::unexpected(started.error());
  }
  const std::string start = std::string(kPageOrigin) + config.window.start_page;
  shell_log()->debug("loading {}", start);
  webkit_web_view_load_uri(impl_->view, start.c_str());
  // Blocks until on_destroy calls gtk_main_quit.
  gtk_main();
  return {};
}

std::expected<void, std::string> GtkShell::emit(std::string_view event, const core::Json& payload) {
  // The event name is JSON-quoted, so the delivery script gets it as a string literal.
  impl_->deliver("event", to_json_text(core::Json(std::string(event))), payload);
  return {};
}

std::expected<std::filesystem::path, std::string> GtkShell::home_dir() const {
  const char* home = g_get_home_dir();
  // An empty home is treated like an unknown one.
  if (home == nullptr || home[0] == '\0') return std::unexpected("unknown path");
  return std::filesystem::path(home);
}

std::expected<void, std::string> GtkShell::open_with_default_app(const std::filesystem::path& file) {
  // Relative paths are made absolute first, because file URIs need an absolute path.
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr, nullptr);
  // The caller names the file; the reason alone goes back.
  if (uri == nullptr) return std::unexpected(std::string("not a valid path"));
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!opened) {
    // The message is copied before the GError is freed.
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

namespace {

class ShellChannel final : public core::ProgressChannel {
 public:
  ShellChannel(GtkShell::Impl& impl, std::uint32_t id) : impl_(impl), id_(id) {}
  // The channel id goes in as decimal text, a JSON number literal, as its delivery target.
  void send(const core::Json& message) override { impl_.deliver("channel", std::to_string(id_), message); }

 private:
  // A plain reference: the channel must not outlive the shell's Impl.
  GtkShell::Impl& impl_;
  std::uint32_t id_;
};

}  // namespace

std::shared_ptr<core::ProgressChannel> GtkShell::progress_channel(std::uint32_t channel_id) {
  // Each call makes a new channel. Two channels with one id deliver to the same target.
  return std::make_shared<ShellChannel>(*impl_, channel_id);
}

}  // namespace kx4800::platform::shell
