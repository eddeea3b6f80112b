// The two private schemes: "mosavel" serves the asset table as the program's origin, "ipc"
// is the page's channel to the host. Both are registered before the first load.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <utility>

#include "core/channel_request.hpp"
#include "desktop_host.hpp"

namespace mosavel {

void registerSchemes(DesktopHost& host);

// Drops a GObject reference, for std::unique_ptr.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// A channel request from its arrival until it is answered, holding a reference to it. One
// dropped unanswered (an allocation failed on the way) answers with outOfMemoryText as it
// goes, an answer that cannot throw, so that every request is answered, and released,
// exactly once. It answers on the main thread only.
class OwedReply {
 public:
  OwedReply(DesktopHost& host, WebKitURISchemeRequest* request);
  OwedReply(OwedReply&& other) noexcept = default;
  OwedReply& operator=(OwedReply&&) = delete;
  ~OwedReply();

  DesktopHost& host() const { return *host_; }
  WebKitURISchemeRequest* request() const { return request_.get(); }
  // The admitted command; until then the request's address, which the test build reports a
  // refusal under.
  const std::string& command() const { return command_; }
  void setCommand(std::string command) { command_ = std::move(command); }

  // Throws only before anything reaches WebKit (a failed allocation): the reply is then still
  // owed.
  void finish(ChannelReply reply);

 private:
  DesktopHost* host_;
  std::unique_ptr<WebKitURISchemeRequest, ObjectUnref> request_;  // empty once answered
  std::string command_;
};

}  // namespace mosavel
