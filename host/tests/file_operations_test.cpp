#include "core/file_operations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "temp_folder.hpp"

namespace mosavel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr uid_t nobody = 65534;

std::string bodyText(const ChannelReply& reply) {
  return {reply.body.begin(), reply.body.end()};
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::size_t entriesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

TEST(ReadPickedFile, GivesTheWholeFileAsBytes) {
  TempFolder folder;
  std::string content(300000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  std::string path = folder.write("foto.png", content);
  ChannelReply reply = readPickedFile(path);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "application/octet-stream");
  EXPECT_EQ(bodyText(reply), content);
  EXPECT_EQ(bodyText(readPickedFile(folder.write("empty", ""))), "");
}

TEST(ReadPickedFile, FailsWithATextForMissingFoldersAndTooLargeFiles) {
  TempFolder folder;
  std::string path = folder.write("foto.png", std::string(1000, 'x'));
  ChannelReply tooLarge = readPickedFile(path, 999);
  EXPECT_EQ(tooLarge.status, 500);
  EXPECT_EQ(bodyText(tooLarge), "file too large to read: " + path);
  EXPECT_EQ(readPickedFile(path, 1000).status, 200);

  ChannelReply missing = readPickedFile((folder.path() / "nope.png").string());
  EXPECT_EQ(missing.status, 500);
  EXPECT_THAT(bodyText(missing),
              StartsWith("could not read " + (folder.path() / "nope.png").string()));
  EXPECT_EQ(readPickedFile(folder.path().string()).status, 500);
  EXPECT_EQ(readPickedFile(folder.path().string()).contentType, "text/plain; charset=utf-8");
}

TEST(WritePickedFile, CreatesTheFileThenReplacesItsWholeContent) {
  TempFolder folder;
  std::string path = (folder.path() / "puzle.pdf").string();
  ChannelReply created = writePickedFile(path, bytesOf("a longer first content"), {});
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(bodyText(created), "null");
  EXPECT_EQ(readText(path), "a longer first content");
  ::chmod(path.c_str(), 0640);
  EXPECT_EQ(writePickedFile(path, bytesOf("second"), {}).status, 200);
  EXPECT_EQ(readText(path), "second");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(WritePickedFile, FollowsTheSettings) {
  TempFolder folder;
  std::string path = (folder.path() / "log.txt").string();
  EXPECT_EQ(writePickedFile(path, bytesOf("x"), {false, false}).status, 500);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(writePickedFile(path, bytesOf("one"), {true, true}).status, 200);
  EXPECT_EQ(writePickedFile(path, bytesOf("two"), {true, true}).status, 200);
  EXPECT_EQ(readText(path), "onetwo");
  EXPECT_EQ(writePickedFile(path, bytesOf("three"), {false, false}).status, 200);
  EXPECT_EQ(readText(path), "three");
}

TEST(WritePickedFile, WritesThroughALinkToItsTarget) {
  TempFolder folder;
  std::string target = folder.write("target.pdf", "old");
  std::string link = (folder.path() / "link.pdf").string();
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(writePickedFile(link, bytesOf("new"), {}).status, 200);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readText(target), "new");

  // An append through a link to no file yet creates its target.
  std::string later = (folder.path() / "later.txt").string();
  std::string laterLink = (folder.path() / "later-link.txt").string();
  std::filesystem::create_symlink(later, laterLink);
  EXPECT_EQ(writePickedFile(laterLink, bytesOf("one"), {true, true}).status, 200);
  EXPECT_EQ(writePickedFile(laterLink, bytesOf("two"), {true, true}).status, 200);
  EXPECT_EQ(readText(later), "onetwo");
}

// Lowers one resource limit of the process for a scope.
class ScopedLimit {
 public:
  ScopedLimit(int resource, rlim_t value) : resource_(resource) {
    ::getrlimit(resource, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = value;
    if (::setrlimit(resource, &lowered) != 0) throw std::runtime_error("setrlimit failed");
  }
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;
  ~ScopedLimit() { ::setrlimit(resource_, &previous_); }

 private:
  int resource_;
  rlimit previous_{};
};

// With the descriptor limit just above this number, exactly one more file can be opened.
rlim_t lowestFreeDescriptor() {
  int fd = ::open("/dev/null", O_RDONLY);
  if (fd < 0) throw std::runtime_error("open failed");
  ::close(fd);
  return static_cast<rlim_t>(fd);
}

// Runs a write under a file-size limit small enough to cut it short (and, when given, with
// only that many more descriptors to open).
ChannelReply writeCutShort(const std::string& path, rlim_t moreDescriptors = RLIM_INFINITY,
                           WriteSettings settings = {}) {
  ::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::uint8_t> bytes(100000, 'x');
  ScopedLimit fileSize(RLIMIT_FSIZE, 4096);
  if (moreDescriptors == RLIM_INFINITY) return writePickedFile(path, bytes, settings);
  ScopedLimit descriptors(RLIMIT_NOFILE, lowestFreeDescriptor() + moreDescriptors);
  return writePickedFile(path, bytes, {});
}

// A write cut short leaves the earlier content (or, for a new file, no file) and no
// temporary file behind, also when the chosen path is a link.
TEST(WritePickedFile, KeepsTheEarlierContentWhenTheWriteFails) {
  struct Case {
    const char* name;
    bool existing;
    bool throughLink;
    bool append = false;
  };
  for (Case c :
       {Case{"a replaced file", true, false}, Case{"a linked file", true, true},
        Case{"a new file", false, false}, Case{"a new file appended to", false, false, true}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::string target = (folder.path() / "puzle.pdf").string();
    if (c.existing) folder.write("puzle.pdf", "earlier content");
    std::string chosen = target;
    if (c.throughLink) {
      chosen = (folder.path() / "link.pdf").string();
      std::filesystem::create_symlink(target, chosen);
    }
    ChannelReply reply = writeCutShort(chosen, RLIM_INFINITY, {c.append, true});
    EXPECT_EQ(reply.status, 500);
    EXPECT_THAT(bodyText(reply), StartsWith("could not write " + chosen + ": "));
    EXPECT_EQ(std::filesystem::exists(target), c.existing);
    if (c.existing) {
      EXPECT_EQ(readText(target), "earlier content");
    }
    EXPECT_EQ(entriesIn(folder.path()), (c.existing ? 1u : 0u) + (c.throughLink ? 1u : 0u));
  }
}

// Only a folder that refuses new files for want of permission sends a write in place; when
// the temporary file cannot be made for another reason, the write fails and the old file
// stays whole: a long name (the temporary name is short whatever the target's) or no
// descriptor left.
TEST(WritePickedFile, KeepsTheEarlierContentWhenNoTemporaryFileCanBeMade) {
  struct Case {
    const char* name;
    std::string fileName;
    rlim_t moreDescriptors;
    int error;
  };
  for (const Case& c : {Case{"a name of 250 bytes", std::string(246, 'n') + ".pdf",
                             RLIM_INFINITY, EFBIG},
                        Case{"one descriptor left", "puzle.pdf", 1, EMFILE}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::string path = folder.write(c.fileName, "earlier content");
    ChannelReply reply = writeCutShort(path, c.moreDescriptors);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(bodyText(reply), "could not write " + path + ": " + std::strerror(c.error));
    EXPECT_EQ(readText(path), "earlier content");
    EXPECT_EQ(entriesIn(folder.path()), 1u);
  }
}

// A file system of 1 MiB in a folder of its own, where writes run out of space; only the
// superuser can mount one.
class SmallFileSystem {
 public:
  SmallFileSystem()
      : mounted_(::mount("mosavel-test", folder_.path().c_str(), "tmpfs", 0, "size=1m") == 0) {}
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  bool mounted_;
};

// A write that cannot get the room it needs, on a full file system or past the file-size limit,
// fails before an old byte changes: a file rewritten in place (it has another link), appended
// to whole or through a handle, or replaced keeps its old bytes under every name, and the
// handle writes on where it was.
TEST(WritePickedFile, ThatRunsOutOfRoomLeavesTheFileAsItWas) {
  ::signal(SIGXFSZ, SIG_IGN);
  enum class Route { inPlace, append, handleAppend, replaced };
  struct Case {
    const char* name;
    Route route;
  };
  const std::string old(300000, 'o');
  const std::vector<std::uint8_t> fresh(2000000, 'n');
  for (bool fullDisk : {false, true}) {
    SCOPED_TRACE(fullDisk ? "a full file system" : "the file-size limit");
    SmallFileSystem small;
    if (fullDisk && !small.mounted()) {
      GTEST_SKIP() << "a full file system needs the right to mount one: " << std::strerror(errno);
    }
    TempFolder plain;
    const TempFolder& folder = fullDisk ? small.folder() : plain;
    std::string expected = std::strerror(fullDisk ? ENOSPC : EFBIG);
    for (Case c :
         {Case{"rewritten in place", Route::inPlace}, Case{"appended", Route::append},
          Case{"appended by handle", Route::handleAppend}, Case{"replaced", Route::replaced}}) {
      SCOPED_TRACE(c.name);
      std::string path = folder.write("puzle.pdf", old);
      std::string other = (folder.path() / "copia.pdf").string();
      if (c.route == Route::inPlace) std::filesystem::create_hard_link(path, other);
      FileHandles handles;
      ChannelReply reply;
      {
        std::optional<ScopedLimit> fileSize;
        if (!fullDisk) fileSize.emplace(RLIMIT_FSIZE, 1000000);
        if (c.route == Route::handleAppend) {
          ASSERT_EQ(handles.open(path, {true, false, false}).status, 200);
          reply = handles.write(1, fresh);
        } else {
          reply = writePickedFile(path, fresh, {c.route == Route::append, true});
        }
      }
      EXPECT_EQ(reply.status, 500);
      EXPECT_EQ(bodyText(reply),
                (c.route == Route::handleAppend ? "could not write to the open file: "
                                                : "could not write " + path + ": ") +
                    expected);
      EXPECT_TRUE(readText(path) == old);
      if (c.route == Route::inPlace) {
        EXPECT_TRUE(readText(other) == old);
        std::filesystem::remove(other);
      }
      if (c.route == Route::handleAppend) {
        EXPECT_EQ(bodyText(handles.write(1, bytesOf("!"))), "1");
        EXPECT_TRUE(readText(path) == old + "!");
      }
      EXPECT_EQ(entriesIn(folder.path()), 1u);
    }
  }
}

// The kernel refuses to follow a link that another user planted in a shared sticky folder;
// the write must open the picked path itself for that check to apply.
TEST(WritePickedFile, RefusesALinkPlantedInASharedStickyFolder) {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protectedLinks = 0;
  setting >> protectedLinks;
  if (::geteuid() != 0 || protectedLinks != 1) {
    GTEST_SKIP() << "needs the superuser and fs.protected_symlinks = 1 to plant the link";
  }
  TempFolder folder;
  std::string mine = folder.write("mine/puzle.pdf", "mine");
  std::filesystem::path shared = folder.path() / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::string planted = (shared / "puzle.pdf").string();
  std::filesystem::create_symlink(mine, planted);
  ASSERT_EQ(::lchown(planted.c_str(), nobody, nobody), 0);
  EXPECT_EQ(bodyText(writePickedFile(planted, bytesOf("planted"), {})),
            "could not open " + planted + ": " + std::strerror(EACCES));
  EXPECT_EQ(readText(mine), "mine");
}

// Whether this process has a file open in the folder other than the one named: the new
// content of a write under way, named or not.
bool writingBeside(const std::filesystem::path& folder, std::string_view target) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::filesystem::path open = std::filesystem::read_symlink(entry.path(), error);
    if (!error && open.parent_path() == folder && open.filename() != target) return true;
  }
  return false;
}

// The link is followed once, when the file is opened: a link pointed elsewhere while the new
// content is being written changes neither where it goes nor the other file.
TEST(WritePickedFile, ALinkChangedDuringTheWriteRedirectsNothing) {
  TempFolder folder;
  std::string first = folder.write("a/puzle.pdf", "first");
  std::string second = folder.write("b/puzle.pdf", "second");
  std::filesystem::path link = folder.path() / "link.pdf";
  std::filesystem::create_symlink(first, link);
  std::vector<std::uint8_t> bytes(32 << 20, 'n');
  std::atomic<bool> done = false;
  std::atomic<bool> swapped = false;
  // Points the link at the second file as soon as the new content is being written beside
  // the first.
  std::thread swapper([&] {
    while (!done) {
      if (!writingBeside(folder.path() / "a", "puzle.pdf")) continue;
      std::filesystem::path next = folder.path() / "next.pdf";
      std::filesystem::create_symlink(second, next);
      std::filesystem::rename(next, link);
      swapped = true;
      return;
    }
  });
  ChannelReply reply = writePickedFile(link.string(), bytes, {});
  done = true;
  swapper.join();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(std::filesystem::file_size(first), bytes.size());
  EXPECT_EQ(readText(second), "second");
  EXPECT_EQ(entriesIn(folder.path() / "a"), 1u);
  EXPECT_EQ(entriesIn(folder.path() / "b"), 1u);
  RecordProperty("swappedDuringTheWrite", swapped ? "yes" : "no");
}

// Ends the process in the middle of a write, by the file-size limit's signal.
[[noreturn]] void writeUntilKilled(const std::string& path) {
  ::signal(SIGXFSZ, SIG_DFL);
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  rlimit fileSize{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &fileSize);
  std::vector<std::uint8_t> bytes(100000, 'x');
  writePickedFile(path, bytes, {});
  std::exit(0);
}

// A write that the end of the process cuts short leaves the earlier content, or no file, and
// nothing else.
TEST(WritePickedFile, CutShortByTheEndOfTheProcessLeavesNoFileBehind) {
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "a replaced file" : "a new file");
    TempFolder folder;
    std::string path = (folder.path() / "puzle.pdf").string();
    if (existing) folder.write("puzle.pdf", "earlier content");
    EXPECT_EXIT(writeUntilKilled(path), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(entriesIn(folder.path()), existing ? 1u : 0u);
    if (existing) {
      EXPECT_EQ(readText(path), "earlier content");
    }
  }
}

// The end of the process waits for the writes that must be finished and lets none start after.
TEST(WritesToFinish, TheEndWaitsForThoseUnderWayAndRefusesLaterOnes) {
  WritesToFinish finishing;
  ASSERT_TRUE(finishing.enter());
  std::atomic<bool> ended = false;
  std::thread end([&] {
    finishing.closeAndWait();
    ended = true;
  });
  // Once closed, no write enters, and the end still waits for the one under way.
  while (finishing.enter()) finishing.leave();
  EXPECT_FALSE(ended);
  finishing.leave();
  end.join();
  EXPECT_TRUE(ended);

  // Rewritten in place, appended to: refused, untouched. A new file has no name until whole.
  TempFolder folder;
  std::string linked = folder.write("enlazado.pdf", "earlier content");
  std::filesystem::create_hard_link(linked, folder.path() / "copia.pdf");
  std::string log = folder.write("registro.txt", "earlier content");
  struct Case {
    std::string path;
    WriteSettings settings;
  };
  for (const Case& c : {Case{linked, {}}, Case{log, {true, true}}}) {
    EXPECT_EQ(bodyText(writePickedFile(c.path, bytesOf("new"), c.settings, &finishing)),
              "could not write " + c.path + ": the program is ending");
    EXPECT_EQ(readText(c.path), "earlier content");
  }
  std::string fresh = (folder.path() / "nuevo.pdf").string();
  EXPECT_EQ(writePickedFile(fresh, bytesOf("new"), {}, &finishing).status, 200);
  EXPECT_EQ(readText(fresh), "new");
}

// Rewritten in place, shorter, as long or longer, the file holds exactly the new content.
TEST(WritePickedFile, KeepsOtherLinksToTheFile) {
  for (std::string_view content : {"", "ne", "new", "newer content"}) {
    SCOPED_TRACE(content);
    TempFolder folder;
    std::string path = folder.write("puzle.pdf", "old");
    std::string other = (folder.path() / "copy.pdf").string();
    std::filesystem::create_hard_link(path, other);
    EXPECT_EQ(writePickedFile(path, bytesOf(content), {}).status, 200);
    EXPECT_EQ(readText(other), content);
    EXPECT_TRUE(std::filesystem::equivalent(path, other));
  }
}

// Appends to a name that does not exist yet compose, whichever of them creates the file: with
// small appends started while a long one is writing the new file's content, every one
// succeeds and lies whole in the file.
TEST(WritePickedFile, AppendsThatOverlapOnANewFileAllLandWhole) {
  std::vector<std::string> pieces{std::string(60000000, 'L')};
  for (char c = 'a'; c < 'h'; ++c) pieces.emplace_back(20, c);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TempFolder folder;
    std::string path = (folder.path() / "registro.txt").string();
    std::vector<ChannelReply> replies(pieces.size());
    std::vector<std::thread> appends;
    appends.emplace_back([&] {
      replies[0] = writePickedFile(path, bytesOf(pieces[0]), {true, true});
    });
    // The small ones start once the long one is writing.
    while (!writingBeside(folder.path(), "registro.txt") && !std::filesystem::exists(path)) {
      std::this_thread::yield();
    }
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      appends.emplace_back([&, i] {
        replies[i] = writePickedFile(path, bytesOf(pieces[i]), {true, true});
      });
    }
    for (std::thread& append : appends) append.join();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(replies[i].status, 200) << pieces[i][0] << ": " << bodyText(replies[i]);
    }
    // The file is the pieces one after another, in some order: each starts with a byte of its
    // own.
    std::string content = readText(path);
    std::vector<bool> found(pieces.size());
    std::size_t at = 0;
    while (at < content.size()) {
      auto piece = std::find_if(pieces.begin(), pieces.end(),
                                [&](const std::string& p) { return p[0] == content[at]; });
      ASSERT_NE(piece, pieces.end()) << "a stray byte at " << at;
      std::size_t index = static_cast<std::size_t>(piece - pieces.begin());
      ASSERT_FALSE(found[index]) << *piece << " twice";
      ASSERT_EQ(content.compare(at, piece->size(), *piece), 0)
          << piece->front() << " cut at " << at;
      found[index] = true;
      at += piece->size();
    }
    EXPECT_EQ(std::count(found.begin(), found.end(), true), std::ssize(pieces));
    EXPECT_EQ(entriesIn(folder.path()), 1u);
  }
}

// Another program that creates the name while an append makes the new file: the append goes to
// the end of that program's file.
TEST(WritePickedFile, AppendsToAFileAnotherProgramCreatedMeanwhile) {
  TempFolder folder;
  std::string path = (folder.path() / "registro.txt").string();
  std::string appended(40000000, 'L');
  std::atomic<bool> done = false;
  std::atomic<bool> created = false;
  // Made whole beside it, and linked in under the name as soon as the append is writing.
  std::string made = folder.write("hecho.txt", "by another program\n");
  std::thread other([&] {
    while (!done) {
      if (!writingBeside(folder.path(), "registro.txt")) continue;
      created = ::link(made.c_str(), path.c_str()) == 0;
      return;
    }
  });
  ChannelReply reply = writePickedFile(path, bytesOf(appended), {true, true});
  done = true;
  other.join();
  std::filesystem::remove(made);
  EXPECT_EQ(reply.status, 200) << bodyText(reply);
  EXPECT_TRUE(readText(path) == (created ? "by another program\n" : "") + appended);
  EXPECT_EQ(entriesIn(folder.path()), 1u);
  RecordProperty("createdDuringTheAppend", created ? "yes" : "no");
}

// A named pipe without a reader (or a writer) would hold an open for good: every operation
// refuses it at once, a handle's open too, and opening later handles is not held up.
TEST(WritePickedFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempFolder folder;
  std::string pipe = (folder.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string inner = (folder.path() / "inner").string();
  std::filesystem::create_directory(inner);
  std::string notRegular = "not a regular file: " + pipe;
  std::string isFolder = "could not open " + inner + ": " + std::strerror(EISDIR);
  FileHandles handles;
  for (OpenSettings settings : {OpenSettings{}, OpenSettings{true, true, false},
                                OpenSettings{false, true, true}}) {
    EXPECT_EQ(bodyText(handles.open(pipe, settings)), notRegular);
    EXPECT_EQ(bodyText(handles.open(inner, settings)), isFolder);
  }
  for (WriteSettings settings : {WriteSettings{}, WriteSettings{true, true}}) {
    EXPECT_EQ(bodyText(writePickedFile(pipe, bytesOf("x"), settings)), notRegular);
    EXPECT_EQ(bodyText(writePickedFile(inner, bytesOf("x"), settings)), isFolder);
  }
  EXPECT_EQ(bodyText(readPickedFile(pipe)), notRegular);
  std::string file = folder.write("out.bin", "");
  EXPECT_EQ(bodyText(handles.open(file, {})), R"({"rid":1})");
}

// The owner and group of a replaced file stay; only the superuser can give a file away.
TEST(WritePickedFile, KeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to make a file of another owner";
  TempFolder folder;
  std::string path = folder.write("puzle.pdf", "old");
  ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
  EXPECT_EQ(writePickedFile(path, bytesOf("new"), {}).status, 200);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody);
  EXPECT_EQ(info.st_gid, nobody);
  EXPECT_EQ(readText(path), "new");
}

// As an ordinary user (dropping to "nobody" when the tests run as the superuser): a file
// we may not write is refused even in a folder we may write to, and a file of another
// owner that we may write is rewritten in place, keeping its owner.
TEST(WritePickedFile, AsAnOrdinaryUserFollowsTheFilePermissions) {
  TempFolder folder;
  std::string locked = folder.write("locked.pdf", "locked content");
  std::string shared = folder.write("shared.pdf", "old");
  std::string closed = folder.write("closed/puzle.pdf", "old");
  ::chmod(locked.c_str(), 0444);
  ::chmod(shared.c_str(), 0666);
  bool superuser = ::geteuid() == 0;
  if (superuser) {
    ::chown(folder.path().c_str(), nobody, nobody);
    ::chown(closed.c_str(), nobody, nobody);
  }
  ::chmod((folder.path() / "closed").c_str(), 0555);
  uid_t sharedOwner = ::geteuid();
  EXPECT_EXIT(
      {
        if (superuser && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) std::exit(2);
        ChannelReply refused = writePickedFile(locked, bytesOf("x"), {});
        if (bodyText(refused) != "could not open " + locked + ": " + std::strerror(EACCES)) {
          std::exit(3);
        }
        if (readText(locked) != "locked content") std::exit(4);
        if (writePickedFile(shared, bytesOf("new"), {}).status != 200) std::exit(5);
        struct stat info {};
        if (::stat(shared.c_str(), &info) != 0 || readText(shared) != "new") std::exit(6);
        if (superuser && info.st_uid != sharedOwner) std::exit(7);
        // A folder that refuses new files: the file is rewritten in place.
        if (writePickedFile(closed, bytesOf("new"), {}).status != 200) std::exit(9);
        if (readText(closed) != "new") std::exit(10);
        std::exit(entriesIn(folder.path()) == 3 ? 0 : 8);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FileHandles, OpenForWritingAndWriteByResourceId) {
  TempFolder folder;
  std::string path = folder.write("out.bin", "stale content");
  FileHandles handles;
  ChannelReply opened = handles.open(path, {false, true, true});
  EXPECT_EQ(bodyText(opened), R"({"rid":1})");
  ChannelReply written = handles.write(1, bytesOf("fresh"));
  EXPECT_EQ(bodyText(written), "5");
  EXPECT_EQ(bodyText(handles.write(1, bytesOf("!"))), "1");
  EXPECT_EQ(readText(path), "fresh!");
  EXPECT_EQ(bodyText(handles.open(path, {true, false, false})), R"({"rid":2})");

  ChannelReply unknown = handles.write(9, bytesOf("x"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_THAT(bodyText(unknown), HasSubstr("9"));
  EXPECT_EQ(handles.open((folder.path() / "missing" / "x").string(), {false, true, false}).status,
            500);
}

// Handles are never closed: past the bound opening fails with a clear text, so that a page
// opening handles without end cannot use up the descriptors the host's own reads and writes
// need.
TEST(FileHandles, StopAtTheirBoundAndLeaveDescriptorsForReadsAndWrites) {
  TempFolder folder;
  std::string path = folder.write("out.bin", "");
  std::string photo = folder.write("foto.png", "photo");
  FileHandles handles;
  std::size_t opened = 0;
  {
    ScopedLimit descriptors(RLIMIT_NOFILE, lowestFreeDescriptor() + maxOpenHandles + 4);
    for (int i = 0; i < 40; ++i) {
      ChannelReply reply = handles.open(path, {true, false, false});
      if (reply.status == 200) {
        ++opened;
        continue;
      }
      EXPECT_EQ(bodyText(reply), "too many open files: at most 8 handles stay open");
    }
    EXPECT_EQ(bodyText(readPickedFile(photo)), "photo");
    EXPECT_EQ(writePickedFile(photo, bytesOf("replaced"), {}).status, 200);
    EXPECT_EQ(bodyText(handles.write(maxOpenHandles, bytesOf("last"))), "4");
  }
  EXPECT_EQ(opened, maxOpenHandles);
  EXPECT_EQ(readText(photo), "replaced");
  EXPECT_EQ(readText(path), "last");
}

TEST(RunFileCall, RunsTheFourFileCalls) {
  TempFolder folder;
  std::string path = folder.write("a.txt", "read me");
  FileHandles handles;
  HostCall read = ReadFileCall{path};
  EXPECT_EQ(bodyText(runFileCall(read, handles)), "read me");
  HostCall write = WriteFileCall{path, {}, {'n', 'e', 'w'}};
  EXPECT_EQ(runFileCall(write, handles).status, 200);
  EXPECT_EQ(readText(path), "new");
  HostCall open = OpenHandleCall{path, {true, false, false}};
  EXPECT_EQ(bodyText(runFileCall(open, handles)), R"({"rid":1})");
  HostCall append = WriteHandleCall{1, {'!'}};
  EXPECT_EQ(bodyText(runFileCall(append, handles)), "1");
  EXPECT_EQ(readText(path), "new!");
  HostCall dialog = OpenDialogCall{};
  EXPECT_EQ(runFileCall(dialog, handles).status, 500);
}

}  // namespace
}  // namespace mosavel
