/*
 * Builds the host's settings from the asset table and the icon images: a fixed identity and main
 * window, a content security policy that admits the table's script hashes, icons decoded from PNG
 * to RGBA, package details whose version is parsed from the identity, and a grant of each granted
 * command to the main window. A failed check throws HostError, so the settings are built whole or
 * not at all. Semantic versions are split from the end: the build after '+', then the pre-release
 * after '-', then three dotted numbers.
 */
#include "core/host_settings.hpp"

#include <png.h>

#include <charconv>
#include <string>

#include "core/host_error.hpp"

namespace mosavel {
namespace {

Identity identity() {
  return {"Mosavel", "Mosavel", "1.0.0", "org.mosavel.mosavel"};
}

WindowSettings mainWindow() {
  WindowSettings window;
  window.label = std::string(mainWindowLabel);
  window.url = "index.html";
  window.title = "Mosavel";
  window.width = 1100;
  window.height = 760;
  window.minWidth = 900;
  window.minHeight = 640;
  window.dragDropEnabled = false;
  return window;
}

// Each entry pairs a command with the main window's label, and isGranted matches on both, so a
// command asked for from any other window is not granted.
std::vector<GrantEntry> grant() {
  std::vector<GrantEntry> entries;
  for (std::string_view command : grantedCommands) {
    entries.push_back({command, mainWindowLabel, true});
  }
  return entries;
}

// Letters, digits, '-' and '.', with no empty part between dots: "rc.1" passes, while "", ".rc",
// "rc." and "rc..1" fail.
bool isIdentifierText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric && c != '-' && c != '.') return false;
  }
  return text.front() != '.' && text.back() != '.' && text.find("..") == std::string_view::npos;
}

// The whole part must be digits that from_chars reads to its end. A leading zero is refused except
// in "0" itself, so "01" throws. A number past 64 bits is also an error and throws.
std::uint64_t versionNumber(std::string_view part, std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  bool leadingZero = part.size() > 1 && part.front() == '0';
  if (part.empty() || error != std::errc() || end != part.data() + part.size() || leadingZero) {
    throw HostError("Not a semantic version: " + std::string(text) + ".");
  }
  return value;
}

}  // namespace

// '+' is cut before '-', so a dash inside the build is not taken for a pre-release:
// "1.2.3-rc.1+b-7" gives build "b-7", pre-release "rc.1" and core "1.2.3".
SemanticVersion parseSemanticVersion(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!isIdentifierText(version.build))
      throw HostError("Not a semantic version: " + std::string(text) + ".");
    core = core.substr(0, plus);
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.preRelease = std::string(core.substr(dash + 1));
    if (!isIdentifierText(version.preRelease))
      throw HostError("Not a semantic version: " + std::string(text) + ".");
    core = core.substr(0, dash);
  }
  std::size_t firstDot = core.find('.');
  std::size_t secondDot =
      firstDot == std::string_view::npos ? firstDot : core.find('.', firstDot + 1);
  if (secondDot == std::string_view::npos)
    throw HostError("Not a semantic version: " + std::string(text) + ".");
  version.major = versionNumber(core.substr(0, firstDot), text);
  version.minor = versionNumber(core.substr(firstDot + 1, secondDot - firstDot - 1), text);
  version.patch = versionNumber(core.substr(secondDot + 1), text);
  return version;
}

// Scripts load from the own origin or by one of the listed hashes. connect-src adds ipc: and the
// channel's origin so the page can reach the channel. The directives are joined with "; ".
std::string contentSecurityPolicy(std::span<const std::string_view> scriptHashes) {
  std::string scriptDirective = "script-src 'self'";
  for (std::string_view hash : scriptHashes) {
    scriptDirective += ' ';
    scriptDirective += hash;
  }
  const std::string directives[] = {
      "default-src 'self'",
      scriptDirective,
      "worker-src 'self'",
      "style-src 'self'",
      "img-src 'self' blob:",
      "font-src 'self'",
      "connect-src 'self' ipc: " + std::string(channelOrigin),
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
      "frame-ancestors 'none'",
  };
  std::string policy;
  for (const std::string& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

bool isGranted(std::span<const GrantEntry> grant, std::string_view command,
               std::string_view windowLabel) {
  for (const GrantEntry& entry : grant) {
    if (entry.command == command && entry.windowLabel == windowLabel) return true;
  }
  return false;
}

std::vector<RgbaImage> decodeWindowIcons(std::span<const IconImage> images) {
  if (images.empty()) throw HostError("The program carries no window icon.");
  std::vector<RgbaImage> icons;
  for (const IconImage& image : images) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    std::string what = "The " + std::to_string(image.sizePx) + " px window icon";
    if (!png_image_begin_read_from_memory(&png, image.png.data(), image.png.size())) {
      throw HostError(what + " could not be decoded: " + png.message + ".");
    }
    // The decoded size must equal the size the image claims, and be square.
    if (png.width != static_cast<png_uint_32>(image.sizePx) || png.height != png.width) {
      png_image_free(&png);
      throw HostError(what + " is not a square of its size.");
    }
    png.format = PNG_FORMAT_RGBA;
    // The format is set to RGBA before the buffer is sized, so PNG_IMAGE_SIZE is four bytes a
    // pixel: a 32 px icon takes 32 × 32 × 4 = 4096 bytes.
    RgbaImage icon{image.sizePx, image.sizePx, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, icon.pixels.data(), 0, nullptr)) {
      throw HostError(what + " could not be decoded: " + png.message + ".");
    }
    icons.push_back(std::move(icon));
  }
  return icons;
}

// The hash count is checked before anything is built.
HostSettings buildHostSettings(const AssetTable& assets, std::span<const IconImage> icons) {
  if (assets.scriptHashes.size() != scriptHashCount) {
    throw HostError("The asset table must carry the four script hashes.");
  }
  HostSettings settings;
  settings.identity = identity();
  settings.windows.push_back(mainWindow());
  settings.contentSecurityPolicy = contentSecurityPolicy(assets.scriptHashes);
  settings.windowIcons = decodeWindowIcons(icons);
  settings.package = {"Mosavel",
                      parseSemanticVersion(settings.identity.version),
                      {"The Mosavel developers"},
                      "Turns a photo or drawing into a printable paint-by-numbers puzzle.",
                      "mosavel"};
  settings.grant = grant();
  // Only a pointer is kept, so the asset table must outlive the settings.
  settings.assets = &assets;
  return settings;
}

}  // namespace mosavel
