/*
 * Checks helpers that reproduce JavaScript number behaviour: Math.round, Number.isInteger and
 * isSafeInteger, NaN-propagating Math.max and Math.min, and Number.prototype.toString text, which
 * is also compared against a node process.
 */
#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

namespace mosavel {
namespace {

TEST(JsRound, RoundsHalvesTowardsPositiveInfinity) {
  struct Case {
    double input;
    double expected;
  };
  // Halves go up, so −2.5 gives −2. For 0.49999999999999994, adding 0.5 rounds to 1 in doubles,
  // yet the result must be 0. Results between −0.5 and 0 keep the sign of −0.
  const Case cases[] = {
      {-2.5, -2},  {2.5, 3},   {0.49999999999999994, 0}, {-0.5, -0},         {1.5, 2},
      {-1.5, -1},  {187.516, 188}, {4503599627370495.5, 4503599627370496}, {1e300, 1e300},
      {-3.7, -4},  {0.5, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(jsRound(c.input), c.expected) << c.input;
  EXPECT_TRUE(std::signbit(jsRound(-0.2)));
  EXPECT_TRUE(std::signbit(jsRound(-0.0)));
  EXPECT_TRUE(std::isnan(jsRound(NAN)));
  EXPECT_EQ(jsRound(INFINITY), INFINITY);
}

TEST(IsInteger, FollowsNumberIsInteger) {
  EXPECT_TRUE(isInteger(1));
  EXPECT_TRUE(isInteger(-0.0));
  EXPECT_TRUE(isInteger(1e300));
  EXPECT_FALSE(isInteger(2.5));
  EXPECT_FALSE(isInteger(NAN));
  EXPECT_FALSE(isInteger(INFINITY));
  // 2^53 − 1 is the largest safe integer, and 2^53 is not safe.
  EXPECT_TRUE(isSafeInteger(9007199254740991.0));
  EXPECT_FALSE(isSafeInteger(9007199254740992.0));
}

TEST(JsMinMax, PropagateNaNAndOrderSignedZeros) {
  // NaN wins from either side, and +0 ranks above −0.
  EXPECT_TRUE(std::isnan(jsMax(1, NAN)));
  EXPECT_TRUE(std::isnan(jsMax(NAN, 1)));
  EXPECT_TRUE(std::isnan(jsMin(NAN, 1)));
  EXPECT_FALSE(std::signbit(jsMax(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(jsMin(0.0, -0.0)));
  EXPECT_EQ(jsMax(1, 2), 2);
  EXPECT_EQ(jsMin(1, 2), 1);
}

TEST(FormatJsNumber, LaysOutLikeNumberToString) {
  struct Case {
    double input;
    const char* expected;
  };
  // Exponent form is used from 1e21 up and below 1e-6. Other values use the shortest digits that
  // read back to the same double. −0 prints as "0", and 9007199254740993 is stored as 2^53.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {6, "6"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {0.022500000000000006, "0.022500000000000006"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {NAN, "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
      {9007199254740993.0, "9007199254740992"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.0 / 3.0, "0.6666666666666666"},
      {100, "100"},
      {123.456, "123.456"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatJsNumber(c.input), c.expected);
}

// Node's own Number.prototype.toString is the reference.
TEST(FormatJsNumber, MatchesNodeOnRandomNumbers) {
  // A linear congruential generator fills both 32-bit halves of a double. Every fourth value has a
  // forced exponent, is a quotient of small integers, or has a zero mantissa. Each line prints the
  // low word, the high word and String of the value.
  const char* script =
      "let s = 12345; const next = () => { s = (s * 1103515245 + 12345) >>> 0; return s; };"
      "const b = new ArrayBuffer(8), u = new Uint32Array(b), f = new Float64Array(b);"
      "const out = [];"
      "for (let i = 0; i < 20000; i++) {"
      "  u[0] = next() ^ (next() << 16); u[1] = next() ^ (next() << 16);"
      "  if (i % 4 === 1) u[1] = (u[1] & 0x800fffff) | ((1023 + (next() % 60) - 30) << 20);"
      "  if (i % 4 === 2) { f[0] = (next() % 100000) / (1 + next() % 1000); }"
      "  if (i % 4 === 3) { u[0] = 0; u[1] = (u[1] & 0xfff00000); }"
      "  out.push(u[0] + ' ' + u[1] + ' ' + String(f[0]));"
      "}"
      "console.log(out.join('\\n'));";
  // The script uses only single quotes, so it fits inside the shell's double quotes. node must be
  // on the path.
  std::string command = std::string("node -e \"") + script + "\"";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256];
  int checked = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    unsigned int low = 0, high = 0;
    char expected[128] = {};
    if (std::sscanf(line, "%u %u %127s", &low, &high, expected) != 3) continue;
    std::uint64_t bits = (static_cast<std::uint64_t>(high) << 32) | low;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    ASSERT_EQ(formatJsNumber(value), expected) << "bits " << high << ":" << low;
    ++checked;
  }
  pclose(pipe);
  // Fails when node is missing or its output is cut short.
  EXPECT_GT(checked, 19000);
}

}  // namespace
}  // namespace mosavel
