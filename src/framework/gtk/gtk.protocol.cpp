/*
 * Answers WebKit's requests for the page scheme from assets held in memory. A request runs through
 * on_request, which keeps exceptions out of WebKit's C code, into answer, which checks the host,
 * forms the path and offers it to the hold before own, and then the handler, may supply a
 * response. A request that a hold took comes back through the function register_page_protocol
 * returned and goes the same way, but cannot be held again.
 */
#include "gtk.protocol.hpp"

#include <libsoup/soup.h>

#include <string>

#include "g_handle.hpp"

namespace sw::fw::gtk {

namespace {

// Points at the caller's functions instead of copying them, so a request sees their present value;
// an empty one is skipped.
struct Protocol {
  std::string prefix;  // "app://localhost"
  const AssetHandler* handler;
  const OwnAssets* own;
  const Hold* hold;
};

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, const Protocol& protocol, bool may_hold) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Only the one host: the pages' origin must stay the same from run to run.
  if (!uri.starts_with(protocol.prefix) || (uri.size() > protocol.prefix.size() && uri[protocol.prefix.size()] != '/' &&
                                            uri[protocol.prefix.size()] != '?')) {
    fail(request, G_IO_ERROR_NOT_FOUND, "unknown host");
    return;
  }
  std::string path = uri.substr(protocol.prefix.size());
  if (const auto hash = path.find('#'); hash != std::string::npos) path.resize(hash);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  // A hold that returns true has taken over finishing the request, so nothing more may be done
  // with it here.
  if (may_hold && *protocol.hold && (*protocol.hold)(request, path)) return;

  std::optional<AssetResponse> asset;
  if (*protocol.own) asset = (*protocol.own)(path, webkit_uri_scheme_request_get_web_view(request));
  if (!asset && *protocol.handler) asset = (*protocol.handler)(path);
  if (!asset) {
    fail(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  // The bytes point into this heap string without a copy, so it must live until the last reference
  // to them goes; the free function deletes it then.
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  auto stream = g_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  // The stream holds its own reference to the bytes.
  g_bytes_unref(bytes);

  auto response = g_ptr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(asset->status), nullptr);
  if (!asset->mime.empty()) webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response_headers(*asset))
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, const Protocol* protocol, bool may_hold) noexcept {
  try {
    answer(request, *protocol, may_hold);
  } catch (const std::exception& e) {
    report_failure("page protocol", e.what());
    fail(request, G_IO_ERROR_FAILED, e.what());
  } catch (...) {
    report_failure("page protocol", "unknown exception");
    fail(request, G_IO_ERROR_FAILED, "internal error");
  }
}

}  // namespace

bool is_page_path(std::string_view path) {
  // A query is cut before the test: "/index.html?mode=floating" counts as "/index.html", and
  // "?a=1" as "".
  path = path.substr(0, path.find_first_of("?#"));
  return path.empty() || path == "/" || path.ends_with(".html");
}

AnswerHeld register_page_protocol(WebKitWebContext* context, const std::string& scheme, const AssetHandler* handler,
                                  const OwnAssets* own, const Hold* hold) {
  auto* protocol = new Protocol{scheme + "://localhost", handler, own, hold};
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) noexcept {
        on_request(request, static_cast<const Protocol*>(data), true);
      },
      protocol, [](gpointer p) { delete static_cast<Protocol*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The context owns the protocol, and outlives every request.
  return [protocol](WebKitURISchemeRequest* request) { on_request(request, protocol, false); };
}

}  // namespace sw::fw::gtk
