#include "core/asset_serving.hpp"

namespace mosavel {
namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

AssetAnswer answerWith(const Asset* asset) {
  if (asset == nullptr) return {nullptr, {}, false};
  return {asset, contentTypeFor(asset->path), endsWith(asset->path, ".html")};
}

}  // namespace

std::string requestKey(std::string_view requestPath) {
  std::string_view path = requestPath.substr(0, requestPath.find_first_of("?#"));
  std::size_t firstKept = path.find_first_not_of('/');
  if (firstKept == std::string_view::npos) return std::string(pageKey);
  std::string key = "/";
  key += path.substr(firstKept);
  return key;
}

std::string_view contentTypeFor(std::string_view key) {
  if (endsWith(key, ".html")) return "text/html";
  if (endsWith(key, ".js")) return "text/javascript";
  if (endsWith(key, ".css")) return "text/css";
  if (endsWith(key, ".ttf")) return "font/ttf";
  return "application/octet-stream";
}

AssetAnswer answerAssetRequest(const AssetTable& table, std::string_view requestPath) {
  std::string key = requestKey(requestPath);
  if (const Asset* asset = findAsset(table, key)) return answerWith(asset);
  if (const Asset* asset = findAsset(table, key + ".html")) return answerWith(asset);
  std::string folderPage = endsWith(key, "/") ? key + "index.html" : key + "/index.html";
  if (const Asset* asset = findAsset(table, folderPage)) return answerWith(asset);
  return answerWith(findAsset(table, pageKey));
}

}  // namespace mosavel
