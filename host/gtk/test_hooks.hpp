// The test build's hooks (mosavel-host-test only; the shipped program has none of this): a
// script run in the program's pages that reports through a message handler and hears the
// lines the test writes to the program's input, scripted dialog answers, a report line for
// every channel reply and refusal, a page on another origin, a broken icon to fail the
// settings with, and a request whose handling runs out of memory.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/channel_request.hpp"
#include "desktop_host.hpp"

namespace mosavel {

// The steps of a request's handling that the hooks can starve: reading the request into its
// call, the file job on its thread, the dialog's answer, the reply's finishing, an asset.
enum class StarvedStage { call, job, dialog, reply, asset };

struct Starved {
  StarvedStage stage;
  std::string name;  // the command, or the asset's path
};

struct TestHooks {
  std::string pageScript;
  std::deque<std::string> dialogAnswers;  // a path, or "cancel"
  bool realDialogs = false;
  bool brokenIcon = false;
  bool endWebProcess = false;      // end the web view's process before the page has loaded
  bool closeOnFileWrite = false;   // close the window as a whole-file write is about to start
  bool stallFileJobs = false;      // file jobs wait for good on their worker thread
  std::size_t bodyLimit = 0;       // a smaller bound on request bodies; 0 keeps the program's
  std::optional<Starved> starved;  // every allocation of that stage of that request fails
};

// The stage's name on the command line ("call", "job", …).
std::optional<StarvedStage> starvedStageNamed(std::string_view name);

// While it lives, every allocation on this thread fails (std::bad_alloc) when the hooks starve
// that stage of that command or asset; elsewhere it does nothing.
class StarvedScope {
 public:
  StarvedScope(const DesktopHost& host, StarvedStage stage, std::string_view name);
  StarvedScope(const StarvedScope&) = delete;
  StarvedScope& operator=(const StarvedScope&) = delete;
  ~StarvedScope();

 private:
  bool before_;
};

// One line on stdout: "mosavel-test <kind> <json>".
void reportTestEvent(std::string_view kind, std::string_view json);

bool usesRealDialogs(const TestHooks& hooks);
void fileJobStarted(DesktopHost& host, const HostCall& call);
// On the job's worker thread, before the operation runs.
void fileJobRunning(const DesktopHost& host);
std::optional<std::string> scriptedDialogAnswer(TestHooks& hooks, const HostCall& call);
// The folder a dialog, scripted or real, is given to start in.
void reportDialogStart(const HostCall& call, std::string_view folder);
void reportChannelReply(std::string_view command, const ChannelReply& reply);
void reportRefusal(std::string_view kind, std::string_view detail);
bool isTestUri(std::string_view uri);
void installTestHooks(DesktopHost& host);
std::span<const IconImage> testIconImages(const TestHooks& hooks);

}  // namespace mosavel
