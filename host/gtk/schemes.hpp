// The two private schemes: "mosavel" serves the asset table as the program's origin, "ipc"
// is the page's channel to the host. Both are registered before the first load.
#pragma once

#include <webkit/webkit.h>

#include <string_view>

#include "core/channel_request.hpp"
#include "desktop_host.hpp"

namespace mosavel {

void registerSchemes(DesktopHost& host);

// Answers a channel request, on the main thread.
void finishChannelRequest(DesktopHost& host, WebKitURISchemeRequest* request,
                          std::string_view command, ChannelReply reply);

}  // namespace mosavel
