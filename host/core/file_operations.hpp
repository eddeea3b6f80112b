// The file operations behind the channel, run on worker threads once a request has passed
// its checks. Failures become 500 replies with a text; none ends the process.
#pragma once

#include <condition_variable>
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

// The writes that the end of the process waits for: those that would leave a damaged file
// or a stray temporary one if cut short (a file rewritten in place or appended to, content
// written under its name or a temporary name). Any other file operation may be abandoned
// when the process ends, as the file it works on stays as it was.
class WritesToFinish {
 public:
  // False once closed: such a write must not start any more.
  bool enter();
  void leave();
  // Waits for those under way, and lets none start after.
  void closeAndWait();

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  int running_ = 0;
  bool closed_ = false;
};

// The bytes as the file's whole content (or appended). The new content goes to a file without a
// name (where the file system has them), which gets the file's name only once it is whole: a new
// file is linked in under it, an existing one replaced in one rename, keeping its owner, group and
// permissions; elsewhere a temporary file beside it takes that part. So a write that fails, or that
// the end of the process cuts short, leaves the earlier content whole and no other file. A file
// with other links, or one whose owner could not be kept, or in a folder that refuses new files for
// want of permission, is rewritten in place, its new length secured before an old byte changes; an
// append that fails takes back what it added. So no space, a quota or the file-size limit leave the
// file as it was. The picked path itself is opened, so a link is followed by the kernel, with its
// checks. Only regular files are read or written. Writes that must be finished are entered in
// `finishing`, when given.
ChannelReply writePickedFile(const std::string& path, std::span<const std::uint8_t> bytes,
                             WriteSettings settings, WritesToFinish* finishing = nullptr);

// Files opened for writing by handle. The grant has no command that closes one, so they
// stay open until the process ends; past a small bound opening fails, so that descriptors
// remain for the host's own reads and writes (the page opens none). Only regular files are
// opened, never waiting: a named pipe without a reader would hold the open for good.
inline constexpr std::size_t maxOpenHandles = 8;

class FileHandles {
 public:
  FileHandles() = default;
  FileHandles(const FileHandles&) = delete;
  FileHandles& operator=(const FileHandles&) = delete;
  ~FileHandles();

  ChannelReply open(const std::string& path, OpenSettings settings);           // {"rid":N}
  // The count; one that fails takes back what it added past the file's end.
  ChannelReply write(std::uint32_t rid, std::span<const std::uint8_t> bytes);

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, int> files_;
  std::size_t opening_ = 0;  // places taken by opens under way
  std::uint32_t nextRid_ = 1;
};

// One of the four file calls; a dialog call is answered by the platform, not here.
ChannelReply runFileCall(HostCall& call, FileHandles& handles, WritesToFinish* finishing = nullptr);

}  // namespace mosavel
