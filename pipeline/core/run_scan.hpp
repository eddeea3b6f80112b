// The end of a run of equal values in a row of bytes or 32-bit labels, found eight bytes a
// step: the zone rasters are long runs, which a value-by-value scan crosses slowly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mosavel {

// The first index at or after `from` (and below `end`) whose value differs from `value`, or
// `end`. Both targets are little-endian, so the lowest differing bit of a word marks the
// first differing value in it.
template <typename Value>
std::size_t endOfRun(const Value* row, std::size_t from, std::size_t end, Value value) {
  static_assert(std::is_integral_v<Value> && (sizeof(Value) == 1 || sizeof(Value) == 4));
  static_assert(std::endian::native == std::endian::little);
  constexpr std::size_t perWord = 8 / sizeof(Value);
  using Unsigned = std::make_unsigned_t<Value>;
  const std::uint64_t repeat = sizeof(Value) == 1 ? 0x0101010101010101u : 0x0000000100000001u;
  const std::uint64_t pattern = std::uint64_t{static_cast<Unsigned>(value)} * repeat;
  auto firstIn = [](std::uint64_t differs) {
    return static_cast<std::size_t>(std::countr_zero(differs)) / (8 * sizeof(Value));
  };
  std::size_t x = from;
  // Two words a step, one test for both.
  for (; x + 2 * perWord <= end; x += 2 * perWord) {
    std::uint64_t words[2];
    std::memcpy(words, row + x, sizeof words);
    const std::uint64_t low = words[0] ^ pattern;
    const std::uint64_t high = words[1] ^ pattern;
    if ((low | high) != 0) return low != 0 ? x + firstIn(low) : x + perWord + firstIn(high);
  }
  for (; x + perWord <= end; x += perWord) {
    std::uint64_t word;
    std::memcpy(&word, row + x, sizeof word);
    const std::uint64_t differs = word ^ pattern;
    if (differs != 0) return x + firstIn(differs);
  }
  while (x < end && row[x] == value) ++x;
  return x;
}

// The first index at or after `from` (and below `end`) where the two rows differ, or `end`.
inline std::size_t endOfEqual(const std::int32_t* a, const std::int32_t* b, std::size_t from,
                              std::size_t end) {
  std::size_t x = from;
  for (; x + 2 <= end; x += 2) {
    std::uint64_t wordA;
    std::uint64_t wordB;
    std::memcpy(&wordA, a + x, sizeof wordA);
    std::memcpy(&wordB, b + x, sizeof wordB);
    const std::uint64_t differs = wordA ^ wordB;
    if (differs != 0) return x + static_cast<std::size_t>(std::countr_zero(differs)) / 32;
  }
  if (x < end && a[x] == b[x]) ++x;
  return x;
}

}  // namespace mosavel
