/*
 * Checks the word-at-a-time scans endOfRun and endOfEqual against plain element-by-element loops
 * over random rows of bytes and of 32-bit labels. runRow builds each row from runs of 1 to 19
 * equal values, and each new run flips one random bit of the previous value. Every from/end pair
 * over each row is compared, including empty spans and from equal to the row length. A scan that
 * reads past end or misses a one-bit change therefore fails, and the message names the trial and
 * bounds.
 */
#include "core/run_scan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace mosavel {
namespace {

// Reference answer: the first index in [from, end) whose element differs from value, or end if
// there is none; it returns from at once when from >= end.
template <typename Value>
std::size_t scannedEndOfRun(const std::vector<Value>& row, std::size_t from, std::size_t end,
                            Value value) {
  std::size_t x = from;
  while (x < end && row[x] == value) ++x;
  return x;
}

// Rows of runs of every length around the word sizes, of values that differ in single bits
// (so a difference in any byte of a word must be found) and in sign.
template <typename Value>
std::vector<Value> runRow(std::mt19937& random, std::size_t length) {
  std::vector<Value> row;
  Value value = 0;
  while (row.size() < length) {
    const std::size_t run = 1 + random() % 19;
    // The last run is cut off at length, so a row can end part way through a run.
    for (std::size_t i = 0; i < run && row.size() < length; ++i) row.push_back(value);
    const int bit = static_cast<int>(random() % (8 * sizeof(Value)));
    // The shift is done in uint64_t so bit can reach 31 for int32_t; flipping bit 31 turns a
    // non-negative label negative, which covers the sign case.
    value = static_cast<Value>(value ^ static_cast<Value>(std::uint64_t{1} << bit));
  }
  return row;
}

template <typename Value>
void expectWordScansAgreeWithAPlainScan(std::uint32_t seed) {
  std::mt19937 random(seed);
  for (int trial = 0; trial < 200; ++trial) {
    // Lengths 0 to 69 include the empty row.
    const std::size_t length = random() % 70;
    const std::vector<Value> row = runRow<Value>(random, length);
    for (std::size_t from = 0; from <= length; ++from) {
      for (std::size_t end = from; end <= length; ++end) {
        // With from == length the span is empty and row[from] would be out of range, so any value
        // serves; both scans must then return from.
        const Value value = from < length ? row[from] : Value{0};
        ASSERT_EQ(endOfRun(row.data(), from, end, value), scannedEndOfRun(row, from, end, value))
            << "trial " << trial << " from " << from << " end " << end;
      }
    }
  }
}

TEST(EndOfRun, AgreesWithAPlainScanForBytesAndLabels) {
  expectWordScansAgreeWithAPlainScan<std::uint8_t>(3);
  expectWordScansAgreeWithAPlainScan<std::int32_t>(4);
}

TEST(EndOfEqual, FindsTheFirstColumnWhereTwoRowsDiffer) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 300; ++trial) {
    // Rows of up to 39 labels, shorter than the 70 of the run test.
    const std::size_t length = random() % 40;
    std::vector<std::int32_t> a = runRow<std::int32_t>(random, length);
    std::vector<std::int32_t> b = a;
    for (std::size_t i = 0; i < length; ++i) {
      // Roughly one column in six gets a single flipped bit in b, so differing columns can be
      // anywhere, including the first and last.
      if (random() % 6 == 0) {
        const std::uint32_t flip = std::uint32_t{1} << (random() % 32);
        b[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[i]) ^ flip);
      }
    }
    for (std::size_t from = 0; from <= length; ++from) {
      // Reference: the first column from from onward where a and b differ, or length when they
      // agree to the end.
      std::size_t expected = from;
      while (expected < length && a[expected] == b[expected]) ++expected;
      ASSERT_EQ(endOfEqual(a.data(), b.data(), from, length), expected)
          << "trial " << trial << " from " << from;
    }
  }
}

}  // namespace
}  // namespace mosavel
