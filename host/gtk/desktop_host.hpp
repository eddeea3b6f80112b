// The desktop program on GTK 4 and WebKitGTK 6.0: one window labelled "main" whose web view
// shows the built-in page, the page's channel to the host, and the four host operations.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "core/channel_key.hpp"
#include "core/channel_request.hpp"
#include "core/file_operations.hpp"
#include "core/host_settings.hpp"
#include "core/picked_paths.hpp"

namespace mosavel {

#ifdef MOSAVEL_TEST_HOOKS
struct TestHooks;
#endif

// What the host holds from start-up to the end of the process; every GTK and WebKit callback
// is given it.
struct DesktopHost {
  ChannelKey key;
  std::string bridgeScript;
  PickedPaths picked;
  FileHandles handles;
  WritesToFinish finishing;
  HostSettings settings;
  WebKitWebContext* context = nullptr;
  WebKitNetworkSession* session = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* mainView = nullptr;
  bool pageLoaded = false;
  // Whether the main view's page was loaded again after its process ended, and when its
  // latest load finished (g_get_monotonic_time).
  bool pageReloaded = false;
  gint64 pageLoadedAtUs = 0;
  std::size_t bodyLimit = maxBodyBytes;
#ifdef MOSAVEL_TEST_HOOKS
  TestHooks* testHooks = nullptr;
#endif
};

// The program entry: ends the process with the event loop's exit code when the window closes;
// every start-up failure ends it with a fatal report instead.
[[noreturn]] void startDesktopHost();

#ifdef MOSAVEL_TEST_HOOKS
[[noreturn]] void startDesktopHostForTests(TestHooks& hooks);
#endif

// "main" for the main window's web view, empty for any other.
std::string_view windowLabelOf(const DesktopHost& host, WebKitWebView* view);

}  // namespace mosavel
