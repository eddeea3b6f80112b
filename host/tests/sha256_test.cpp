/*
 * Tests the SHA-256 digest against fixed known digests and against the system's `sha256sum` over
 * many lengths. It also tests base64 encoding, and the quoted "'sha256-…'" source string built
 * from the two. Test strings reach the functions through `bytesOf`; `hex` turns digests into text
 * for comparison.
 */
#include "sha256.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace mosavel {
namespace {

// Borrows the string's storage without copying, so the string must outlive the span.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Lower-case, two hex digits per byte; `pair` leaves room for `snprintf`'s terminating NUL.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  char pair[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

TEST(Sha256, MatchesTheStandardsExamples) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex(sha256(bytesOf(c.message))), c.digest) << c.message.size();
}

// Every tail length around the one- and two-block padding, against coreutils' sha256sum.
TEST(Sha256, AgreesWithSha256sumAcrossBlockBoundaries) {
  TempFolder folder;
  // A fixed seed makes the file contents the same on every run.
  std::mt19937 random(7);
  std::vector<std::string> expected;
  std::string command = "cd ";
  command.append(folder.path().string()).append(" && sha256sum");
  // With 8 length bytes and the 0x80 marker, 55 bytes is the longest tail that fits one block and
  // 56 needs two; sizes 0 to 200 cross this point and the 64-byte boundary three times.
  for (std::size_t size = 0; size <= 200; ++size) {
    std::string message(size, '\0');
    for (char& c : message) c = static_cast<char>(random());
    std::string name = std::to_string(size) + ".bin";
    folder.write(name, message);
    // Files are named in ascending size, so `sha256sum` prints its lines in the same order as
    // `expected`.
    command.append(" ").append(name);
    expected.push_back(hex(sha256(bytesOf(message))));
  }
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256];
  std::size_t size = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    ASSERT_LT(size, expected.size());
    // Only the first 64 characters are compared, which is the hex digest; the file name follows it
    // on each line.
    EXPECT_EQ(std::string(line, 64), expected[size]) << "length " << size;
    ++size;
  }
  // A zero status from `pclose` means `sha256sum` read every file.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(size, expected.size());
}

TEST(Base64, EncodesTheRfcExamplesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(base64(bytesOf(input)), output);
}

TEST(ScriptHashSource, IsAQuotedSha256SourceOf53Characters) {
  std::string source = scriptHashSource(bytesOf("alert('x')"));
  EXPECT_EQ(source.size(), 53u);
  EXPECT_EQ(source, "'sha256-" + base64(sha256(bytesOf("alert('x')"))) + "'");
}

}  // namespace
}  // namespace mosavel
