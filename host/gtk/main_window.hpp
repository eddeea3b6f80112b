// The window "main" and its web view, from the window settings: the page's own origin only,
// no other windows, no downloads, no script dialogs.
#pragma once

#include <gtk/gtk.h>

#include "desktop_host.hpp"

namespace mosavel {

// A failure here is the fatal "Failed to setup app" report.
void createMainWindow(DesktopHost& host, GtkApplication* application);

WebKitWebView* createWebView(DesktopHost& host, const WindowSettings& window);

}  // namespace mosavel
