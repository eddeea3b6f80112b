// The host side of the page-to-host channel: a POST to "ipc://localhost/<command>" carrying
// the run's key in X-Mosavel-Key. The checks run in a fixed order before anything else
// (origin, key, window and grant, then the request's own form and its path), and every
// refusal is a reply: an unanswered request would leave the page waiting forever.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/channel_key.hpp"
#include "core/host_settings.hpp"
#include "core/picked_paths.hpp"

namespace mosavel {

inline constexpr std::string_view channelUrlPrefix = "ipc://localhost/";
inline constexpr std::string_view keyHeader = "X-Mosavel-Key";
inline constexpr std::string_view pathHeader = "X-Mosavel-Path";
inline constexpr std::string_view optionsHeader = "X-Mosavel-Options";
inline constexpr std::string_view ridHeader = "X-Mosavel-Rid";

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// The first header of that name, compared without regard to case.
std::optional<std::string_view> headerValue(const Headers& headers, std::string_view name);

struct ChannelReply {
  int status = 200;
  std::string contentType;
  std::vector<std::uint8_t> body;
  bool allowOrigin = true;  // Access-Control-Allow-Origin: the program's origin
};

ChannelReply failureReply(int status, std::string_view text);
ChannelReply jsonReply(std::string_view json);
ChannelReply bytesReply(std::vector<std::uint8_t> bytes);

inline constexpr std::string_view refusedText = "request refused";

struct RequestHead {
  std::string_view method;
  std::string_view uri;
  const Headers& headers;
  std::string_view windowLabel;  // of the requesting web view's window; empty when unknown
};

// The command of an admitted request, or the refusal to answer with. Nothing of the request's
// body is needed (or read) for this.
std::variant<ChannelReply, std::string> admitRequest(const RequestHead& head, const ChannelKey& key,
                                                     std::span<const GrantEntry> grant);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the point
};

struct OpenDialogCall {
  std::vector<FileFilter> filters;
};

struct SaveDialogCall {
  std::string defaultPath;
  std::vector<FileFilter> filters;
};

struct ReadFileCall {
  std::string path;
};

// With no settings given: the whole content replaced, the file created when missing.
struct WriteSettings {
  bool append = false;
  bool create = true;
};

struct WriteFileCall {
  std::string path;
  WriteSettings settings;
  ByteBuffer bytes;
};

struct OpenSettings {
  bool append = false;
  bool create = false;
  bool truncate = false;
};

struct OpenHandleCall {
  std::string path;
  OpenSettings settings;
};

struct WriteHandleCall {
  std::uint32_t rid;
  ByteBuffer bytes;
};

using HostCall = std::variant<OpenDialogCall, SaveDialogCall, ReadFileCall, WriteFileCall,
                              OpenHandleCall, WriteHandleCall>;

// The largest request body taken, as large as the largest file read: a larger body is
// refused while it arrives, with bodyTooLarge.
inline constexpr std::size_t maxBodyBytes = std::size_t{1} << 30;
// A PATH_MAX path JSON-escaped at 6 bytes a byte is 24 KiB: this holds one and a dialog's filters.
inline constexpr std::size_t maxOptionsBodyBytes = std::size_t{64} << 10;
ChannelReply bodyTooLarge(std::size_t maxBytes);

// The bound on a command's body: `dataBytes` for the writes, which carry a file's content;
// maxOptionsBodyBytes (or `dataBytes`, when smaller) for the commands whose body is JSON,
// parsed on the main thread at many times its size.
std::size_t bodyBound(std::string_view command, std::size_t dataBytes = maxBodyBytes);

// The reply to a request whose handling failed to allocate memory.
inline constexpr std::string_view outOfMemoryText =
    "out of memory: the request could not be handled";

// The refusal of an admitted request that its headers already decide (a write to a path
// outside the picked paths, a malformed one), so that its body is never read.
std::optional<ChannelReply> refuseBeforeBody(std::string_view command, const Headers& headers,
                                             const PickedPaths& picked);

// The call an admitted command asks for, or its refusal: 400 for a request of the wrong
// form, 403 "forbidden path: <path>" for a file outside the picked paths.
std::variant<ChannelReply, HostCall> readHostCall(std::string_view command, const Headers& headers,
                                                  ByteBuffer body, const PickedPaths& picked);

// decodeURIComponent's inverse of encodeURIComponent: nothing for a broken escape.
std::optional<std::string> percentDecode(std::string_view text);

// A dialog's answer: the path as a JSON string, added to the picked paths first, or null
// on cancel.
ChannelReply pickedPathReply(const std::optional<std::string>& path, PickedPaths& picked);

// The save dialog's path with the first filter's first extension added when the chosen name
// has none.
std::string withFilterExtension(std::string_view path, std::span<const FileFilter> filters);

}  // namespace mosavel
