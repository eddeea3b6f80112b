// The six stage names, announced in this order, and the callback that reports them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mosavel {

enum class PipelineStage : std::uint8_t { smooth, palette, zones, simplify, labels, contours };

inline constexpr std::array<std::string_view, 6> pipelineStageNames = {
    "smooth", "palette", "zones", "simplify", "labels", "contours"};

inline std::string_view stageName(PipelineStage stage) {
  return pipelineStageNames[static_cast<std::size_t>(stage)];
}

// A plain function pointer with a context: no allocation, nothing virtual. An empty
// reporter announces nothing.
class StageReporter {
 public:
  using Sink = void (*)(void* context, PipelineStage stage);

  StageReporter() = default;
  StageReporter(Sink sink, void* context) : sink_(sink), context_(context) {}

  // Reports to `callable(stage)`, which must outlive the reporter.
  template <typename Callable>
  static StageReporter to(Callable& callable) {
    return StageReporter(
        [](void* context, PipelineStage stage) { (*static_cast<Callable*>(context))(stage); },
        &callable);
  }

  void operator()(PipelineStage stage) const {
    if (sink_ != nullptr) sink_(context_, stage);
  }

 private:
  Sink sink_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace mosavel
