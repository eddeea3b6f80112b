/*
 * Maps a request on the program's origin to an entry of the built-in table. requestKey normalizes
 * the path, answerAssetRequest walks its fallbacks, and answerWith adds the content type and the
 * policy flag. No asset bytes are read here.
 */
#include "core/asset_serving.hpp"

#include "core/host_settings.hpp"

namespace mosavel {
namespace {

// The policy flag follows the found asset's own path, so "/docs" answered by "/docs.html" still
// carries it.
AssetAnswer answerWith(const Asset* asset) {
  if (asset == nullptr) return {nullptr, {}, false};
  return {asset, contentTypeFor(asset->path), asset->path.ends_with(".html")};
}

}  // namespace

bool isOnProgramOrigin(std::string_view uri) {
  if (!uri.starts_with(programOrigin)) return false;
  std::string_view rest = uri.substr(programOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string requestKey(std::string_view requestPath) {
  // For "//docs/?x#y" the cut leaves "//docs/" and the key becomes "/docs/"; "", "///" and "?q"
  // all give the page key.
  std::string_view path = requestPath.substr(0, requestPath.find_first_of("?#"));
  std::size_t firstKept = path.find_first_not_of('/');
  if (firstKept == std::string_view::npos) return std::string(pageKey);
  std::string key = "/";
  key += path.substr(firstKept);
  return key;
}

std::string_view contentTypeFor(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".ttf")) return "font/ttf";
  return "application/octet-stream";
}

AssetAnswer answerAssetRequest(const AssetTable& table, std::string_view requestPath) {
  std::string key = requestKey(requestPath);
  if (const Asset* asset = findAsset(table, key)) return answerWith(asset);
  if (const Asset* asset = findAsset(table, key + ".html")) return answerWith(asset);
  // "/docs/" and "/docs" both lead to "/docs/index.html", never to a doubled slash.
  std::string folderPage = key.ends_with("/") ? key + "index.html" : key + "/index.html";
  if (const Asset* asset = findAsset(table, folderPage)) return answerWith(asset);
  return answerWith(findAsset(table, pageKey));
}

}  // namespace mosavel
