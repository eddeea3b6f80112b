// The per-run key of the page-to-host channel: 16 bytes from the system's random source,
// written as 20 Z85 characters. It lives in memory only; nothing prints or stores it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mosavel {

inline constexpr std::size_t channelKeyBytes = 16;
inline constexpr std::size_t channelKeyLength = 20;

// Z85 (ZeroMQ RFC 32): each 4 bytes, big-endian, as 5 characters; the byte count must be a
// multiple of 4.
std::string z85Encode(std::span<const std::uint8_t> bytes);

// Equal texts, in a time that depends on the lengths only.
bool constantTimeEqual(std::string_view a, std::string_view b);

class ChannelKey {
 public:
  // A fresh key from getrandom; a HostError when the random source fails.
  static ChannelKey generate();
  static ChannelKey fromBytes(std::span<const std::uint8_t, channelKeyBytes> bytes);

  std::string_view text() const { return {text_.data(), text_.size()}; }
  bool matches(std::string_view candidate) const { return constantTimeEqual(text(), candidate); }

 private:
  std::array<char, channelKeyLength> text_{};
};

}  // namespace mosavel
