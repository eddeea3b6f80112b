/*
 * Turns a channel request into either a reply or a HostCall in stages. admitRequest checks origin,
 * key, grant and method from the head alone. refuseBeforeBody and bodyBound then decide from the
 * headers whether any body is taken and how much. readHostCall parses that body into the typed
 * call and checks each file path against the picked paths. Only pickedPathReply adds to those
 * paths, so a path becomes readable or writable only after a dialog has returned it.
 */
#include "core/channel_request.hpp"

#include <algorithm>
#include <charconv>

#include "core/json.hpp"

namespace mosavel {
namespace {

// Only ASCII letters fold; other bytes pass unchanged, so header names compare case-insensitively
// in their ASCII letters only.
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// Every malformed refusal is a 400 whose text gives the reason after "malformed request: ".
ChannelReply malformed(std::string_view what) {
  return failureReply(400, "malformed request: " + std::string(what));
}

// The body bytes are read as text in place, without a copy.
std::optional<JsonValue> jsonBody(std::span<const std::uint8_t> body) {
  return parseJson({reinterpret_cast<const char*>(body.data()), body.size()});
}

// A boolean member, its default when absent; nothing when present but not a boolean.
std::optional<bool> flag(const JsonValue& object, std::string_view name, bool fallback) {
  const JsonValue* value = object.member(name);
  if (value == nullptr) return fallback;
  if (const bool* set = value->boolean()) return *set;
  return std::nullopt;
}

// An absent "filters" is an empty list. A present non-array value, a filter without a string name
// or an extension array, or any empty or non-string extension rejects the whole list.
std::optional<std::vector<FileFilter>> readFilters(const JsonValue& options) {
  std::vector<FileFilter> filters;
  const JsonValue* list = options.member("filters");
  if (list == nullptr) return filters;
  if (list->array() == nullptr) return std::nullopt;
  for (const JsonValue& item : *list->array()) {
    const JsonValue* name = item.member("name");
    const JsonValue* extensions = item.member("extensions");
    if (name == nullptr || name->string() == nullptr || extensions == nullptr ||
        extensions->array() == nullptr) {
      return std::nullopt;
    }
    FileFilter filter{*name->string(), {}};
    for (const JsonValue& extension : *extensions->array()) {
      if (extension.string() == nullptr || extension.string()->empty()) return std::nullopt;
      filter.extensions.push_back(*extension.string());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Both the body and its "options" member must be objects; anything else gives null and the
// caller's 400.
const JsonValue* optionsOf(const std::optional<JsonValue>& body) {
  if (!body || body->object() == nullptr) return nullptr;
  const JsonValue* options = body->member("options");
  return options != nullptr && options->object() != nullptr ? options : nullptr;
}

std::variant<ChannelReply, HostCall> openDialogCall(std::span<const std::uint8_t> body) {
  std::optional<JsonValue> json = jsonBody(body);
  const JsonValue* options = optionsOf(json);
  if (options == nullptr) return malformed("the dialog needs its options");
  std::optional<bool> multiple = flag(*options, "multiple", false);
  std::optional<bool> directory = flag(*options, "directory", false);
  std::optional<std::vector<FileFilter>> filters = readFilters(*options);
  // All three must be readable before their values count, so {"multiple":"yes"} is refused as
  // unreadable rather than taken as false.
  if (!multiple || !directory || !filters) return malformed("unreadable dialog options");
  // The picked list holds single files only, never a folder or several at once.
  if (*multiple || *directory) return malformed("the dialog picks one file");
  return OpenDialogCall{std::move(*filters)};
}

std::variant<ChannelReply, HostCall> saveDialogCall(std::span<const std::uint8_t> body) {
  std::optional<JsonValue> json = jsonBody(body);
  const JsonValue* options = optionsOf(json);
  if (options == nullptr) return malformed("the dialog needs its options");
  std::optional<std::vector<FileFilter>> filters = readFilters(*options);
  const JsonValue* defaultPath = options->member("defaultPath");
  // A defaultPath may be absent, which gives an empty string, but when present it must be a
  // string.
  if (!filters || (defaultPath != nullptr && defaultPath->string() == nullptr)) {
    return malformed("unreadable dialog options");
  }
  return SaveDialogCall{defaultPath != nullptr ? *defaultPath->string() : std::string(),
                        std::move(*filters)};
}

ChannelReply forbiddenPath(std::string_view path) {
  return failureReply(403, "forbidden path: " + std::string(path));
}

std::variant<ChannelReply, HostCall> readFileCall(std::span<const std::uint8_t> body,
                                                  const PickedPaths& picked) {
  std::optional<JsonValue> json = jsonBody(body);
  const JsonValue* path = json ? json->member("path") : nullptr;
  if (path == nullptr || path->string() == nullptr) return malformed("the read needs a path");
  // The path goes to the picked-path check as sent; a path outside it gets 403, not 400.
  if (!picked.contains(*path->string())) return forbiddenPath(*path->string());
  return ReadFileCall{*path->string()};
}

// Settings the page may send beside a whole-file write; unreadable ones are ignored.
WriteSettings writeSettings(const Headers& headers) {
  WriteSettings settings;
  std::optional<std::string_view> header = headerValue(headers, optionsHeader);
  std::optional<std::string> text = header ? percentDecode(*header) : std::nullopt;
  std::optional<JsonValue> json = text ? parseJson(*text) : std::nullopt;
  // Any failing step keeps the defaults of replacing and creating: no header, a broken escape, bad
  // JSON or a non-object.
  if (!json || json->object() == nullptr) return settings;
  std::optional<bool> append = flag(*json, "append", settings.append);
  std::optional<bool> create = flag(*json, "create", settings.create);
  // The two flags are taken together: {"append":true,"create":1} keeps both defaults, not only
  // create's.
  if (!append || !create) return settings;
  return {*append, *create};
}

// The path a whole-file write names in its header, once it is one of the picked paths.
std::variant<ChannelReply, std::string> writePath(const Headers& headers,
                                                  const PickedPaths& picked) {
  std::optional<std::string_view> header = headerValue(headers, pathHeader);
  // The header carries the path percent-encoded, so "%2Ftmp%2Fa.png" is checked as "/tmp/a.png".
  std::optional<std::string> path = header ? percentDecode(*header) : std::nullopt;
  if (!path) return malformed("the write needs a percent-encoded path");
  if (!picked.contains(*path)) return forbiddenPath(*path);
  return std::move(*path);
}

// The path check refuseBeforeBody made runs again here on the same headers; the body moves into
// the call without a copy.
std::variant<ChannelReply, HostCall> writeFileCall(const Headers& headers, ByteBuffer body,
                                                   const PickedPaths& picked) {
  std::variant<ChannelReply, std::string> path = writePath(headers, picked);
  if (auto* refusal = std::get_if<ChannelReply>(&path)) return std::move(*refusal);
  return WriteFileCall{std::move(std::get<std::string>(path)), writeSettings(headers),
                       std::move(body)};
}

std::variant<ChannelReply, HostCall> openHandleCall(std::span<const std::uint8_t> body,
                                                    const PickedPaths& picked) {
  std::optional<JsonValue> json = jsonBody(body);
  const JsonValue* path = json ? json->member("path") : nullptr;
  if (path == nullptr || path->string() == nullptr) return malformed("the open needs a path");
  const JsonValue* options = json->member("options");
  if (options == nullptr || options->object() == nullptr) {
    return malformed("the open needs its options");
  }
  std::optional<bool> write = flag(*options, "write", false);
  std::optional<bool> append = flag(*options, "append", false);
  std::optional<bool> create = flag(*options, "create", false);
  std::optional<bool> truncate = flag(*options, "truncate", false);
  if (!write || !append || !create || !truncate) return malformed("unreadable open options");
  // The write flag serves only this check. A handle opened with append alone passes, and the call
  // carries only append, create and truncate.
  if (!*write && !*append) return malformed("a handle is opened for writing");
  // The handle writes to the file as a whole-file write would: the same picked-path rule.
  if (!picked.contains(*path->string())) return forbiddenPath(*path->string());
  return OpenHandleCall{*path->string(), {*append, *create, *truncate}};
}

std::variant<ChannelReply, std::uint32_t> resourceId(const Headers& headers) {
  std::optional<std::string_view> header = headerValue(headers, ridHeader);
  std::uint32_t rid = 0;
  if (!header || header->empty()) return malformed("the write needs a resource id");
  // The whole header must be decimal digits that fit 32 bits: "12x", "-1" and "4294967296" are all
  // refused.
  auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), rid);
  if (error != std::errc() || end != header->data() + header->size()) {
    return malformed("the write needs a resource id");
  }
  return rid;
}

std::variant<ChannelReply, HostCall> writeHandleCall(const Headers& headers, ByteBuffer body) {
  std::variant<ChannelReply, std::uint32_t> rid = resourceId(headers);
  if (auto* refusal = std::get_if<ChannelReply>(&rid)) return std::move(*refusal);
  return WriteHandleCall{std::get<std::uint32_t>(rid), std::move(body)};
}

}  // namespace

std::optional<std::string_view> headerValue(const Headers& headers, std::string_view name) {
  for (const Header& header : headers) {
    // The first match wins, so the later values of a repeated header are never seen.
    if (equalsIgnoringCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

ChannelReply failureReply(int status, std::string_view text) {
  return {status, "text/plain; charset=utf-8", {text.begin(), text.end()}, true};
}

ChannelReply jsonReply(std::string_view json) {
  return {200, "application/json", {json.begin(), json.end()}, true};
}

ChannelReply bytesReply(std::vector<std::uint8_t> bytes) {
  return {200, "application/octet-stream", std::move(bytes), true};
}

std::variant<ChannelReply, std::string> admitRequest(const RequestHead& head, const ChannelKey& key,
                                                     std::span<const GrantEntry> grant) {
  std::optional<std::string_view> origin = headerValue(head.headers, "Origin");
  // The origin must equal the program origin exactly; "null" or a missing header fail here.
  if (!origin || *origin != programOrigin) {
    ChannelReply refusal = failureReply(403, "origin not allowed");
    // This one refusal leaves out the allow-origin header, so a browser does not expose it to the
    // foreign page.
    refusal.allowOrigin = false;
    return refusal;
  }
  std::optional<std::string_view> candidate = headerValue(head.headers, keyHeader);
  // A missing key and a wrong key get the same generic text, which reveals nothing of which it
  // was.
  if (!candidate || !key.matches(*candidate)) return failureReply(403, refusedText);

  std::string_view command = head.uri.substr(0, head.uri.find_first_of("?#"));
  if (command.starts_with(channelUrlPrefix)) command.remove_prefix(channelUrlPrefix.size());
  if (!isGranted(grant, command, head.windowLabel)) {
    return failureReply(403, "command not allowed: " + std::string(command));
  }
  // The method is checked after the grant, so a GET to a granted command gets 400 and to any other
  // command 403.
  if (head.method != "POST") return malformed("commands are sent with POST");
  return std::string(command);
}

ChannelReply bodyTooLarge(std::size_t maxBytes) {
  return failureReply(413, "request body too large: more than " + std::to_string(maxBytes) +
                               " bytes");
}

// With the default bound, the JSON commands get min(64 KiB, 1 GiB) = 64 KiB and the two writes the
// full 1 GiB.
std::size_t bodyBound(std::string_view command, std::size_t dataBytes) {
  if (command == "fs/write-file" || command == "fs/write") return dataBytes;
  return std::min(maxOptionsBodyBytes, dataBytes);
}

std::optional<ChannelReply> refuseBeforeBody(std::string_view command, const Headers& headers,
                                             const PickedPaths& picked) {
  // Only the two writes are judged here, because their path or resource id travels in headers;
  // other commands name theirs in the JSON body.
  if (command == "fs/write-file") {
    std::variant<ChannelReply, std::string> path = writePath(headers, picked);
    if (auto* refusal = std::get_if<ChannelReply>(&path)) return std::move(*refusal);
  } else if (command == "fs/write") {
    std::variant<ChannelReply, std::uint32_t> rid = resourceId(headers);
    if (auto* refusal = std::get_if<ChannelReply>(&rid)) return std::move(*refusal);
  }
  return std::nullopt;
}

std::variant<ChannelReply, HostCall> readHostCall(std::string_view command, const Headers& headers,
                                                  ByteBuffer body, const PickedPaths& picked) {
  // Only the two writes take ownership of the body. The rest parse it through a view, and it is
  // freed when this returns.
  if (command == "dialog/open") return openDialogCall(body.bytes());
  if (command == "dialog/save") return saveDialogCall(body.bytes());
  if (command == "fs/read-file") return readFileCall(body.bytes(), picked);
  if (command == "fs/write-file") return writeFileCall(headers, std::move(body), picked);
  if (command == "fs/open") return openHandleCall(body.bytes(), picked);
  if (command == "fs/write") return writeHandleCall(headers, std::move(body));
  // An unknown command that passed the grant gets the same 403 text the grant check gives.
  return failureReply(403, "command not allowed: " + std::string(command));
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      // '+' and every other byte pass unchanged; only '%' escapes are decoded.
      out += text[i];
      continue;
    }
    // A '%' needs two more characters: "%4" at the end and "%zz" give nothing, "%41" gives "A".
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexDigitValue(text[i + 1]);
    int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return out;
}

ChannelReply pickedPathReply(const std::optional<std::string>& path, PickedPaths& picked) {
  if (!path) return jsonReply("null");
  // The path is added before the reply is built, so the page may read or write it as soon as it
  // has it.
  picked.add(*path);
  return jsonReply(jsonString(*path));
}

std::string withFilterExtension(std::string_view path, std::span<const FileFilter> filters) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A leading point starts a hidden name, not an extension.
  std::size_t firstKept = name.find_first_not_of('.');
  // "scan.png" counts as having an extension, while ".bashrc" and "..." do not, so
  // "/home/u/.bashrc" still gets one added.
  bool hasExtension =
      firstKept != std::string_view::npos && name.find('.', firstKept) != std::string_view::npos;
  // A path ending in '/' has an empty name and is returned as is, as is any path when the first
  // filter offers no extension.
  if (hasExtension || name.empty() || filters.empty() || filters.front().extensions.empty()) {
    return std::string(path);
  }
  // Only the first filter's first extension is used: "/tmp/scan" with [{"Images",["png","jpg"]}]
  // becomes "/tmp/scan.png".
  return std::string(path) + "." + filters.front().extensions.front();
}

}  // namespace mosavel
