/*
 * Tests how the program's assets are served: which URIs count as the program's own origin, how a
 * request path is cut down to a table key, and which asset, content type and policy flag
 * answerAssetRequest gives back. Most tests use the built-in table and find its hashed asset names
 * by prefix and suffix through keyOfAsset. The fallback test builds a small table of its own, so
 * that each fallback step shows on its own.
 */
#include "core/asset_serving.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mosavel {
namespace {

// Gives the first asset path with that prefix and suffix, or an empty string when none has them;
// callers assert it is not empty, so a renamed asset fails the test instead of quietly looking up
// "".
std::string keyOfAsset(const AssetTable& table, std::string_view prefix, std::string_view suffix) {
  for (const Asset& asset : table.assets) {
    if (asset.path.starts_with(prefix) && asset.path.ends_with(suffix))
      return std::string(asset.path);
  }
  return "";
}

// Only the bare origin followed by nothing, a path, a query or a fragment counts; a port,
// userinfo, a longer host name or another scheme does not.
TEST(IsOnProgramOrigin, TakesTheOriginAloneOrWithAPathQueryOrFragment) {
  const std::pair<const char*, bool> cases[] = {
      {"mosavel://localhost", true},
      {"mosavel://localhost/", true},
      {"mosavel://localhost/index.html", true},
      {"mosavel://localhost?x=1", true},
      {"mosavel://localhost#top", true},
      {"mosavel://localhost.example/", false},
      {"mosavel://localhost:8080/", false},
      {"mosavel://localhost@example.org/", false},
      {"mosavel://other/", false},
      {"ipc://localhost/read_file", false},
      {"", false},
  };
  for (const auto& [uri, ours] : cases) EXPECT_EQ(isOnProgramOrigin(uri), ours) << uri;
}

// Drops the query and fragment, turns several leading slashes into one, adds a missing slash, and
// turns an empty path or a bare query into "/index.html"; "/index" stays as it is, with no
// extension added.
TEST(RequestKey, KeepsThePathPartWithOneLeadingSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"//", "/index.html"},
      {"index.html", "/index.html"},
      {"//index.html", "/index.html"},
      {"/index", "/index"},
      {"/index.html?x#y", "/index.html"},
      {"/a/b.js#top", "/a/b.js"},
      {"?only=query", "/index.html"},
      {"assets/x.js", "/assets/x.js"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(requestKey(path), key) << path;
}

// Encoded names, dot segments and folders all end up at the page, typed text/html and with
// withPolicy set, since none of them is a key in the table.
TEST(AnswerAssetRequest, GivesThePageWithItsPolicyForEveryUnknownPath) {
  const AssetTable& table = builtInAssetTable();
  for (const char* path :
       {"", "/", "/index", "/index.html", "/index.html?x#y", "/assets/nope.js", "/assets/",
        "/assets", "//index.html", "/%69ndex.html", "/../index.html"}) {
    AssetAnswer answer = answerAssetRequest(table, path);
    ASSERT_NE(answer.asset, nullptr) << path;
    EXPECT_EQ(answer.asset->path, "/index.html") << path;
    EXPECT_EQ(answer.contentType, "text/html") << path;
    EXPECT_TRUE(answer.withPolicy) << path;
  }
}

TEST(AnswerAssetRequest, GivesScriptsStylesheetAndFontsWithTheirTypesAndNoPolicy) {
  const AssetTable& table = builtInAssetTable();
  const std::pair<std::string, std::string_view> cases[] = {
      {keyOfAsset(table, "/assets/index-", ".js"), "text/javascript"},
      {keyOfAsset(table, "/assets/index-", ".css"), "text/css"},
      {keyOfAsset(table, "/assets/pipeline.worker-", ".js"), "text/javascript"},
      {keyOfAsset(table, "/assets/pdfExport-", ".js"), "text/javascript"},
      {keyOfAsset(table, "/assets/vadro-", ".js"), "text/javascript"},
      {keyOfAsset(table, "/assets/AtkinsonHyperlegible-Regular-", ".ttf"), "font/ttf"},
      {keyOfAsset(table, "/assets/AtkinsonHyperlegible-Bold-", ".ttf"), "font/ttf"},
  };
  for (const auto& [key, type] : cases) {
    ASSERT_FALSE(key.empty());
    // Each key is tried as it is, with a query that requestKey drops, and without its leading
    // slash, which requestKey puts back.
    for (std::string path : {key, key + "?v=2", key.substr(1)}) {
      AssetAnswer answer = answerAssetRequest(table, path);
      ASSERT_NE(answer.asset, nullptr) << path;
      EXPECT_EQ(answer.asset->path, key) << path;
      EXPECT_EQ(answer.contentType, type) << path;
      EXPECT_FALSE(answer.withPolicy) << path;
    }
  }
}

// The fallbacks in their order, on a table of their own: the key, the key with ".html", the
// key as a folder, the page.
TEST(AnswerAssetRequest, TriesTheFallbacksInOrder) {
  // The assets are empty, so only their paths matter to the lookup.
  const std::uint8_t none[] = {0};
  const Asset assets[] = {
      {"/index.html", none, 0}, {"/about.html", none, 0},       {"/docs/index.html", none, 0},
      {"/docs.html", none, 0},  {"/guide/index.html", none, 0}, {"/notes", none, 0},
  };
  const AssetTable table{assets, {}};
  // "/docs" finds "/docs.html" before the folder's "/docs/index.html", because the ".html" step
  // comes first; "/guide" has no "/guide.html", so it reaches the folder step.
  const std::pair<const char*, const char*> cases[] = {
      {"/about", "/about.html"},        {"/docs", "/docs.html"},
      {"/docs/", "/docs/index.html"},   {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"}, {"/notes", "/notes"},
      {"/missing", "/index.html"},      {"", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    AssetAnswer answer = answerAssetRequest(table, path);
    ASSERT_NE(answer.asset, nullptr) << path;
    EXPECT_EQ(answer.asset->path, key) << path;
    // Only the .html answers carry the policy.
    EXPECT_EQ(answer.withPolicy, std::string_view(key).ends_with(".html")) << path;
  }
  // "/notes" has no extension the lookup knows, so it gets the generic byte type.
  EXPECT_EQ(answerAssetRequest(table, "/notes").contentType, "application/octet-stream");
}

// With no "/index.html" to fall back to, an unknown path gets no asset at all.
TEST(AnswerAssetRequest, HasNothingToGiveWithoutThePage) {
  const AssetTable table{{}, {}};
  EXPECT_EQ(answerAssetRequest(table, "/").asset, nullptr);
}

}  // namespace
}  // namespace mosavel
