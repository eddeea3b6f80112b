#include "page_assets.hpp"

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "core/host_error.hpp"
#include "sha256.hpp"

namespace mosavel {
namespace {

const std::string tag = "[A-Za-z0-9_-]{8}";

// The table's order; the indices below pick the scripts out of it.
const std::regex& assetPattern(std::size_t index) {
  static const std::regex patterns[] = {
      std::regex("index\\.html"),
      std::regex("assets/index-" + tag + "\\.js"),
      std::regex("assets/index-" + tag + "\\.css"),
      std::regex("assets/pipeline\\.worker-" + tag + "\\.js"),
      std::regex("assets/pdfExport-" + tag + "\\.js"),
      std::regex("assets/vadro-" + tag + "\\.js"),
      std::regex("assets/AtkinsonHyperlegible-Regular-" + tag + "\\.ttf"),
      std::regex("assets/AtkinsonHyperlegible-Bold-" + tag + "\\.ttf"),
  };
  return patterns[index];
}
constexpr std::size_t assetCount = 8;
constexpr std::size_t mainScript = 1, workerScript = 3, pdfScript = 4, bridgeScript = 5;
const char* const patternNames[assetCount] = {
    "index.html",
    "assets/index-<tag>.js",
    "assets/index-<tag>.css",
    "assets/pipeline.worker-<tag>.js",
    "assets/pdfExport-<tag>.js",
    "assets/vadro-<tag>.js",
    "assets/AtkinsonHyperlegible-Regular-<tag>.ttf",
    "assets/AtkinsonHyperlegible-Bold-<tag>.ttf",
};

std::string byteArray(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 4 + bytes.size() / 24 * 3);
  std::size_t lineLength = 0;
  for (std::uint8_t byte : bytes) {
    std::string number = std::to_string(byte) + ",";
    if (lineLength + number.size() > 98) {
      text += "\n";
      lineLength = 0;
    }
    text += lineLength == 0 ? "    " : "";
    text += number;
    lineLength += number.size() + (lineLength == 0 ? 4 : 0);
  }
  return text;
}

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw HostError("Cannot read " + path.string() + ".");
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<PageFile> readPageAssets(const std::filesystem::path& pageDir) {
  if (!std::filesystem::is_directory(pageDir)) {
    throw HostError("The page build " + pageDir.string() +
                    " does not exist; build the page first.");
  }
  std::vector<std::string> problems;
  std::vector<std::vector<std::string>> matches(assetCount);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(pageDir)) {
    if (entry.is_directory() && !entry.is_symlink()) continue;
    std::string relative = entry.path().lexically_relative(pageDir).generic_string();
    bool matched = false;
    for (std::size_t i = 0; i < assetCount && entry.is_regular_file() && !entry.is_symlink(); ++i) {
      if (std::regex_match(relative, assetPattern(i))) {
        matches[i].push_back(relative);
        matched = true;
      }
    }
    if (!matched) problems.push_back("unexpected file " + relative);
  }
  for (std::size_t i = 0; i < assetCount; ++i) {
    if (matches[i].size() != 1) {
      problems.push_back(std::to_string(matches[i].size()) + " files match " + patternNames[i]);
    }
  }
  if (!problems.empty()) {
    std::string text = "The page build must be exactly its eight assets: ";
    for (std::size_t i = 0; i < problems.size(); ++i) text += (i > 0 ? "; " : "") + problems[i];
    throw HostError(text + ".");
  }
  std::vector<PageFile> files;
  for (std::size_t i = 0; i < assetCount; ++i) {
    files.push_back({"/" + matches[i].front(), readWholeFile(pageDir / matches[i].front())});
  }
  return files;
}

std::array<std::string, scriptHashCount> pageScriptHashes(std::span<const PageFile> files) {
  if (files.size() != assetCount) throw HostError("The page must be its eight assets.");
  return {scriptHashSource(files[bridgeScript].bytes), scriptHashSource(files[mainScript].bytes),
          scriptHashSource(files[pdfScript].bytes), scriptHashSource(files[workerScript].bytes)};
}

std::vector<std::uint8_t> brotliPack(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = packed.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), bytes.data(), &size, packed.data())) {
    throw HostError("Brotli could not pack the asset.");
  }
  packed.resize(size);
  return packed;
}

std::string assetTableSource(std::span<const PageFile> files) {
  std::array<std::string, scriptHashCount> hashes = pageScriptHashes(files);
  std::ostringstream out;
  out << "// Generated from the page build by mosavel-asset-table. Do not edit.\n"
      << "#include \"core/asset_table.hpp\"\n\nnamespace mosavel {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::vector<std::uint8_t> packed = brotliPack(files[i].bytes);
    out << "// " << files[i].key << "\nconstexpr std::uint8_t asset" << i << "[] = {\n"
        << byteArray(packed) << "\n};\n\n";
  }
  out << "constexpr Asset assets[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {\"" << files[i].key << "\", asset" << i << ", " << files[i].bytes.size() << "},\n";
  }
  out << "};\n\n// Bridge, main, PDF, worker.\nconstexpr std::string_view scriptHashes[] = {\n";
  for (const std::string& hash : hashes) out << "    \"" << hash << "\",\n";
  out << "};\n\n}  // namespace\n\n"
      << "const AssetTable& builtInAssetTable() {\n"
      << "  static constexpr AssetTable table{assets, scriptHashes};\n  return table;\n}\n\n"
      << "}  // namespace mosavel\n";
  return out.str();
}

std::string iconTableSource(std::span<const IconFile> icons) {
  std::ostringstream out;
  out << "// Generated from the icon drawing by mosavel-asset-table. Do not edit.\n"
      << "#include \"core/asset_table.hpp\"\n\nnamespace mosavel {\nnamespace {\n\n";
  for (const IconFile& icon : icons) {
    out << "constexpr std::uint8_t icon" << icon.sizePx << "[] = {\n"
        << byteArray(icon.png) << "\n};\n\n";
  }
  out << "constexpr IconImage icons[] = {\n";
  for (const IconFile& icon : icons)
    out << "    {" << icon.sizePx << ", icon" << icon.sizePx << "},\n";
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const IconImage> builtInIconImages() { return icons; }\n\n"
      << "}  // namespace mosavel\n";
  return out.str();
}

void writeIfChanged(const std::filesystem::path& path, const std::string& text) {
  if (std::filesystem::exists(path)) {
    std::vector<std::uint8_t> old = readWholeFile(path);
    if (std::string(old.begin(), old.end()) == text) return;
  }
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::path temporary = path;
  temporary += ".new";
  {
    std::ofstream stream(temporary, std::ios::binary);
    stream << text;
    if (!stream.flush()) throw HostError("Cannot write " + temporary.string() + ".");
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace mosavel
