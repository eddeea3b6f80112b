// SHA-256 (FIPS 180-4) and standard Base64 (RFC 4648, with padding): what the build needs to
// pin the page's scripts in its policy.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace mosavel {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

std::string base64(std::span<const std::uint8_t> bytes);

// "'sha256-" + Base64 of the digest + "'": a policy source of 53 characters.
std::string scriptHashSource(std::span<const std::uint8_t> script);

}  // namespace mosavel
