// The identity probe: deterministic cases that run pipeline stages on generated inputs and
// print a digest of every output bit, built natively and to WebAssembly so that the two
// builds can be compared line by line.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace mosavel::probe {

// FNV-1a over the bytes of the outputs.
class Digest {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash_ ^= p[i];
      hash_ *= 1099511628211ULL;
    }
  }
  template <typename T>
  void values(std::span<const T> data) {
    bytes(data.data(), data.size_bytes());
  }
  template <typename T>
  void values(const std::vector<T>& data) {
    values(std::span<const T>(data));
  }
  void number(double value) { bytes(&value, sizeof value); }
  void integer(std::int64_t value) { bytes(&value, sizeof value); }
  void text(const std::string& value) { bytes(value.data(), value.size()); }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 1469598103934665603ULL;
};

// SplitMix64: integer arithmetic only, so both builds draw the same numbers.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform integer in [0, bound).
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
  // Uniform double in [0, 1) from 53 random bits.
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  std::uint64_t state_;
};

using ProbeCase = void (*)(std::uint32_t seed, Digest& digest);

struct ProbeEntry {
  const char* name;
  ProbeCase run;
  std::uint32_t seeds;
};

// Every case, in the order printed; defined in probe_cases.cpp.
std::span<const ProbeEntry> probeEntries();

}  // namespace mosavel::probe
