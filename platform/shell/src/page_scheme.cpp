/*
 * Serves the page scheme from a PageSource. The request's URI is parsed, anything that is not
 * addressed to the host localhost is refused as not found, and the still-encoded path is looked up
 * in the page table. A page that is found is answered with status 200, its content type and its
 * body, which reaches WebKit through a GBytes that owns the string; a failed lookup is logged and
 * answered as not found.
 */
#include "page_scheme.hpp"

#include <string>
#include <string_view>

#include "kx4800/platform/text/quote.hpp"
#include "shell_log.hpp"

namespace kx4800::platform::shell {

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const core::PageSource*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The path as sent, still percent-encoded: the table is looked up by exact
  // name, so an escaped "/" or NUL simply names no row.
  GUri* parsed = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED), nullptr);
  if (parsed == nullptr || g_strcmp0(g_uri_get_host(parsed), "localhost") != 0) {
    if (parsed != nullptr) g_uri_unref(parsed);
    shell_log()->debug("refused page request {}", text::quote(uri));
    finish_not_found(request, "no such page");
    return;
  }
  const std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);

  auto page = pages.serve(path);
  if (!page) {
    shell_log()->error("cannot serve {}: {}", text::quote(path), text::escape(page.error()));
    finish_not_found(request, page.error());
    return;
  }
  const auto size = static_cast<gint64>(page->body.size());
  // The body moves to the heap so the GBytes can point at it without a copy; its free function
  // deletes the string when the last reference is dropped.
  auto* body = new std::string(std::move(page->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  // After the headers, or the type is lost.
  webkit_uri_scheme_response_set_content_type(response, page->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const core::PageSource& pages) {
  // The const_cast only fits WebKit's void* user data, and serve reads the source as const again;
  // pages must outlive the context, since no destroy function is given.
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve, const_cast<core::PageSource*>(&pages),
                                         nullptr);
}

bool is_own_page(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(kPageOrigin); }

}  // namespace kx4800::platform::shell
