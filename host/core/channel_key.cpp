/*
 * Makes and checks the channel key. generate fills 16 bytes from getrandom, fromBytes renders them
 * through z85Encode into the fixed 20-character text, and matches compares a candidate with
 * constantTimeEqual.
 */
#include "core/channel_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/host_error.hpp"

namespace mosavel {
namespace {

constexpr std::string_view z85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::string z85Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) throw HostError("Z85 encodes whole groups of four bytes.");
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Each group is read big-endian: the bytes 86 4F D2 6F (hex) form 2253378159, which the digit
    // loop writes as "Hello".
    std::uint32_t value = std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                          std::uint32_t{bytes[i + 2]} << 8 | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Digits come out least significant first and fill the group from its last slot back.
    for (int digit = 4; digit >= 0; --digit) {
      group[digit] = z85Alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from ending the loop at the first difference.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

ChannelKey ChannelKey::generate() {
  std::array<std::uint8_t, channelKeyBytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked, so the loop resumes where it stopped, and an
    // interrupted call is retried rather than treated as failure.
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw HostError(std::string("the system random source failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return fromBytes(bytes);
}

ChannelKey ChannelKey::fromBytes(std::span<const std::uint8_t, channelKeyBytes> bytes) {
  ChannelKey key;
  std::string text = z85Encode(bytes);
  // Z85 of 16 bytes is exactly 20 characters, so the copy fills text_ with no terminator.
  std::memcpy(key.text_.data(), text.data(), channelKeyLength);
  return key;
}

}  // namespace mosavel
