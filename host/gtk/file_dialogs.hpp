// The open and save dialogs (GtkFileChooserNative, transient for the window): one filter by
// suffix, ignoring case. The chosen path becomes a picked path before the page learns it.
#pragma once

#include <webkit/webkit.h>

#include "core/channel_request.hpp"
#include "desktop_host.hpp"
#include "schemes.hpp"

namespace mosavel {

// Answers the request once the user has chosen or cancelled.
void runDialog(OwedReply owed, HostCall call);

}  // namespace mosavel
