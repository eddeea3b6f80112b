#include "core/file_operations.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace mosavel {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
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

bool pwriteAll(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// Appends, and handle writes, one at a time in the process: a failed one takes back what it
// added, which must never be another one's bytes.
std::mutex appending;

// Writes at the descriptor's position (its end, when it appends). One that fails (a full disk,
// a quota, the file-size limit) takes back what it added past the old end and puts the
// position back, so that the file keeps the length it had.
bool writeOrTakeBack(int fd, std::span<const std::uint8_t> bytes) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return false;
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (writeAll(fd, bytes)) return true;
  int error = errno;
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_size > before.st_size) ::ftruncate(fd, before.st_size);
  if (position >= 0) ::lseek(fd, position, SEEK_SET);
  errno = error;
  return false;
}

// The new content over the old, in place. The length it needs is secured first, by writing
// the part past the old end, and given back if that fails: so a failure known before an old
// byte changes (no space, a quota, the file-size limit) leaves the file as it was under every
// name. Only then are the old bytes overwritten, and the file is shortened last.
bool rewriteInPlace(int fd, std::span<const std::uint8_t> bytes) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return false;
  std::size_t oldLength = static_cast<std::size_t>(std::max<off_t>(before.st_size, 0));
  std::size_t kept = std::min(oldLength, bytes.size());
  if (!pwriteAll(fd, bytes.subspan(kept), static_cast<off_t>(kept))) {
    int error = errno;
    ::ftruncate(fd, before.st_size);
    errno = error;
    return false;
  }
  return pwriteAll(fd, bytes.first(kept), 0) &&
         (bytes.size() >= oldLength || ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

ChannelReply notRegular(const std::string& path) {
  return failureReply(500, "not a regular file: " + path);
}

// Looked at before opening, so that a named pipe or a device is refused as such and never
// opened; the descriptor's own type decides once it is open.
std::optional<ChannelReply> refuseUnlessRegular(const std::string& path, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return systemFailure("could not open", path, EISDIR);
  if (!S_ISREG(info.st_mode)) return notRegular(path);
  return std::nullopt;
}

// Held while a write that must be finished runs; refused once the process is ending.
class MustFinish {
 public:
  explicit MustFinish(WritesToFinish* writes)
      : writes_(writes != nullptr && writes->enter() ? writes : nullptr),
        refused_(writes != nullptr && writes_ == nullptr) {}
  MustFinish(const MustFinish&) = delete;
  MustFinish& operator=(const MustFinish&) = delete;
  ~MustFinish() {
    if (writes_ != nullptr) writes_->leave();
  }
  bool refused() const { return refused_; }

 private:
  WritesToFinish* writes_;
  bool refused_;
};

ChannelReply endingFailure(const std::string& path) {
  return failureReply(500, "could not write " + path + ": the program is ending");
}

// Short and of one length whatever the target's name, so that a long name never pushes it
// past the file system's limit.
constexpr std::string_view temporaryPrefix = ".mosavel-";
constexpr std::size_t temporaryRandomLength = 8;

// Calls make with fresh temporary names until one is free: make's result, or -1 with errno.
template <typename Make>
int withFreshName(std::string& name, Make make) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint8_t random[temporaryRandomLength];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      if (errno == EINTR) continue;
      return -1;
    }
    name = temporaryPrefix;
    for (std::uint8_t byte : random) name += alphabet[byte % alphabet.size()];
    int result = make(name);
    if (result >= 0 || errno != EEXIST) return result;
  }
  errno = EEXIST;
  return -1;
}

std::string descriptorLink(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A file without a name in the folder, or -1 where the file system has none (or /proc, through
// which it gets its name, is missing): content cut short by the end of the process then never
// shows up as a file.
int openUnnamed(int folder, mode_t mode) {
  int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0 && ::access(descriptorLink(fd).c_str(), F_OK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Links the unnamed file in under the name; fails with EEXIST when the name is taken.
int nameUnnamed(int fd, int folder, const std::string& name) {
  return ::linkat(AT_FDCWD, descriptorLink(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

// How the creation of a new file went: its reply, or the name found taken (by the step named)
// with nothing written under it.
struct NameTaken {
  std::string_view step;
};
using Creation = std::variant<ChannelReply, NameTaken>;

// The new content is written without a name and linked in under the picked one once whole:
// like an exclusive creation, that finds the name taken if it has come to exist meanwhile. The
// folder is opened as the path names it, so links on the way are followed as they would be to
// the file. Nothing where the file system has no unnamed files.
std::optional<Creation> createUnnamed(const std::string& path,
                                      std::span<const std::uint8_t> bytes) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string folderPath = slash == std::string::npos ? "."
                           : slash == 0               ? "/"
                                                      : path.substr(0, slash);
  FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;
  FileDescriptor file(openUnnamed(folder.get(), 0666));
  if (file.get() < 0) return std::nullopt;
  struct stat created {};
  if (!writeAll(file.get(), bytes) || ::fstat(file.get(), &created) != 0) {
    return systemFailure("could not write", path, errno);
  }
  if (nameUnnamed(file.get(), folder.get(), name) != 0) {
    if (errno == EEXIST) return NameTaken{"could not write"};
    return systemFailure("could not write", path, errno);
  }
  if (!file.close()) {
    int error = errno;
    struct stat now {};
    if (::fstatat(folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(now, created)) {
      ::unlinkat(folder.get(), name.c_str(), 0);
    }
    return systemFailure("could not write", path, error);
  }
  return jsonReply("null");
}

// Elsewhere, exclusive creation, so that a failed write removes only what it made (and only
// while the path still names it).
Creation createFile(const std::string& path, std::span<const std::uint8_t> bytes,
                    WritesToFinish* finishing) {
  if (std::optional<Creation> created = createUnnamed(path, bytes)) return *created;
  MustFinish finish(finishing);
  if (finish.refused()) return endingFailure(path);
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0666));
  if (file.get() < 0) {
    if (errno == EEXIST) return NameTaken{"could not open"};
    return systemFailure("could not open", path, errno);
  }
  struct stat created {};
  bool known = ::fstat(file.get(), &created) == 0;
  if (!writeAll(file.get(), bytes) || !file.close()) {
    int error = errno;
    struct stat now {};
    if (known && ::lstat(path.c_str(), &now) == 0 && sameFile(now, created)) {
      ::unlink(path.c_str());
    }
    return systemFailure("could not write", path, error);
  }
  return jsonReply("null");
}

// Appending writes to the file as it stands; nothing is replaced. Where there is no file yet,
// the append creates it whole or not at all. Appends run one at a time, creating ones too, so
// that those that overlap on a new file land one after another; one that finds the name taken
// by another program meanwhile appends to the file that is there.
ChannelReply appendToFile(const std::string& path, std::span<const std::uint8_t> bytes, bool create,
                          WritesToFinish* finishing) {
  std::lock_guard lock(appending);
  struct stat existing {};
  if (create && ::lstat(path.c_str(), &existing) != 0 && errno == ENOENT) {
    Creation created = createFile(path, bytes, finishing);
    if (auto* reply = std::get_if<ChannelReply>(&created)) return std::move(*reply);
    // Opened as it is now, and never created here: a file made by this append is whole.
    create = false;
  }
  MustFinish finish(finishing);
  if (finish.refused()) return endingFailure(path);
  FileDescriptor file(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0666));
  if (file.get() < 0) return systemFailure("could not open", path, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return systemFailure("could not write", path, errno);
  if (!S_ISREG(info.st_mode)) return notRegular(path);
  if (!writeOrTakeBack(file.get(), bytes) || !file.close()) {
    return systemFailure("could not write", path, errno);
  }
  return jsonReply("null");
}

// The opened file's folder and its name there, taken from the descriptor (the path as the
// kernel resolved it when it opened the file, so a link changed since then redirects
// nothing) and accepted only while that name in that folder is still the opened file.
struct Location {
  FileDescriptor folder{-1};
  std::string name;
};

std::string openedPath(int fd, const std::string& path) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string resolved(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), resolved.data(), resolved.size());
  if (length > 0 && static_cast<std::size_t>(length) < resolved.size() && resolved[0] == '/') {
    resolved.resize(static_cast<std::size_t>(length));
    return resolved;
  }
  // Without /proc: the path resolved now, checked against the descriptor below all the same.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  resolved = real;
  std::free(real);
  return resolved;
}

constexpr int fileMoved = -1;

// The location, or an errno value (fileMoved when the opened file is no longer there).
std::variant<Location, int> locate(int fd, const std::string& path, const struct stat& opened) {
  std::string resolved = openedPath(fd, path);
  std::size_t slash = resolved.rfind('/');
  if (slash == std::string::npos) return fileMoved;
  std::string folderPath = slash == 0 ? "/" : resolved.substr(0, slash);
  Location location{FileDescriptor(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                    resolved.substr(slash + 1)};
  if (location.folder.get() < 0) return errno == ENOENT ? fileMoved : errno;
  struct stat there {};
  if (::fstatat(location.folder.get(), location.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? fileMoved : errno;
  }
  if (!sameFile(there, opened)) return fileMoved;
  return location;
}

// Only a folder that refuses a new file for want of permission sends the write in place;
// any other failure (a full disk, no inodes, no descriptors) fails the write untouched.
bool refusesNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// The new content goes to a file beside the old one, given its owner, group and permissions,
// which then takes the old file's place in one rename. Where the file system allows, that
// file has no name until it is whole (it is linked in under a temporary name just before the
// rename); elsewhere it is a named temporary file. Nothing when that route is closed (a folder
// we may not write to, an owner or permissions we may not give).
std::optional<ChannelReply> replaceThroughTemporary(const std::string& path, int fd,
                                                    const struct stat& existing,
                                                    std::span<const std::uint8_t> bytes,
                                                    WritesToFinish* finishing) {
  std::variant<Location, int> located = locate(fd, path, existing);
  if (const int* error = std::get_if<int>(&located)) {
    if (*error == fileMoved) {
      return failureReply(500, "could not write " + path + ": the file was moved or replaced");
    }
    if (refusesNewFiles(*error)) return std::nullopt;
    return systemFailure("could not write", path, *error);
  }
  const Location& location = std::get<Location>(located);
  int folder = location.folder.get();
  // Empty while the new content has no name; once it has one, the end of the process waits.
  std::string temporaryName;
  std::optional<MustFinish> finish;
  FileDescriptor temporary(openUnnamed(folder, 0600));
  if (temporary.get() < 0) {
    finish.emplace(finishing);
    if (finish->refused()) return endingFailure(path);
    temporary = FileDescriptor(withFreshName(temporaryName, [&](const std::string& name) {
      return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }));
    if (temporary.get() < 0) {
      if (refusesNewFiles(errno)) return std::nullopt;
      return systemFailure("could not write", path, errno);
    }
  }
  auto discard = [&] {
    if (!temporaryName.empty()) ::unlinkat(folder, temporaryName.c_str(), 0);
  };
  if (::fchown(temporary.get(), existing.st_uid, existing.st_gid) != 0 ||
      ::fchmod(temporary.get(), existing.st_mode & 07777) != 0) {
    discard();
    return std::nullopt;
  }
  if (!writeAll(temporary.get(), bytes) || ::fsync(temporary.get()) != 0) {
    int error = errno;
    discard();
    return systemFailure("could not write", path, error);
  }
  if (temporaryName.empty()) {
    finish.emplace(finishing);
    if (finish->refused()) return endingFailure(path);
    int unnamed = temporary.get();
    if (withFreshName(temporaryName, [&](const std::string& name) {
          return nameUnnamed(unnamed, folder, name);
        }) != 0) {
      return systemFailure("could not write", path, errno);
    }
  }
  if (!temporary.close() ||
      ::renameat(folder, temporaryName.c_str(), folder, location.name.c_str()) != 0) {
    int error = errno;
    discard();
    return systemFailure("could not write", path, error);
  }
  return jsonReply("null");
}

// The picked path itself is opened, so the kernel applies its own checks to any link on the
// way (such as links planted in a shared sticky folder); everything after works from the
// descriptor. Opening for writing first asks the system whether we may change the file at all.
ChannelReply replaceFile(const std::string& path, std::span<const std::uint8_t> bytes,
                         WritesToFinish* finishing) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return systemFailure("could not open", path, errno);
  struct stat existing {};
  if (::fstat(file.get(), &existing) != 0) return systemFailure("could not write", path, errno);
  if (!S_ISREG(existing.st_mode)) return notRegular(path);
  if (existing.st_nlink == 1) {
    if (auto replaced = replaceThroughTemporary(path, file.get(), existing, bytes, finishing)) {
      return *replaced;
    }
  }
  // Other links to the file, or a folder or owner that refuse the temporary file: rewrite the
  // content in place.
  MustFinish finish(finishing);
  if (finish.refused()) return endingFailure(path);
  if (!rewriteInPlace(file.get(), bytes) || !file.close()) {
    return systemFailure("could not write", path, errno);
  }
  return jsonReply("null");
}

// Opened without the handles' lock and without waiting, so that no open holds up the others.
std::variant<FileDescriptor, ChannelReply> openForHandle(const std::string& path,
                                                         OpenSettings settings) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (auto refusal = refuseUnlessRegular(path, info)) return std::move(*refusal);
  }
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | (settings.append ? O_APPEND : 0) |
              (settings.create ? O_CREAT : 0) | (settings.truncate ? O_TRUNC : 0);
  FileDescriptor file(::open(path.c_str(), flags, 0666));
  if (file.get() < 0) return systemFailure("could not open", path, errno);
  if (::fstat(file.get(), &info) != 0) return systemFailure("could not open", path, errno);
  if (!S_ISREG(info.st_mode)) return notRegular(path);
  return file;
}

}  // namespace

bool WritesToFinish::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++running_;
  return true;
}

void WritesToFinish::leave() {
  std::lock_guard lock(mutex_);
  --running_;
  left_.notify_all();
}

void WritesToFinish::closeAndWait() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  left_.wait(lock, [&] { return running_ == 0; });
}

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
                             WriteSettings settings, WritesToFinish* finishing) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (auto refusal = refuseUnlessRegular(path, info)) return *refusal;
  } else if (errno == ENOENT && settings.create && !settings.append) {
    Creation created = createFile(path, bytes, finishing);
    if (auto* taken = std::get_if<NameTaken>(&created)) {
      return systemFailure(taken->step, path, EEXIST);
    }
    return std::get<ChannelReply>(std::move(created));
  }
  if (settings.append) return appendToFile(path, bytes, settings.create, finishing);
  return replaceFile(path, bytes, finishing);
}

FileHandles::~FileHandles() {
  for (const auto& [rid, fd] : files_) ::close(fd);
}

ChannelReply FileHandles::open(const std::string& path, OpenSettings settings) {
  // The grant has no command that closes a handle, so each stays open until the process
  // ends: a small bound keeps descriptors for the host's own reads and writes. A place is
  // taken before opening, so that an open past the bound never truncates or creates a file.
  {
    std::lock_guard lock(mutex_);
    if (files_.size() + opening_ >= maxOpenHandles) {
      return failureReply(500, "too many open files: at most " + std::to_string(maxOpenHandles) +
                                   " handles stay open");
    }
    ++opening_;
  }
  std::variant<FileDescriptor, ChannelReply> opened = openForHandle(path, settings);
  std::lock_guard lock(mutex_);
  --opening_;
  if (auto* refusal = std::get_if<ChannelReply>(&opened)) return std::move(*refusal);
  std::uint32_t rid = nextRid_++;
  files_.emplace(rid, std::get<FileDescriptor>(opened).release());
  return jsonReply("{\"rid\":" + std::to_string(rid) + "}");
}

ChannelReply FileHandles::write(std::uint32_t rid, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  auto file = files_.find(rid);
  if (file == files_.end()) {
    return failureReply(400, "malformed request: no open file has the id " + std::to_string(rid));
  }
  std::lock_guard appendLock(appending);
  if (!writeOrTakeBack(file->second, bytes)) {
    return failureReply(500,
                        std::string("could not write to the open file: ") + std::strerror(errno));
  }
  return jsonReply(std::to_string(bytes.size()));
}

ChannelReply runFileCall(HostCall& call, FileHandles& handles, WritesToFinish* finishing) {
  if (auto* read = std::get_if<ReadFileCall>(&call)) return readPickedFile(read->path);
  if (auto* write = std::get_if<WriteFileCall>(&call)) {
    return writePickedFile(write->path, write->bytes.bytes(), write->settings, finishing);
  }
  if (auto* open = std::get_if<OpenHandleCall>(&call))
    return handles.open(open->path, open->settings);
  if (auto* write = std::get_if<WriteHandleCall>(&call))
    return handles.write(write->rid, write->bytes.bytes());
  return failureReply(500, "not a file operation");
}

}  // namespace mosavel
