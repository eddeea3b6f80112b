#include "core/file_operations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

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

// A write cut short (here by a file-size limit) leaves the earlier content and no
// temporary file behind.
TEST(WritePickedFile, KeepsTheEarlierContentWhenTheWriteFails) {
  TempFolder folder;
  std::string path = folder.write("puzle.pdf", "earlier content");
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ChannelReply reply = writePickedFile(path, std::vector<std::uint8_t>(100000, 'x'), {});
  ::setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_EQ(reply.status, 500);
  EXPECT_THAT(bodyText(reply), StartsWith("could not write " + path + ": "));
  EXPECT_EQ(readText(path), "earlier content");
  EXPECT_EQ(entriesIn(folder.path()), 1u);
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
