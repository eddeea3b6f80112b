// The file operations behind the channel, run on worker threads once a request has passed
// its checks. Failures become 500 replies with a text; none ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "core/channel_request.hpp"

namespace mosavel {

// Larger files are refused rather than risk the process: the reply travels to the page as
// one buffer, and the page decodes images far smaller than this.
inline constexpr std::size_t maxReadBytes = std::size_t{1} << 30;

// The whole file as an octet-stream reply.
ChannelReply readPickedFile(const std::string& path, std::size_t maxBytes = maxReadBytes);

// The bytes as the file's whole content (or appended). An existing file is replaced through a
// temporary file beside it, keeping its owner, group and permissions, so that a failed write
// leaves its earlier content whole; a file with other links, or one whose owner could not be
// kept, or in a folder that refuses new files for want of permission, is rewritten in place.
// The picked path itself is opened, so a link is followed by the kernel, with its checks; a
// new file that could not be written whole is removed. Only regular files are read or written.
ChannelReply writePickedFile(const std::string& path, std::span<const std::uint8_t> bytes,
                             WriteSettings settings);

// Files opened for writing by handle. The grant has no command that closes one, so they
// stay open until the process ends; past a small bound opening fails, so that descriptors
// remain for the host's own reads and writes (the page opens none).
inline constexpr std::size_t maxOpenHandles = 8;

class FileHandles {
 public:
  FileHandles() = default;
  FileHandles(const FileHandles&) = delete;
  FileHandles& operator=(const FileHandles&) = delete;
  ~FileHandles();

  ChannelReply open(const std::string& path, OpenSettings settings);           // {"rid":N}
  ChannelReply write(std::uint32_t rid, std::span<const std::uint8_t> bytes);  // the count

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, int> files_;
  std::uint32_t nextRid_ = 1;
};

// One of the four file calls; a dialog call is answered by the platform, not here.
ChannelReply runFileCall(HostCall& call, FileHandles& handles);

}  // namespace mosavel
