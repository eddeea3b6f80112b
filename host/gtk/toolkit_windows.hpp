// The toolkit's own windows, none of which the program shows: apart from the page and the
// host's open and save dialogs, neither WebKit nor GTK opens a window, menu or popup of its own.
#pragma once

#include <webkit/webkit.h>

#include "desktop_host.hpp"

namespace mosavel {

// Before the first window: every window of the program, its dialogs too, answers GTK's
// inspector keys with nothing.
void refuseInspector(DesktopHost& host);

// The web view's choosers, menus, pickers, tooltips and print dialog, and the keys that open
// GTK's own menu and emoji chooser through it (or end the program on a GTK assertion).
void refuseToolkitWindows(DesktopHost& host, WebKitWebView* view);

}  // namespace mosavel
