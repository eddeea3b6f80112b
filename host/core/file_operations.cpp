#include "core/file_operations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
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

// The new content goes to a temporary file in the same folder, which then takes the old
// file's place in one rename; it keeps the old file's permissions.
ChannelReply replaceFile(const std::string& path, std::span<const std::uint8_t> bytes,
                         const struct stat& existing) {
  std::string temporary = folderOf(path) + "/." + nameOf(path) + ".XXXXXX";
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  // A folder we may not write to can still hold a file we may: write that file in place.
  if (file.get() < 0) return writeInPlace(path, bytes, O_TRUNC);
  int error = 0;
  if (::fchmod(file.get(), existing.st_mode & 07777) != 0 || !writeAll(file.get(), bytes) ||
      ::fsync(file.get()) != 0 || !file.close() || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return systemFailure("could not write", path, error);
  }
  return jsonReply("null");
}

}  // namespace

ChannelReply readPickedFile(const std::string& path, std::size_t maxBytes) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return systemFailure("could not read", path, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return systemFailure("could not read", path, errno);
  if (S_ISDIR(info.st_mode)) return systemFailure("could not read", path, EISDIR);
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
        bytes.resize(bytes.size() * 2);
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
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    struct stat link {};
    // Replacing a link would cut it: its target is written in place instead.
    bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (!isLink) return replaceFile(path, bytes, existing);
  }
  return writeInPlace(path, bytes, O_TRUNC | create);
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
