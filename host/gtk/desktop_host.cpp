#include "desktop_host.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "bridge_script.hpp"
#include "core/host_error.hpp"
#include "fatal_report.hpp"
#include "main_window.hpp"
#include "schemes.hpp"
#include "toolkit_windows.hpp"
#ifdef MOSAVEL_TEST_HOOKS
#include "test_hooks.hpp"
#endif

namespace mosavel {
namespace {

constexpr std::size_t settingsThreadStackBytes = 8 * 1024 * 1024;
constexpr const char* settingsThreadName = "host-settings";

struct SettingsJob {
  DesktopHost* host;
  std::span<const IconImage> icons;
};

// Any failure here ends the whole process at once, from this thread.
void* buildSettingsOnThread(void* data) {
  SettingsJob& job = *static_cast<SettingsJob*>(data);
  pthread_setname_np(pthread_self(), settingsThreadName);
  try {
    job.host->settings = buildHostSettings(builtInAssetTable(), job.icons);
  } catch (const std::exception& error) {
    fatalReport(settingsThreadName, error.what());
  }
  return nullptr;
}

// The settings on a start-up thread of their own with an 8 MiB stack; the main thread only
// waits for it.
void buildSettings(DesktopHost& host, std::span<const IconImage> icons) {
  SettingsJob job{&host, icons};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, settingsThreadStackBytes);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, buildSettingsOnThread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    fatalReport("main",
                std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  }
  pthread_join(thread, nullptr);
}

// The web view's profile, named after the application identifier under the user's data
// folder; its cache is a folder inside it.
std::string profileFolder(const DesktopHost& host, const char* inside) {
  char* folder = g_build_filename(g_get_user_data_dir(), host.settings.identity.identifier.c_str(),
                                  inside, nullptr);
  std::string path(folder);
  g_free(folder);
  return path;
}

void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
  [[maybe_unused]] DesktopHost& host = *static_cast<DesktopHost*>(data);
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr) reportRefusal("download", "");
#endif
  webkit_download_cancel(download);
}

// Before the event loop: the web-view runtime with its schemes, the persistent profile and the
// channel script.
void buildWebRuntime(DesktopHost& host) {
  host.context = webkit_web_context_new();
  registerSchemes(host);
  // The page's stored preferences live here between runs.
  std::string data = profileFolder(host, nullptr);
  std::string cache = profileFolder(host, "cache");
  host.session = webkit_network_session_new(data.c_str(), cache.c_str());
  g_signal_connect(host.session, "download-started", G_CALLBACK(onDownloadStarted), &host);

  host.content = webkit_user_content_manager_new();
  WebKitUserScript* bridge = webkit_user_script_new(
      host.bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeScriptOrigins, nullptr);
  webkit_user_content_manager_add_script(host.content, bridge);
  webkit_user_script_unref(bridge);
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr) installTestHooks(host);
#endif
}

// JavaScriptCore's optimising tier inlines every small callee, also on paths that never run:
// libc++'s length-error throw, which every vector growth in the pipeline reaches, brings its
// exception handling into each function a run optimises, and a new worker then compiles about
// twice the code, on threads that take the worker's own cores. The module's compiler has
// already inlined what pays: a warm run is as fast without. Set before any thread starts, so
// that the web processes inherit it; a value given in the environment stays.
void tuneWebAssemblyTiers() {
  g_setenv("JSC_useOMGInlining", "false", FALSE);
}

void onActivate(GtkApplication* application, gpointer data) {
  DesktopHost& host = *static_cast<DesktopHost*>(data);
  if (host.window != nullptr) return;
  createMainWindow(host, application);
}

// A write past the file-size limit then fails with "File too large", which reaches the page,
// instead of ending the process. Caught rather than ignored, so that the web processes, which
// inherit an ignored signal, keep theirs as it was.
void keepRunningPastFileSizeLimit() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

[[noreturn]] void runHost(DesktopHost& host, std::span<const IconImage> icons) {
  keepRunningPastFileSizeLimit();
  tuneWebAssemblyTiers();
  try {
    host.key = ChannelKey::generate();
  } catch (const HostError& error) {
    fatalReport("main", std::string(applicationFailure) + ": " + error.what());
  }
  host.bridgeScript = bridgeScriptSource(host.key);
  buildSettings(host, icons);

  // gtk_init_check, not gtk_init: without a display GTK's own start would exit in an
  // orderly way instead of this report.
  if (!gtk_init_check()) {
    fatalReport("main", std::string(applicationFailure) + ": cannot open a display");
  }
  refuseInspector(host);
  buildWebRuntime(host);
  GtkApplication* application =
      gtk_application_new(host.settings.identity.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  if (application == nullptr) {
    fatalReport("main", std::string(applicationFailure) + ": the application could not be created");
  }
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &host);

  // The window opens at the loop's first ready event; closing it ends the loop, and then the
  // process, also while a file operation still runs on a worker thread: only the writes that
  // would leave a damaged or stray file are waited for. Nothing is torn down, since a job
  // abandoned on its thread may still use the host.
  int exitCode = g_application_run(G_APPLICATION(application), 0, nullptr);
  host.finishing.closeAndWait();
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace

std::string_view windowLabelOf(const DesktopHost& host, WebKitWebView* view) {
  if (view != nullptr && view == host.mainView) return host.settings.windows.front().label;
  return "";
}

void startDesktopHost() {
  DesktopHost host;
  runHost(host, builtInIconImages());
}

#ifdef MOSAVEL_TEST_HOOKS
void startDesktopHostForTests(TestHooks& hooks) {
  DesktopHost host;
  host.testHooks = &hooks;
  if (hooks.bodyLimit != 0) host.bodyLimit = hooks.bodyLimit;
  runHost(host, testIconImages(hooks));
}
#endif

}  // namespace mosavel
