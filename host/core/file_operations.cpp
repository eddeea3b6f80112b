#include "core/file_operations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace mosavel {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failure to close (a full disk on some file systems) is seen.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

ChannelReply systemFailure(std::string_view what, const std::string& path, int error) {
  return failureReply(500, std::string(what) + " " + path + ": " + std::strerror(error));
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

ChannelReply writeInPlace(const std::string& path, std::span<const std::uint8_t> bytes, int flags) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0666));
  if (file.get() < 0) return systemFailure("could not open", path, errno);
  if (!writeAll(file.get(), bytes) || !file.close()) {
    return systemFailure("could not write", path, errno);
  }
  return jsonReply("null");
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ChannelReply notRegular(const std::string& path) {
  return failureReply(500, "not a regular file: " + path);
}

// A link stays a link: the file it names is the one written.
std::string linkTarget(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// Exclusive creation, so that a failed write removes only what it made.
ChannelReply createFile(const std::string& path, const std::string& target,
                        std::span<const std::uint8_t> bytes) {
  FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0666));
  if (file.get() < 0) return systemFailure("could not open", path, errno);
  if (!writeAll(file.get(), bytes) || !file.close()) {
    int error = errno;
    ::unlink(target.c_str());
    return systemFailure("could not write", path, error);
  }
  return jsonReply("null");
}

// The new content goes to a temporary file beside the old one, given its owner, group and
// permissions, which then takes the old file's place in one rename. Nothing when that route
// is closed (a folder we may not write to, an owner or permissions we may not give).
std::optional<ChannelReply> replaceThroughTemporary(const std::string& path,
                                                    const std::string& target,
                                                    std::span<const std::uint8_t> bytes,
                                                    const struct stat& existing) {
  std::string temporary = folderOf(target) + "/." + nameOf(target) + ".XXXXXX";
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  if (::fchown(file.get(), existing.st_uid, existing.st_gid) != 0 ||
      ::fchmod(file.get(), existing.st_mode & 07777) != 0) {
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  if (!writeAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.close() ||
      ::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return systemFailure("could not write", path, error);
  }
  return jsonReply("null");
}

// Opening the file for writing first asks the system whether we may change it at all.
ChannelReply replaceFile(const std::string& path, const std::string& target,
                         std::span<const std::uint8_t> bytes) {
  FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return systemFailure("could not open", path, errno);
  struct stat existing {};
  if (::fstat(file.get(), &existing) != 0) return systemFailure("could not write", path, errno);
  if (!S_ISREG(existing.st_mode)) return notRegular(path);
  if (existing.st_nlink == 1) {
    if (auto replaced = replaceThroughTemporary(path, target, bytes, existing)) return *replaced;
  }
  // Other links to the file, or an owner we could not keep: rewrite the content in place.
  if (::ftruncate(file.get(), 0) != 0 || !writeAll(file.get(), bytes) || !file.close()) {
    return systemFailure("could not write", path, errno);
  }
  return jsonReply("null");
}

}  // namespace

ChannelReply readPickedFile(const std::string& path, std::size_t maxBytes) {
  // Not blocking, so that a named pipe is refused instead of waiting for a writer.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return systemFailure("could not read", path, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return systemFailure("could not read", path, errno);
  if (S_ISDIR(info.st_mode)) return systemFailure("could not read", path, EISDIR);
  if (!S_ISREG(info.st_mode)) return notRegular(path);
  auto tooLarge = [&] { return failureReply(500, "file too large to read: " + path); };
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxBytes) return tooLarge();

  std::vector<std::uint8_t> bytes;
  try {
    // One byte more than the file's size, so that the end is seen in the same read.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
      if (filled == bytes.size()) {
        if (bytes.size() > maxBytes) return tooLarge();  // the file grew meanwhile
        bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
      }
      ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        return systemFailure("could not read", path, errno);
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled > maxBytes) return tooLarge();
    bytes.resize(filled);
  } catch (const std::bad_alloc&) {
    return tooLarge();
  }
  return bytesReply(std::move(bytes));
}

ChannelReply writePickedFile(const std::string& path, std::span<const std::uint8_t> bytes,
                             WriteSettings settings) {
  int create = settings.create ? O_CREAT : 0;
  if (settings.append) return writeInPlace(path, bytes, O_APPEND | create);
  std::string target = linkTarget(path);
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) {
    if (errno == ENOENT && settings.create) return createFile(path, target, bytes);
    return systemFailure("could not open", path, errno);
  }
  if (S_ISDIR(existing.st_mode)) return systemFailure("could not open", path, EISDIR);
  // Checked before opening, so that a named pipe or a device is refused as such.
  if (!S_ISREG(existing.st_mode)) return notRegular(path);
  return replaceFile(path, target, bytes);
}

FileHandles::~FileHandles() {
  for (const auto& [rid, fd] : files_) ::close(fd);
}

ChannelReply FileHandles::open(const std::string& path, OpenSettings settings) {
  int flags = O_WRONLY | O_CLOEXEC | (settings.append ? O_APPEND : 0) |
              (settings.create ? O_CREAT : 0) | (settings.truncate ? O_TRUNC : 0);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return systemFailure("could not open", path, errno);
  std::lock_guard lock(mutex_);
  std::uint32_t rid = nextRid_++;
  files_.emplace(rid, fd);
  return jsonReply("{\"rid\":" + std::to_string(rid) + "}");
}

ChannelReply FileHandles::write(std::uint32_t rid, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  auto file = files_.find(rid);
  if (file == files_.end()) {
    return failureReply(400, "malformed request: no open file has the id " + std::to_string(rid));
  }
  if (!writeAll(file->second, bytes)) {
    return failureReply(500,
                        std::string("could not write to the open file: ") + std::strerror(errno));
  }
  return jsonReply(std::to_string(bytes.size()));
}

ChannelReply runFileCall(HostCall& call, FileHandles& handles) {
  if (auto* read = std::get_if<ReadFileCall>(&call)) return readPickedFile(read->path);
  if (auto* write = std::get_if<WriteFileCall>(&call)) {
    return writePickedFile(write->path, write->bytes, write->settings);
  }
  if (auto* open = std::get_if<OpenHandleCall>(&call))
    return handles.open(open->path, open->settings);
  if (auto* write = std::get_if<WriteHandleCall>(&call))
    return handles.write(write->rid, write->bytes);
  return failureReply(500, "not a file operation");
}

}  // namespace mosavel
