// mosavel-asset-table page PAGE_DIR OUT.cpp      the page's asset table
// mosavel-asset-table icons OUT.cpp SIZE=PNG…    the window icon images
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "page_assets.hpp"

int main(int argc, char** argv) {
  using namespace mosavel;
  // args skips the program name, so args[0] is the mode word.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "page") {
      writeIfChanged(std::string(args[2]), assetTableSource(readPageAssets(std::string(args[1]))));
      return 0;
    }
    // Each argument after OUT.cpp is split at its first '='. For example, "32=icon32.png" gives
    // size 32 and the bytes of icon32.png. std::stoi throws on a non-numeric size, and the catch
    // below turns that into exit code 1.
    if (args.size() >= 3 && args[0] == "icons") {
      std::vector<IconFile> icons;
      for (std::size_t i = 2; i < args.size(); ++i) {
        std::size_t equals = args[i].find('=');
        if (equals == std::string_view::npos) throw std::runtime_error("expected SIZE=PNG");
        icons.push_back({std::stoi(std::string(args[i].substr(0, equals))),
                         readWholeFile(std::string(args[i].substr(equals + 1)))});
      }
      writeIfChanged(std::string(args[1]), iconTableSource(icons));
      return 0;
    }
    // A wrong mode or argument count falls through to here and exits with 2, which sets it apart
    // from the 1 of a failed run.
    std::fprintf(stderr,
                 "usage: mosavel-asset-table page PAGE_DIR OUT.cpp\n"
                 "       mosavel-asset-table icons OUT.cpp SIZE=PNG...\n");
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mosavel-asset-table: %s\n", error.what());
    return 1;
  }
}
