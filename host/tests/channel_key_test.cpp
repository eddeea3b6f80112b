/*
 * Tests the channel key's Z85 text: z85Encode on a known example, on the two extremes of one
 * group, on empty input and on a partial group; generated keys being twenty alphabet characters
 * and distinct over a hundred draws; a key matching only its exact text; and constantTimeEqual
 * checking content, length and embedded NULs.
 */
#include "core/channel_key.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/host_error.hpp"

namespace mosavel {
namespace {

// The 85 characters every generated key's text must come from.
constexpr std::string_view z85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(Z85Encode, WritesTheRfcExample) {
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85Encode(bytes), "HelloWorld");
}

TEST(Z85Encode, WritesTheExtremesOfAGroupAndRefusesPartialGroups) {
  const std::uint8_t zeros[] = {0, 0, 0, 0};
  const std::uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85Encode(zeros), "00000");
  EXPECT_EQ(z85Encode(ones), "%nSc0");
  EXPECT_EQ(z85Encode({}), "");
  const std::uint8_t three[] = {1, 2, 3};
  // Three bytes make no whole group of four, so encoding throws HostError rather than padding.
  EXPECT_THROW(z85Encode(three), HostError);
}

TEST(ChannelKey, IsTwentyZ85CharactersAndNewEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 100; ++i) {
    ChannelKey key = ChannelKey::generate();
    // Sixteen bytes make four groups of five characters, as fromBytes shows below.
    ASSERT_EQ(key.text().size(), 20u);
    for (char c : key.text()) EXPECT_NE(z85Alphabet.find(c), std::string_view::npos) << c;
    keys.emplace(key.text());
  }
  EXPECT_EQ(keys.size(), 100u);
}

TEST(ChannelKey, MatchesItsOwnTextOnly) {
  const std::uint8_t bytes[16] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                  0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  ChannelKey key = ChannelKey::fromBytes(bytes);
  EXPECT_EQ(key.text(), "HelloWorldHelloWorld");
  EXPECT_TRUE(key.matches("HelloWorldHelloWorld"));
  // Near misses: empty, half, last character changed, first letter's case changed, a trailing
  // space, one character short.
  for (const char* other : {"", "HelloWorld", "HelloWorldHelloWorle", "helloWorldHelloWorld",
                            "HelloWorldHelloWorld ", "HelloWorldHelloWorl"}) {
    EXPECT_FALSE(key.matches(other)) << other;
  }
  EXPECT_FALSE(ChannelKey::generate().matches(ChannelKey::generate().text()));
}

TEST(ConstantTimeEqual, ComparesEveryByte) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(constantTimeEqual("xbc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
  // The NUL does not end the comparison; the differing third byte still counts.
  EXPECT_FALSE(constantTimeEqual(std::string_view("a\0c", 3), std::string_view("a\0d", 3)));
}

}  // namespace
}  // namespace mosavel
