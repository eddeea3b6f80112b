#include "core/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace mosavel {
namespace {

std::vector<std::uint8_t> contentOf(const ByteBuffer& buffer) {
  return {buffer.bytes().begin(), buffer.bytes().end()};
}

// Random reads of random sizes, each filling only part of the room given, against a vector:
// every remapping keeps what was there.
TEST(ByteBuffer, GrowsInPlaceKeepingEveryByte) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 20; ++round) {
    ByteBuffer buffer;
    std::vector<std::uint8_t> expected;
    std::size_t reads = random() % 60;
    for (std::size_t i = 0; i < reads; ++i) {
      std::size_t asked = 1 + random() % 300000;
      std::span<std::uint8_t> room = buffer.room(asked);
      ASSERT_GE(room.size(), asked);
      std::size_t filled = random() % (asked + 1);
      for (std::size_t j = 0; j < filled; ++j) {
        room[j] = static_cast<std::uint8_t>(random());
        expected.push_back(room[j]);
      }
      buffer.grow(filled);
      ASSERT_EQ(buffer.size(), expected.size());
    }
    EXPECT_EQ(contentOf(buffer), expected);
  }
}

TEST(ByteBuffer, MovesItsBytesAndStartsEmpty) {
  ByteBuffer empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(ByteBuffer(std::span<const std::uint8_t>()).bytes().empty());

  ByteBuffer first{1, 2, 3};
  ByteBuffer second = std::move(first);
  EXPECT_EQ(contentOf(second), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(first.size(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty
  first = std::move(second);
  EXPECT_EQ(contentOf(first), (std::vector<std::uint8_t>{1, 2, 3}));
  // Growth never goes past the room given.
  first.grow(1 << 20);
  EXPECT_LE(first.size(), 4096u);
  EXPECT_TRUE(first.room(SIZE_MAX).empty());
}

}  // namespace
}  // namespace mosavel
