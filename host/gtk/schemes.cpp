#include "schemes.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/asset_serving.hpp"
#include "core/host_error.hpp"
#include "file_dialogs.hpp"
#ifdef MOSAVEL_TEST_HOOKS
#include "test_hooks.hpp"
#endif

// Only a failed allocation throws on the way to a reply (every refusal is a reply), and no
// exception may reach GLib or WebKit: each of their callbacks here catches all, after the
// request's owner has answered it.
namespace mosavel {
namespace {

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 413:
      return "Content Too Large";
    default:
      return "Internal Server Error";
  }
}

// The bytes move into the stream: a 20 MB reply is never copied.
GInputStream* streamOf(std::vector<std::uint8_t> bytes) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
  std::vector<std::uint8_t>* vector = owned.release();
  GBytes* data = g_bytes_new_with_free_func(
      vector->data(), vector->size(),
      [](gpointer owner) { delete static_cast<std::vector<std::uint8_t>*>(owner); }, vector);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

// The stream is the only part that can throw, and it comes first: a request is answered
// whole or not at all.
void finishWith(WebKitURISchemeRequest* request, int status, std::vector<std::uint8_t> body,
                const Headers& headers) {
  gint64 length = static_cast<gint64>(body.size());
  GInputStream* stream = streamOf(std::move(body));
  SoupMessageHeaders* soupHeaders = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const Header& header : headers) {
    soup_message_headers_replace(soupHeaders, header.name.c_str(), header.value.c_str());
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reasonPhrase(status));
  webkit_uri_scheme_response_set_content_type(
      response, soup_message_headers_get_one(soupHeaders, "Content-Type"));
  webkit_uri_scheme_response_set_http_headers(response, soupHeaders);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finishError(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers a channel request, on the main thread; throws only before anything reaches WebKit.
void finishChannelRequest(DesktopHost& host, WebKitURISchemeRequest* request,
                          std::string_view command, ChannelReply reply) {
  Headers headers;
  {
#ifdef MOSAVEL_TEST_HOOKS
    StarvedScope starved(host, StarvedStage::reply, command);
    if (host.testHooks != nullptr) reportChannelReply(command, reply);
#else
    (void)host;
    (void)command;
#endif
    headers.push_back({"Content-Type", std::move(reply.contentType)});
    if (reply.allowOrigin) {
      headers.push_back({"Access-Control-Allow-Origin", std::string(programOrigin)});
    }
  }
  finishWith(request, reply.status, std::move(reply.body), headers);
}

// The out-of-memory reply to an asset request; should even that not be had, the load fails.
void finishAssetOutOfMemory(WebKitURISchemeRequest* request) noexcept {
  try {
    ChannelReply reply = failureReply(500, outOfMemoryText);
    finishWith(request, reply.status, std::move(reply.body),
               {{"Content-Type", std::move(reply.contentType)}});
  } catch (...) {
    finishError(request, G_IO_ERROR_FAILED, "out of memory");
  }
}

struct AssetReply {
  std::vector<std::uint8_t> bytes;
  Headers headers;
};

// Every request on the program's origin gets an asset, unpacked afresh; nothing when there
// is none.
std::optional<AssetReply> assetReply(const DesktopHost& host, WebKitURISchemeRequest* request) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
#ifdef MOSAVEL_TEST_HOOKS
  StarvedScope starved(host, StarvedStage::asset, path != nullptr ? path : "");
#endif
  AssetAnswer answer = answerAssetRequest(*host.settings.assets, path != nullptr ? path : "");
  if (!isOnProgramOrigin(uri) || answer.asset == nullptr) return std::nullopt;
  AssetReply reply;
  try {
    reply.bytes = unpackAsset(*answer.asset);
  } catch (const HostError&) {
    return std::nullopt;
  }
  reply.headers.push_back({"Content-Type", std::string(answer.contentType)});
  if (answer.withPolicy) {
    reply.headers.push_back({"Content-Security-Policy", host.settings.contentSecurityPolicy});
  }
  return reply;
}

void onAssetRequest(WebKitURISchemeRequest* request, gpointer data) {
  try {
    std::optional<AssetReply> reply = assetReply(*static_cast<DesktopHost*>(data), request);
    if (!reply) {
      finishError(request, G_IO_ERROR_NOT_FOUND, "not found");
      return;
    }
    finishWith(request, 200, std::move(reply->bytes), reply->headers);
  } catch (...) {
    finishAssetOutOfMemory(request);
  }
}

Headers headersOf(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (soup == nullptr) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.push_back({name, value});
  return headers;
}

// An admitted request while its body is read.
struct PendingCall {
  OwedReply owed;
  Headers headers;
  std::unique_ptr<GInputStream, ObjectUnref> stream;
  std::size_t bound;
  ByteBuffer body;
};

// A file call on a worker thread; its reply is finished back on the main thread.
struct FileJob {
  OwedReply owed;
  HostCall call;
  std::optional<ChannelReply> reply;  // none when the call ran out of memory
};

void runFileJob(GTask*, gpointer, gpointer data, GCancellable*) {
  FileJob& job = *static_cast<FileJob*>(data);
  DesktopHost& host = job.owed.host();
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr) fileJobRunning(host);
#endif
  try {
#ifdef MOSAVEL_TEST_HOOKS
    StarvedScope starved(host, StarvedStage::job, job.owed.command());
#endif
    job.reply = runFileCall(job.call, host.handles, &host.finishing);
  } catch (...) {
    // Answered on the main thread, where the owed reply is dropped without one.
  }
}

void onFileJobDone(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<FileJob*>(g_task_get_task_data(G_TASK(result)));
  OwedReply owed = std::move(job->owed);
  try {
    if (job->reply) owed.finish(std::move(*job->reply));
  } catch (...) {
    // The owed reply answers as it goes.
  }
}

void startCall(OwedReply owed, const Headers& headers, ByteBuffer body) {
  DesktopHost& host = owed.host();
  std::variant<ChannelReply, HostCall> read;
  {
#ifdef MOSAVEL_TEST_HOOKS
    StarvedScope starved(host, StarvedStage::call, owed.command());
#endif
    read = readHostCall(owed.command(), headers, std::move(body), host.picked);
  }
  if (auto* refusal = std::get_if<ChannelReply>(&read)) {
    owed.finish(std::move(*refusal));
    return;
  }
  HostCall& call = std::get<HostCall>(read);
  if (std::holds_alternative<OpenDialogCall>(call) ||
      std::holds_alternative<SaveDialogCall>(call)) {
    runDialog(std::move(owed), std::move(call));
    return;
  }
  // Nothing holds the process for the job: closing the window ends it at once, and the job's
  // file stays whole (the writes that must be finished first are waited for at the end).
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr) fileJobStarted(host, call);
#endif
  auto job = std::make_unique<FileJob>(FileJob{std::move(owed), std::move(call), {}});
  GTask* task = g_task_new(nullptr, nullptr, onFileJobDone, nullptr);
  g_task_set_task_data(task, job.release(),
                       [](gpointer data) { delete static_cast<FileJob*>(data); });
  g_task_run_in_thread(task, runFileJob);
  g_object_unref(task);
}

constexpr std::size_t bodyReadBytes = std::size_t{1} << 20;

void onBodyRead(GObject* source, GAsyncResult* result, gpointer data);

// The body is read into one buffer that is handed on whole; one byte past the bound is
// asked for, so that a larger body is refused without reading the rest.
void readBody(std::unique_ptr<PendingCall> pending) {
  std::size_t bound = pending->bound;
  if (pending->body.size() > bound) {
    pending->owed.finish(bodyTooLarge(bound));
    return;
  }
  std::span<std::uint8_t> room = pending->body.room(bodyReadBytes);
  if (room.empty()) {
    pending->owed.finish(failureReply(500, "out of memory: the request body could not be held"));
    return;
  }
  std::size_t count = std::min(room.size(), bound + 1 - pending->body.size());
  GInputStream* stream = pending->stream.get();
  g_input_stream_read_async(stream, room.data(), count, G_PRIORITY_DEFAULT, nullptr, onBodyRead,
                            pending.release());
}

void onBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  try {
    GError* error = nullptr;
    gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (got < 0) {
      g_error_free(error);
      pending->owed.finish(failureReply(400, "malformed request: the body could not be read"));
      return;
    }
    if (got > 0) {
      pending->body.grow(static_cast<std::size_t>(got));
      readBody(std::move(pending));
      return;
    }
    startCall(std::move(pending->owed), pending->headers, std::move(pending->body));
  } catch (...) {
    // The owed reply answers as it goes.
  }
}

// The checks that need no body run first: a refused request is answered at once, its body
// never read.
void admitChannelRequest(OwedReply owed) {
  DesktopHost& host = owed.host();
  WebKitURISchemeRequest* request = owed.request();
  Headers headers = headersOf(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  RequestHead head{method != nullptr ? method : "", webkit_uri_scheme_request_get_uri(request),
                   headers, windowLabelOf(host, webkit_uri_scheme_request_get_web_view(request))};
  owed.setCommand(std::string(head.uri));
  std::variant<ChannelReply, std::string> admitted =
      admitRequest(head, host.key, host.settings.grant);
  if (auto* refusal = std::get_if<ChannelReply>(&admitted)) {
    owed.finish(std::move(*refusal));
    return;
  }
  owed.setCommand(std::move(std::get<std::string>(admitted)));
  if (std::optional<ChannelReply> refusal =
          refuseBeforeBody(owed.command(), headers, host.picked)) {
    owed.finish(std::move(*refusal));
    return;
  }
  std::unique_ptr<GInputStream, ObjectUnref> body(webkit_uri_scheme_request_get_http_body(request));
  if (body == nullptr) {
    startCall(std::move(owed), headers, {});
    return;
  }
  std::size_t bound = bodyBound(owed.command(), host.bodyLimit);
  readBody(std::make_unique<PendingCall>(
      PendingCall{std::move(owed), std::move(headers), std::move(body), bound, {}}));
}

void onChannelRequest(WebKitURISchemeRequest* request, gpointer data) {
  try {
    admitChannelRequest(OwedReply(*static_cast<DesktopHost*>(data), request));
  } catch (...) {
    // The owed reply answers as it goes.
  }
}

}  // namespace

OwedReply::OwedReply(DesktopHost& host, WebKitURISchemeRequest* request)
    : host_(&host), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

OwedReply::~OwedReply() {
  if (request_ == nullptr) return;
  try {
    finishChannelRequest(*host_, request_.get(), command_, failureReply(500, outOfMemoryText));
  } catch (...) {
    finishError(request_.get(), G_IO_ERROR_FAILED, "out of memory");
  }
}

void OwedReply::finish(ChannelReply reply) {
  finishChannelRequest(*host_, request_.get(), command_, std::move(reply));
  request_.reset();
}

void registerSchemes(DesktopHost& host) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.context);
  for (std::string_view scheme : {programScheme, channelScheme}) {
    std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(host.context, std::string(programScheme).c_str(),
                                         onAssetRequest, &host, nullptr);
  webkit_web_context_register_uri_scheme(host.context, std::string(channelScheme).c_str(),
                                         onChannelRequest, &host, nullptr);
}

}  // namespace mosavel
