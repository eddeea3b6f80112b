// Everything the host knows about itself, built once on the start-up thread: identity,
// package, its one window, the page's policy, the grant of channel commands, the window
// icon, and the asset table it serves. There is no configuration file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/asset_table.hpp"

namespace mosavel {

inline constexpr std::string_view programScheme = "mosavel";
inline constexpr std::string_view programOrigin = "mosavel://localhost";
inline constexpr std::string_view channelScheme = "ipc";
inline constexpr std::string_view channelOrigin = "ipc://localhost";
inline constexpr std::string_view mainWindowLabel = "main";

struct Identity {
  std::string productName;
  std::string name;  // the product name once more, as the neighbouring field holds it
  std::string version;
  std::string identifier;  // names the web view's profile folders
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string preRelease;
  std::string build;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "1.0.0", "2.1.3-rc.1+build.5"; a HostError for anything else.
SemanticVersion parseSemanticVersion(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string packageName;
};

// The window's settings; inner sizes in logical pixels.
struct WindowSettings {
  std::string label;
  std::string url;  // on the program's origin
  std::string title;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  bool resizable = true;
  bool maximizable = true;
  bool dragDropEnabled = true;  // false: a drop on the window reaches the page
  bool incognito = false;       // false: the web view keeps its profile between runs
};

// One admitted channel command: for windows with this label, from the program's own pages.
struct GrantEntry {
  std::string_view command;
  std::string_view windowLabel;
  bool localPagesOnly;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major RGBA, not premultiplied
};

struct HostSettings {
  Identity identity;
  PackageInfo package;
  std::vector<WindowSettings> windows;
  std::string contentSecurityPolicy;  // with the script hashes in its script directive
  std::vector<GrantEntry> grant;
  std::vector<RgbaImage> windowIcons;  // smallest first
  const AssetTable* assets = nullptr;
};

// The channel commands, as the grant lists them.
inline constexpr std::string_view grantedCommands[] = {
    "dialog/open", "dialog/save", "fs/open", "fs/read-file", "fs/write", "fs/write-file",
};

// The page's eleven policy directives joined by "; ", the hashes added to "script-src".
std::string contentSecurityPolicy(std::span<const std::string_view> scriptHashes);

bool isGranted(std::span<const GrantEntry> grant, std::string_view command,
               std::string_view windowLabel);

// The icon images decoded to RGBA; a HostError when one is not a square PNG of its size.
std::vector<RgbaImage> decodeWindowIcons(std::span<const IconImage> images);

// A HostError when the icons cannot be decoded or the table lacks its four script hashes.
HostSettings buildHostSettings(const AssetTable& assets, std::span<const IconImage> icons);

}  // namespace mosavel
