/*
 * The test build's hooks, compiled only with MOSAVEL_TEST_HOOKS, talk to a test over standard
 * streams. Events go out as one "mosavel-test <kind> <json>" line each on stdout, and lines read
 * from stdin reach the page script's mosavelTest.hear. The page script posts JSON messages to the
 * "mosavelTest" handler, which onTestMessage answers by reporting, resizing, opening a window or
 * quitting. A thread-local flag, set inside a StarvedScope whose stage and name match the hooks,
 * makes operator new throw, so the chosen stage runs out of memory.
 */
#include "test_hooks.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "bridge_script.hpp"
#include "core/json.hpp"
#include "main_window.hpp"

namespace {

// Set by StarvedScope. Only this thread's allocations fail, and only inside the scope: the
// program's other threads and the toolkit's own work go on as usual.
constinit thread_local bool allocationsFail = false;

}  // namespace

// The test build's allocation: the default's (malloc, so that the default delete matches),
// unless the thread is starved.
void* operator new(std::size_t size) {
  // A starved thread fails before the handler loop, so a new_handler cannot rescue it.
  if (allocationsFail) throw std::bad_alloc();
  for (;;) {
    // A zero-byte request asks malloc for one byte, so each call yields its own non-null block.
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    // When malloc fails, the installed handler is called and the allocation is tried again.
    // Without a handler the usual bad_alloc is thrown.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

namespace mosavel {
namespace {

constexpr std::string_view testScheme = "mosavel-test";
// Navigation to any address starting with this is allowed in test runs. It serves the page above
// from onTestPageRequest.
constexpr std::string_view testOrigin = "mosavel-test://localhost/";

// A page on another origin: it has no bridge, and its channel requests carry its own origin.
constexpr std::string_view otherOriginPage = R"HTML(<!doctype html>
<html><body><script>
(async () => {
  const send = (message) => webkit.messageHandlers.mosavelTest.postMessage(JSON.stringify(message));
  const outcome = { bridge: typeof window.__MOSAVEL_HOST__, marker: typeof window.isMosavelHost };
  try {
    const reply = await fetch('ipc://localhost/fs/read-file', {
      method: 'POST',
      body: JSON.stringify({ path: '/etc/hostname' }),
      headers: { 'X-Mosavel-Key': 'not-the-key' },
    });
    outcome.fetch = 'status ' + reply.status;
  } catch (error) {
    outcome.fetch = 'failed: ' + error.name;
  }
  send({ kind: 'report', value: { otherOrigin: outcome } });
  send({ kind: 'quit' });
})();
</script></body></html>
)HTML";

// The page script's helpers: report a value, ask the host for its window, resize it, open a
// second one, quit, and wait for a line the test has told the program. A failure in the
// script is reported and ends the run, so that a test never waits it out. The script runs
// once in a global: document.open() runs the document-start scripts again in the same one.
constexpr std::string_view pageScriptPrelude = R"JS(
if (window.mosavelTest === undefined) {
window.mosavelTest = (() => {
  const send = (message) => window.webkit.messageHandlers.mosavelTest.postMessage(JSON.stringify(message));
  const heard = new Set();
  const waiting = new Map();
  const fail = (error) => {
    send({ kind: 'report', value: { scriptError: String(error && error.stack || error) } });
    send({ kind: 'quit' });
  };
  window.addEventListener('error', (event) => fail(event.error || event.message));
  window.addEventListener('unhandledrejection', (event) => fail(event.reason));
  return Object.freeze({
    report: (value) => send({ kind: 'report', value }),
    window: () => send({ kind: 'window' }),
    resize: (width, height) => send({ kind: 'resize', width, height }),
    secondWindow: (url) => send({ kind: 'second-window', url }),
    quit: () => send({ kind: 'quit' }),
    told: (line) =>
      new Promise((resolve) => {
        if (heard.has(line)) resolve();
        else waiting.set(line, [...(waiting.get(line) ?? []), resolve]);
      }),
    hear: (line) => {
      heard.add(line);
      for (const resolve of waiting.get(line) ?? []) resolve();
      waiting.delete(line);
    },
  });
})();
)JS";

const std::uint8_t brokenPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
// The icon list that testIconImages hands out when the hooks ask for it, in place of the built-in
// images.
const IconImage brokenIcon[] = {{16, brokenPng}};

std::string filtersJson(std::span<const FileFilter> filters) {
  std::string json = "[";
  for (const FileFilter& filter : filters) {
    // The size check skips a comma before the first filter. At that point the text is just "[", so
    // one Text filter with "txt" gives [{"name":"Text","extensions":["txt"]}].
    if (json.size() > 1) json += ",";
    json += "{\"name\":" + jsonString(filter.name) + ",\"extensions\":[";
    for (std::size_t i = 0; i < filter.extensions.size(); ++i) {
      if (i > 0) json += ",";
      json += jsonString(filter.extensions[i]);
    }
    json += "]}";
  }
  return json + "]";
}

void reportWindow(const DesktopHost& host) {
  GtkWidget* window = GTK_WIDGET(host.window);
  int defaultWidth = 0;
  int defaultHeight = 0;
  gtk_window_get_default_size(host.window, &defaultWidth, &defaultHeight);
  // Width and height are the allocated sizes of the window and the web view as laid out now, not
  // the requested default size.
  std::string json =
      "{\"title\":" + jsonString(gtk_window_get_title(host.window)) +
      ",\"width\":" + std::to_string(gtk_widget_get_width(window)) +
      ",\"height\":" + std::to_string(gtk_widget_get_height(window)) +
      ",\"viewWidth\":" + std::to_string(gtk_widget_get_width(GTK_WIDGET(host.mainView))) +
      ",\"viewHeight\":" + std::to_string(gtk_widget_get_height(GTK_WIDGET(host.mainView))) +
      ",\"resizable\":" + (gtk_window_get_resizable(host.window) ? "true" : "false") +
      ",\"decorated\":" + (gtk_window_get_decorated(host.window) ? "true" : "false") + "}";
  reportTestEvent("window", json);
}

void openSecondWindow(DesktopHost& host, const std::string& url) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "other");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  WebKitWebView* view = createWebView(host, host.settings.windows.front());
  gtk_widget_set_size_request(GTK_WIDGET(view), 400, 300);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, url.c_str());
  gtk_window_present(GTK_WINDOW(window));
}

void onTestMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  DesktopHost& host = *static_cast<DesktopHost*>(data);
  char* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  std::optional<JsonValue> json = parseJson(message);
  const JsonValue* kind = json ? json->member("kind") : nullptr;
  // A message that is not JSON, or has no string "kind", leaves this empty and is ignored. Each
  // branch below that uses json has a non-empty kind, so json is present there.
  std::string what = kind != nullptr && kind->string() != nullptr ? *kind->string() : "";
  if (what == "report") {
    reportTestEvent("page", message);
  } else if (what == "window") {
    reportWindow(host);
  } else if (what == "resize") {
    const JsonValue* width = json->member("width");
    const JsonValue* height = json->member("height");
    // A resize missing either number does nothing. The numbers are cut to int and set as the
    // default size.
    if (width != nullptr && height != nullptr && width->number() && height->number()) {
      gtk_window_set_default_size(host.window, static_cast<int>(*width->number()),
                                  static_cast<int>(*height->number()));
    }
  } else if (what == "second-window") {
    const JsonValue* url = json->member("url");
    if (url != nullptr && url->string() != nullptr) openSecondWindow(host, *url->string());
  } else if (what == "quit") {
    // Quits the default application, which ends the run.
    g_application_quit(g_application_get_default());
  }
}

// A line the test writes to the program's input goes to the main window's page script, for
// mosavelTest.told: so a page can wait for what only the test sees (another window's report,
// a refusal by the host, a screen the test has saved) instead of for a time.
gboolean onTestInput(GIOChannel* input, GIOCondition, gpointer data) {
  const DesktopHost& host = *static_cast<const DesktopHost*>(data);
  char* line = nullptr;
  gsize terminator = 0;
  // The channel has no encoding, so the line comes back as raw bytes. Any status other than
  // normal, including the end of input, removes this watch by returning FALSE.
  if (g_io_channel_read_line(input, &line, nullptr, &terminator, nullptr) != G_IO_STATUS_NORMAL) {
    g_free(line);
    return FALSE;  // the end of the input
  }
  // The terminator position cuts off the line ending. Quoting the line as a JSON string keeps any
  // quote or backslash inside the script's string literal.
  std::string call = "mosavelTest.hear(" + jsonString(std::string_view(line, terminator)) + ");";
  g_free(line);
  // A line that arrives before the main window exists is dropped.
  if (host.mainView != nullptr) {
    webkit_web_view_evaluate_javascript(host.mainView, call.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  return TRUE;
}

void onTestPageRequest(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(
      otherOriginPage.data(), static_cast<gssize>(otherOriginPage.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(otherOriginPage.size()),
                                   "text/html");
  g_object_unref(stream);
}

}  // namespace

void reportTestEvent(std::string_view kind, std::string_view json) {
  std::string line = "mosavel-test " + std::string(kind) + " " + std::string(json) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::optional<StarvedStage> starvedStageNamed(std::string_view name) {
  const std::pair<std::string_view, StarvedStage> stages[] = {
      {"call", StarvedStage::call},     {"job", StarvedStage::job},
      {"dialog", StarvedStage::dialog}, {"reply", StarvedStage::reply},
      {"asset", StarvedStage::asset},
  };
  for (const auto& [stageName, stage] : stages) {
    if (stageName == name) return stage;
  }
  return std::nullopt;
}

StarvedScope::StarvedScope(const DesktopHost& host, StarvedStage stage, std::string_view name)
    : before_(allocationsFail) {
  const TestHooks* hooks = host.testHooks;
  // Only the stage and name the test chose are starved. A scope anywhere else leaves allocations
  // as they were.
  if (hooks != nullptr && hooks->starved && hooks->starved->stage == stage &&
      hooks->starved->name == name) {
    allocationsFail = true;
  }
}

StarvedScope::~StarvedScope() {
  allocationsFail = before_;
}

bool usesRealDialogs(const TestHooks& hooks) {
  return hooks.realDialogs;
}

void fileJobStarted(DesktopHost& host, const HostCall& call) {
  // Closing the window right after a write job starts lets a test check how a write behaves while
  // the program ends.
  if (host.testHooks->closeOnFileWrite && std::holds_alternative<WriteFileCall>(call)) {
    gtk_window_close(host.window);
  }
}

void fileJobRunning(const DesktopHost& host) {
  if (!host.testHooks->stallFileJobs) return;
  // This blocks the worker thread for good. Nothing notifies the local condition, and the
  // predicate is always false, so a spurious wakeup only waits again. The job's reply is never
  // produced.
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  never.wait(lock, [] { return false; });
}

std::optional<std::string> scriptedDialogAnswer(TestHooks& hooks, const HostCall& call) {
  std::string json;
  // Only open and save calls reach this point. Anything that is not an open call is taken as a
  // save.
  if (auto* open = std::get_if<OpenDialogCall>(&call)) {
    json = "{\"kind\":\"open\",\"filters\":" + filtersJson(open->filters) + "}";
  } else {
    const auto& save = std::get<SaveDialogCall>(call);
    json = "{\"kind\":\"save\",\"filters\":" + filtersJson(save.filters) +
           ",\"defaultPath\":" + jsonString(save.defaultPath) + "}";
  }
  reportTestEvent("dialog", json);
  // Answers are taken in order from the test's queue. An empty queue or the answer "cancel" counts
  // as a cancelled dialog, and any other answer is returned as the chosen path.
  if (hooks.dialogAnswers.empty()) return std::nullopt;
  std::string answer = hooks.dialogAnswers.front();
  hooks.dialogAnswers.pop_front();
  if (answer == "cancel") return std::nullopt;
  return answer;
}

void reportDialogStart(const HostCall& call, std::string_view folder) {
  const char* kind = std::holds_alternative<SaveDialogCall>(call) ? "save" : "open";
  reportTestEvent("dialog-start",
                  std::string("{\"kind\":\"") + kind + "\",\"folder\":" + jsonString(folder) + "}");
}

void reportChannelReply(std::string_view command, const ChannelReply& reply) {
  std::string json = "{\"command\":" + jsonString(command) +
                     ",\"status\":" + std::to_string(reply.status) +
                     ",\"allowOrigin\":" + (reply.allowOrigin ? "true" : "false") +
                     ",\"contentType\":" + jsonString(reply.contentType) +
                     ",\"size\":" + std::to_string(reply.body.size());
  // The body text is added only for a reply other than 200, so a large successful read is reported
  // by its size alone.
  if (reply.status != 200) {
    json +=
        ",\"text\":" + jsonString(std::string_view(reinterpret_cast<const char*>(reply.body.data()),
                                                   reply.body.size()));
  }
  reportTestEvent("channel", json + "}");
}

void reportRefusal(std::string_view kind, std::string_view detail) {
  reportTestEvent("refused",
                  "{\"kind\":" + jsonString(kind) + ",\"detail\":" + jsonString(detail) + "}");
}

bool isTestUri(std::string_view uri) {
  return uri.starts_with(testOrigin);
}

void installTestHooks(DesktopHost& host) {
  TestHooks& hooks = *host.testHooks;
  if (!hooks.pageScript.empty()) {
    // The closing brace ends the "if (window.mosavelTest === undefined) {" block that the prelude
    // opens. The test's own script therefore runs inside it, once per global, like the helpers.
    std::string source = std::string(pageScriptPrelude) + hooks.pageScript + "\n}\n";
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeScriptOrigins, nullptr);
    webkit_user_content_manager_add_script(host.content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler(host.content, "mosavelTest", nullptr);
  // Each message posted to window.webkit.messageHandlers.mosavelTest, from any page with the
  // handler, reaches onTestMessage as a JSON string.
  g_signal_connect(host.content, "script-message-received::mosavelTest", G_CALLBACK(onTestMessage),
                   &host);
  std::string scheme(testScheme);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(host.context), scheme.c_str());
  // The test scheme is registered secure, and each of its requests gets the same other-origin
  // page.
  webkit_web_context_register_uri_scheme(host.context, scheme.c_str(), onTestPageRequest, nullptr,
                                         nullptr);
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_channel_set_encoding(input, nullptr, nullptr);
  // Watching for hang-up as well as input means the end of stdin also wakes onTestInput, whose
  // failed read then removes the watch. The watch keeps the channel, so dropping this reference
  // does not close it.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onTestInput, &host);
  g_io_channel_unref(input);
}

std::span<const IconImage> testIconImages(const TestHooks& hooks) {
  // The test can ask for the icon list defined above in place of the built-in images.
  if (hooks.brokenIcon) return brokenIcon;
  return builtInIconImages();
}

}  // namespace mosavel
