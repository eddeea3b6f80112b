#include "core/file_operations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "temp_folder.hpp"

namespace mosavel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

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
}

// Runs a write under a file-size limit small enough to cut it short.
ChannelReply writeCutShort(const std::string& path) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  small.rlim_cur = 4096;
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) throw std::runtime_error("setrlimit failed");
  ChannelReply reply = writePickedFile(path, std::vector<std::uint8_t>(100000, 'x'), {});
  ::setrlimit(RLIMIT_FSIZE, &previous);
  return reply;
}

// A write cut short leaves the earlier content (or, for a new file, no file) and no
// temporary file behind, also when the chosen path is a link.
TEST(WritePickedFile, KeepsTheEarlierContentWhenTheWriteFails) {
  struct Case {
    const char* name;
    bool existing;
    bool throughLink;
  };
  for (Case c : {Case{"a replaced file", true, false}, Case{"a linked file", true, true},
                 Case{"a new file", false, false}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::string target = (folder.path() / "puzle.pdf").string();
    if (c.existing) folder.write("puzle.pdf", "earlier content");
    std::string chosen = target;
    if (c.throughLink) {
      chosen = (folder.path() / "link.pdf").string();
      std::filesystem::create_symlink(target, chosen);
    }
    ChannelReply reply = writeCutShort(chosen);
    EXPECT_EQ(reply.status, 500);
    EXPECT_THAT(bodyText(reply), StartsWith("could not write " + chosen + ": "));
    EXPECT_EQ(std::filesystem::exists(target), c.existing);
    if (c.existing) {
      EXPECT_EQ(readText(target), "earlier content");
    }
    EXPECT_EQ(entriesIn(folder.path()), (c.existing ? 1u : 0u) + (c.throughLink ? 1u : 0u));
  }
}

TEST(WritePickedFile, KeepsOtherLinksToTheFile) {
  TempFolder folder;
  std::string path = folder.write("puzle.pdf", "old");
  std::string other = (folder.path() / "copy.pdf").string();
  std::filesystem::create_hard_link(path, other);
  EXPECT_EQ(writePickedFile(path, bytesOf("new"), {}).status, 200);
  EXPECT_EQ(readText(other), "new");
  EXPECT_TRUE(std::filesystem::equivalent(path, other));
}

TEST(WritePickedFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempFolder folder;
  std::string pipe = (folder.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(bodyText(writePickedFile(pipe, bytesOf("x"), {})), "not a regular file: " + pipe);
  EXPECT_EQ(bodyText(readPickedFile(pipe)), "not a regular file: " + pipe);
  std::string inner = (folder.path() / "inner").string();
  std::filesystem::create_directory(inner);
  EXPECT_EQ(bodyText(writePickedFile(inner, bytesOf("x"), {})),
            "could not open " + inner + ": " + std::strerror(EISDIR));
}

constexpr uid_t nobody = 65534;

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
  ::chmod(locked.c_str(), 0444);
  ::chmod(shared.c_str(), 0666);
  bool superuser = ::geteuid() == 0;
  if (superuser) ::chown(folder.path().c_str(), nobody, nobody);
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
        std::exit(entriesIn(folder.path()) == 2 ? 0 : 8);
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
