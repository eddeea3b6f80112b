#include "toolkit_windows.hpp"

#include <string_view>

#ifdef MOSAVEL_TEST_HOOKS
#include "test_hooks.hpp"
#endif

namespace mosavel {
namespace {

void refused([[maybe_unused]] const DesktopHost& host, [[maybe_unused]] std::string_view kind,
             [[maybe_unused]] std::string_view detail = "") {
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr) reportRefusal(kind, detail);
#endif
}

// The page's context menu (open link, download) never shows, and window.print() returns at
// once instead of opening GTK's print dialog, which would hold the page until closed.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer data) {
  refused(*static_cast<DesktopHost*>(data), "context-menu");
  return TRUE;
}

gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  refused(*static_cast<DesktopHost*>(data), "print");
  return TRUE;
}

}  // namespace

void refuseToolkitWindows(DesktopHost& host, WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), &host);
  g_signal_connect(view, "print", G_CALLBACK(onPrint), &host);
}

}  // namespace mosavel
