// mosavel-host-test: the desktop program with the test hooks, for the end-to-end tests.
//   --page-script FILE   run FILE's script in the program's pages (mosavelTest helpers)
//   --answer PATH        the next dialog's answer ("cancel" cancels); repeatable
//   --real-dialogs       show the GTK dialogs instead
//   --broken-icon        build the settings with an undecodable icon
//   --end-web-process    end the web view's process before the page has loaded
//   --close-on-write     close the window as soon as a whole-file write starts
//   --stall-file-jobs    file operations never get past their start (an operation that hangs)
//   --body-limit BYTES   refuse request bodies larger than BYTES
//   --starve STAGE:NAME  every allocation fails in that stage of handling that command or asset
//                        (stages: call, job, dialog, reply, asset)
// Each line on standard input reaches the main window's page script (mosavelTest.told).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "desktop_host.hpp"
#include "test_hooks.hpp"

int main(int argc, char** argv) {
  mosavel::TestHooks hooks;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--page-script" && i + 1 < argc) {
      std::ifstream file(argv[++i], std::ios::binary);
      hooks.pageScript.assign(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
    } else if (arg == "--answer" && i + 1 < argc) {
      hooks.dialogAnswers.emplace_back(argv[++i]);
    } else if (arg == "--real-dialogs") {
      hooks.realDialogs = true;
    } else if (arg == "--broken-icon") {
      hooks.brokenIcon = true;
    } else if (arg == "--end-web-process") {
      hooks.endWebProcess = true;
    } else if (arg == "--close-on-write") {
      hooks.closeOnFileWrite = true;
    } else if (arg == "--stall-file-jobs") {
      hooks.stallFileJobs = true;
    } else if (arg == "--body-limit" && i + 1 < argc) {
      hooks.bodyLimit = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--starve" && i + 1 < argc) {
      std::string_view value = argv[++i];
      std::size_t colon = value.find(':');
      std::optional<mosavel::StarvedStage> stage =
          mosavel::starvedStageNamed(value.substr(0, colon));
      if (colon == std::string_view::npos || !stage) {
        std::fprintf(stderr, "mosavel-host-test: unknown stage in --starve %s\n", argv[i]);
        return 2;
      }
      hooks.starved = mosavel::Starved{*stage, std::string(value.substr(colon + 1))};
    } else {
      std::fprintf(stderr, "mosavel-host-test: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  mosavel::startDesktopHostForTests(hooks);
}
