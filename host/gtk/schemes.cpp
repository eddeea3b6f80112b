#include "schemes.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/asset_serving.hpp"
#include "core/host_error.hpp"
#include "file_dialogs.hpp"
#ifdef MOSAVEL_TEST_HOOKS
#include "test_hooks.hpp"
#endif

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

void finishWith(WebKitURISchemeRequest* request, int status, std::vector<std::uint8_t> body,
                SoupMessageHeaders* headers) {
  gint64 length = static_cast<gint64>(body.size());
  GInputStream* stream = streamOf(std::move(body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reasonPhrase(status));
  webkit_uri_scheme_response_set_content_type(
      response, soup_message_headers_get_one(headers, "Content-Type"));
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finishNotFound(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Every request on the program's origin gets an asset, unpacked afresh.
void onAssetRequest(WebKitURISchemeRequest* request, gpointer data) {
  DesktopHost& host = *static_cast<DesktopHost*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetAnswer answer = answerAssetRequest(*host.settings.assets, path != nullptr ? path : "");
  if (!isOnProgramOrigin(uri) || answer.asset == nullptr) {
    finishNotFound(request);
    return;
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes = unpackAsset(*answer.asset);
  } catch (const HostError&) {
    finishNotFound(request);
    return;
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", std::string(answer.contentType).c_str());
  if (answer.withPolicy) {
    soup_message_headers_replace(headers, "Content-Security-Policy",
                                 host.settings.contentSecurityPolicy.c_str());
  }
  finishWith(request, 200, std::move(bytes), headers);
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

// An admitted request while its body is read; it holds a reference to the request.
struct PendingCall {
  DesktopHost* host;
  WebKitURISchemeRequest* request;
  std::string command;
  Headers headers;
  GInputStream* stream;
  ByteBuffer body;
};

// A file call on a worker thread; its reply is finished back on the main thread.
struct FileJob {
  DesktopHost* host;
  WebKitURISchemeRequest* request;
  std::string command;
  HostCall call;
  ChannelReply reply;
};

void runFileJob(GTask*, gpointer, gpointer data, GCancellable*) {
  FileJob& job = *static_cast<FileJob*>(data);
#ifdef MOSAVEL_TEST_HOOKS
  if (job.host->testHooks != nullptr) fileJobRunning(*job.host);
#endif
  job.reply = runFileCall(job.call, job.host->handles, &job.host->finishing);
}

void onFileJobDone(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<FileJob*>(g_task_get_task_data(G_TASK(result)));
  finishChannelRequest(*job->host, job->request, job->command, std::move(job->reply));
  g_object_unref(job->request);
}

void startCall(DesktopHost& host, WebKitURISchemeRequest* request, std::string command,
               const Headers& headers, ByteBuffer body) {
  std::variant<ChannelReply, HostCall> read =
      readHostCall(command, headers, std::move(body), host.picked);
  if (auto* refusal = std::get_if<ChannelReply>(&read)) {
    finishChannelRequest(host, request, command, std::move(*refusal));
    g_object_unref(request);
    return;
  }
  HostCall& call = std::get<HostCall>(read);
  if (std::holds_alternative<OpenDialogCall>(call) ||
      std::holds_alternative<SaveDialogCall>(call)) {
    runDialog(host, request, std::move(call));
    return;
  }
  // Nothing holds the process for the job: closing the window ends it at once, and the job's
  // file stays whole (the writes that must be finished first are waited for at the end).
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr) fileJobStarted(host, call);
#endif
  auto job =
      std::make_unique<FileJob>(FileJob{&host, request, std::move(command), std::move(call), {}});
  GTask* task = g_task_new(nullptr, nullptr, onFileJobDone, nullptr);
  g_task_set_task_data(task, job.release(),
                       [](gpointer data) { delete static_cast<FileJob*>(data); });
  g_task_run_in_thread(task, runFileJob);
  g_object_unref(task);
}

void finishPending(std::unique_ptr<PendingCall> pending, ChannelReply reply) {
  g_object_unref(pending->stream);
  finishChannelRequest(*pending->host, pending->request, pending->command, std::move(reply));
  g_object_unref(pending->request);
}

constexpr std::size_t bodyReadBytes = std::size_t{1} << 20;

void readBody(std::unique_ptr<PendingCall> pending);

void onBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (got < 0) {
    g_error_free(error);
    finishPending(std::move(pending),
                  failureReply(400, "malformed request: the body could not be read"));
    return;
  }
  if (got > 0) {
    pending->body.grow(static_cast<std::size_t>(got));
    readBody(std::move(pending));
    return;
  }
  g_object_unref(pending->stream);
  startCall(*pending->host, pending->request, std::move(pending->command), pending->headers,
            std::move(pending->body));
}

// The body is read into one buffer that is handed on whole; one byte past the bound is
// asked for, so that a larger body is refused without reading the rest.
void readBody(std::unique_ptr<PendingCall> pending) {
  std::size_t limit = bodyBound(pending->command, pending->host->bodyLimit);
  if (pending->body.size() > limit) {
    finishPending(std::move(pending), bodyTooLarge(limit));
    return;
  }
  std::span<std::uint8_t> room = pending->body.room(bodyReadBytes);
  if (room.empty()) {
    finishPending(std::move(pending),
                  failureReply(500, "out of memory: the request body could not be held"));
    return;
  }
  std::size_t count = std::min(room.size(), limit + 1 - pending->body.size());
  GInputStream* stream = pending->stream;
  g_input_stream_read_async(stream, room.data(), count, G_PRIORITY_DEFAULT, nullptr, onBodyRead,
                            pending.release());
}

// The checks that need no body run first: a refused request is answered at once, its body
// never read.
void onChannelRequest(WebKitURISchemeRequest* request, gpointer data) {
  DesktopHost& host = *static_cast<DesktopHost*>(data);
  Headers headers = headersOf(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  RequestHead head{method != nullptr ? method : "", webkit_uri_scheme_request_get_uri(request),
                   headers, windowLabelOf(host, webkit_uri_scheme_request_get_web_view(request))};
  std::variant<ChannelReply, std::string> admitted =
      admitRequest(head, host.key, host.settings.grant);
  if (auto* refusal = std::get_if<ChannelReply>(&admitted)) {
    finishChannelRequest(host, request, head.uri, std::move(*refusal));
    return;
  }
  std::string command = std::move(std::get<std::string>(admitted));
  if (std::optional<ChannelReply> refusal = refuseBeforeBody(command, headers, host.picked)) {
    finishChannelRequest(host, request, command, std::move(*refusal));
    return;
  }
  g_object_ref(request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) {
    startCall(host, request, std::move(command), headers, {});
    return;
  }
  readBody(std::make_unique<PendingCall>(
      PendingCall{&host, request, std::move(command), std::move(headers), body, {}}));
}

}  // namespace

void finishChannelRequest(DesktopHost& host, WebKitURISchemeRequest* request,
                          std::string_view command, ChannelReply reply) {
#ifdef MOSAVEL_TEST_HOOKS
  if (host.testHooks != nullptr) reportChannelReply(command, reply);
#else
  (void)host;
  (void)command;
#endif
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", reply.contentType.c_str());
  if (reply.allowOrigin) {
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin",
                                 std::string(programOrigin).c_str());
  }
  finishWith(request, reply.status, std::move(reply.body), headers);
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
