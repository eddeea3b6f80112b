#include "main_window.hpp"

#include <cstdio>
#include <string>

#include "core/asset_serving.hpp"
#include "fatal_report.hpp"
#include "toolkit_windows.hpp"
#ifdef MOSAVEL_TEST_HOOKS
#include "test_hooks.hpp"
#endif

namespace mosavel {
namespace {

const std::string programPrefix = std::string(programOrigin) + "/";

// A page loaded again after its process ended must stay up this long past its load, or the
// next end of its process ends the program: a page that takes its process down on every load,
// during it or just after (its first script, its first picture), would otherwise reload for
// good. An end later than that is a new fault, and the page is loaded again.
constexpr gint64 reloadSettleUs = 5 * G_USEC_PER_SEC;

// Navigation stays on the program's origin; other windows and downloads are refused.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  [[maybe_unused]] DesktopHost& host = *static_cast<DesktopHost*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::string_view target = uri != nullptr ? uri : "";
#ifdef MOSAVEL_TEST_HOOKS
      if (host.testHooks != nullptr && isTestUri(target)) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
#endif
      if (isOnProgramOrigin(target)) {
        webkit_policy_decision_use(decision);
      } else {
#ifdef MOSAVEL_TEST_HOOKS
        if (host.testHooks != nullptr) reportRefusal("navigation", target);
#endif
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
#ifdef MOSAVEL_TEST_HOOKS
      if (host.testHooks != nullptr) reportRefusal("new-window", "");
#endif
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // The policy's frame-ancestors is not applied to a custom scheme: a document for any
      // frame but the window's own is refused here instead.
      const char* refusal =
          !webkit_response_policy_decision_is_main_frame_main_resource(response) ? "frame"
          : !webkit_response_policy_decision_is_mime_type_supported(response)    ? "response"
                                                                                 : nullptr;
      if (refusal == nullptr) return FALSE;
#ifdef MOSAVEL_TEST_HOOKS
      if (host.testHooks != nullptr) reportRefusal(refusal, "");
#endif
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// alert and confirm show nothing: a confirm answers false.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  [[maybe_unused]] DesktopHost& host = *static_cast<DesktopHost*>(data);
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr)
    reportRefusal("script-dialog", webkit_script_dialog_get_message(dialog));
#else
  (void)dialog;
#endif
  return TRUE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  DesktopHost& host = *static_cast<DesktopHost*>(data);
  host.pageLoaded = true;
  host.pageLoadedAtUs = g_get_monotonic_time();
}

const char* terminationText(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "ended by the program";
    default:
      return "crashed";
  }
}

// A web process that ends before the page has loaded means the web view could not be set up;
// one that ends later (a crash, the system ending it for its memory) leaves the window with
// nothing behind it, so the page is loaded again in a new one. The host's state stays: the
// channel's key, the picked paths and the open handles.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  DesktopHost& host = *static_cast<DesktopHost*>(data);
  const std::string ended = terminationText(reason);
  const bool settled =
      host.pageLoaded &&
      (!host.pageReloaded || g_get_monotonic_time() - host.pageLoadedAtUs >= reloadSettleUs);
  if (!settled) {
    fatalReport("main",
                std::string(setupFailure) + ": the web view's process ended (" + ended + ")");
  }
  const std::string line = "the page's process ended (" + ended + "); loading the page again\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  host.pageLoaded = false;
  host.pageReloaded = true;
  webkit_web_view_load_uri(view, (programPrefix + host.settings.windows.front().url).c_str());
}

// X11 takes the window icon as pixels; GTK sets its own (themed) icon list on realize, so
// this runs after it. Smallest first: GDK stops at the first image too large for one X
// request, which on X11 leaves out the 256 px image.
void onWindowRealized(GtkWidget* widget, gpointer data) {
  const DesktopHost& host = *static_cast<const DesktopHost*>(data);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
  GList* textures = nullptr;
  for (const RgbaImage& icon : host.settings.windowIcons) {
    GBytes* pixels = g_bytes_new(icon.pixels.data(), icon.pixels.size());
    GdkTexture* texture = gdk_memory_texture_new(icon.width, icon.height, GDK_MEMORY_R8G8B8A8,
                                                 pixels, static_cast<gsize>(icon.width) * 4);
    g_bytes_unref(pixels);
    textures = g_list_append(textures, texture);
  }
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), textures);
  g_list_free_full(textures, g_object_unref);
}

}  // namespace

WebKitWebView* createWebView(DesktopHost& host, const WindowSettings& window) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr)
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  GtkWidget* widget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", host.context, "network-session", host.session,
      "user-content-manager", host.content, "settings", settings, nullptr));
  g_object_unref(settings);
  if (widget == nullptr || !WEBKIT_IS_WEB_VIEW(widget)) return nullptr;
  // The smallest inner size is the web view's: GTK then keeps the window at least this big.
  gtk_widget_set_size_request(widget, window.minWidth, window.minHeight);
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &host);
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), &host);
  refuseToolkitWindows(host, view);
  return view;
}

void createMainWindow(DesktopHost& host, GtkApplication* application) {
  const WindowSettings& settings = host.settings.windows.front();
  GtkWidget* window = gtk_application_window_new(application);
  if (window == nullptr)
    fatalReport("main", std::string(setupFailure) + ": no window could be created");
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  g_signal_connect_after(window, "realize", G_CALLBACK(onWindowRealized), &host);

  WebKitWebView* view = createWebView(host, settings);
  if (view == nullptr)
    fatalReport("main", std::string(setupFailure) + ": no web view could be created");
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &host);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &host);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  host.window = GTK_WINDOW(window);
  host.mainView = view;

  webkit_web_view_load_uri(view, (programPrefix + settings.url).c_str());
  gtk_window_present(GTK_WINDOW(window));
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr && host.testHooks->endWebProcess) {
    webkit_web_view_terminate_web_process(view);
  }
#endif
}

}  // namespace mosavel
