// Which asset answers a request on the program's origin, with its content type and whether
// the page's policy goes with it. Every request gets an asset: the fallbacks end at the page.
#pragma once

#include <string>
#include <string_view>

#include "core/asset_table.hpp"

namespace mosavel {

inline constexpr std::string_view pageKey = "/index.html";

struct AssetAnswer {
  const Asset* asset;  // null only for a table without the page
  std::string_view contentType;
  bool withPolicy;  // the answered key ends in ".html"
};

// The program's origin exactly, or followed by a path, query or fragment: "mosavel://localhost"
// is the page, "mosavel://localhost.example/" is not ours.
bool isOnProgramOrigin(std::string_view uri);

// The path part of a request (query and fragment cut off) with exactly one leading slash;
// an empty path is the page.
std::string requestKey(std::string_view requestPath);

// "text/html", "text/javascript", "text/css", "font/ttf", else "application/octet-stream".
std::string_view contentTypeFor(std::string_view key);

// The key itself, then the key with ".html", then the key as a folder with its "index.html",
// then the page.
AssetAnswer answerAssetRequest(const AssetTable& table, std::string_view requestPath);

}  // namespace mosavel
