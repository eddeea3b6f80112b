// mosavel-webkit-runner [--timeout SECONDS] DIR PAGE
// Opens one page of DIR in a WebKitGTK web view, served over the private scheme the desktop
// host uses (mosavel://localhost, the page's policy header on HTML only), and prints every
// text the page posts to window.webkit.messageHandlers.report, one a line. The page ends the
// run by posting "done". Exit status 0 when it did, 1 on a load failure or time-out, 2 on bad
// arguments. Run it under xvfb-run; the profile is ephemeral, so every run starts cold.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Used both to register the handler and to build the page URI, so the two match.
constexpr const char* scheme = "mosavel";

// The page's policy as the host sends it with its HTML: the runner's pages live under it too.
constexpr const char* contentSecurityPolicy =
    "default-src 'self'; script-src 'self'; worker-src 'self'; style-src 'self'; "
    "img-src 'self' blob:; font-src 'self'; connect-src 'self' ipc: ipc://localhost; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// State the GLib callbacks share through one pointer: root is the canonical folder served, loop is
// quit by done, load failure or time-out, whichever comes first, and status stays 1 unless "done"
// arrives.
struct Runner {
  std::string root;
  GMainLoop* loop = nullptr;
  int status = 1;
};

// Picks the type by suffix, first match in the table, e.g. "app.wasm" gives application/wasm;
// anything else is application/octet-stream.
const char* contentTypeOf(const std::string& path) {
  struct Type {
    const char* extension;
    const char* type;
  };
  static constexpr Type types[] = {
      {".html", "text/html"}, {".js", "text/javascript"},    {".css", "text/css"},
      {".ttf", "font/ttf"},   {".wasm", "application/wasm"},
  };
  for (const Type& entry : types) {
    const std::size_t length = std::strlen(entry.extension);
    if (path.size() >= length && path.compare(path.size() - length, length, entry.extension) == 0) {
      return entry.type;
    }
  }
  return "application/octet-stream";
}

void fail(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Scheme handler: joins the URI path onto root and answers with the whole file read into memory.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const Runner& runner = *static_cast<Runner*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  // No way out of the served folder.
  if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) {
    fail(request, "bad path");
    return;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents((runner.root + path).c_str(), &contents, &length, nullptr)) {
    fail(request, "not found");
    return;
  }
  // The stream takes ownership of contents and frees it with g_free, so it is not freed here.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  const char* type = contentTypeOf(path);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  // Only HTML responses carry the policy header; scripts, styles, fonts and wasm go without it.
  if (std::strcmp(type, "text/html") == 0) {
    soup_message_headers_append(headers, "Content-Security-Policy", contentSecurityPolicy);
  }
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Every posted value is converted to a string, so non-string messages print too.
void report(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  Runner& runner = *static_cast<Runner*>(data);
  gchar* text = jsc_value_to_string(value);
  // "done" is not printed; it sets success and stops the loop.
  if (std::strcmp(text, "done") == 0) {
    runner.status = 0;
    g_main_loop_quit(runner.loop);
  } else {
    std::printf("%s\n", text);
    // Flushed per line so a pipe sees each report as it comes, not only at exit.
    std::fflush(stdout);
  }
  g_free(text);
}

// Stops the loop with status left at 1; returning TRUE marks the failure as handled, so WebKit
// shows no error page.
gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  Runner& runner = *static_cast<Runner*>(data);
  std::fprintf(stderr, "mosavel-webkit-runner: cannot load %s: %s\n", uri, error->message);
  g_main_loop_quit(runner.loop);
  return TRUE;
}

// One-shot timer: G_SOURCE_REMOVE drops it after firing, and status stays 1.
gboolean timedOut(gpointer data) {
  Runner& runner = *static_cast<Runner*>(data);
  std::fprintf(stderr, "mosavel-webkit-runner: the page did not finish in time\n");
  g_main_loop_quit(runner.loop);
  return G_SOURCE_REMOVE;
}

int usage() {
  std::fprintf(stderr, "usage: mosavel-webkit-runner [--timeout SECONDS] DIR PAGE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int timeoutSeconds = 600;
  int first = 1;
  // --timeout is only recognised as the first argument; atoi gives 0 for text that is not a
  // number, which the check below rejects.
  if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
    timeoutSeconds = std::atoi(argv[2]);
    first = 3;
  }
  if (argc - first != 2 || timeoutSeconds < 1) return usage();
  Runner runner;
  // A canonical absolute root, so serve joins paths onto a fixed folder.
  gchar* root = g_canonicalize_filename(argv[first], nullptr);
  runner.root = root;
  g_free(root);
  const std::string page = argv[first + 1];

  gtk_init();
  runner.loop = g_main_loop_new(nullptr, FALSE);
  WebKitWebContext* context = webkit_web_context_new();
  // serve receives a pointer to runner, which lives until main returns.
  webkit_web_context_register_uri_scheme(context, scheme, serve, &runner, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The scheme is treated as secure and allowed in CORS requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  // Ephemeral session: nothing is kept between runs.
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal detail "report" must match the handler name registered next, which the page posts
  // to.
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(report), &runner);
  webkit_user_content_manager_register_script_message_handler(content, "report", nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session",
                              session, "user-content-manager", content, nullptr));
  g_signal_connect(view, "load-failed", G_CALLBACK(loadFailed), &runner);

  // The view needs a presented window to load and run the page, hence the display xvfb-run
  // provides.
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));

  const std::string uri = std::string(scheme) + "://localhost/" + page;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  // The time-out counts from the load request.
  g_timeout_add_seconds(static_cast<guint>(timeoutSeconds), timedOut, &runner);
  // Blocks until report, loadFailed or timedOut quits the loop.
  g_main_loop_run(runner.loop);

  // Destroying the window also disposes of the view it holds.
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(content);
  g_object_unref(session);
  g_object_unref(context);
  g_main_loop_unref(runner.loop);
  return runner.status;
}
