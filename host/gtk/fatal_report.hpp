// The host's only output: at a start-up failure, a report on the standard error stream (a
// first line naming the thread and the source position, then the message), then the process
// ends at once by abort(): no unwinding, no clean-up, no exit code of our choosing.
#pragma once

#include <source_location>
#include <string_view>

namespace mosavel {

inline constexpr std::string_view applicationFailure =
    "error while running the Mosavel application";
inline constexpr std::string_view setupFailure = "Failed to setup app";

[[noreturn]] void fatalReport(std::string_view thread, std::string_view message,
                              std::source_location where = std::source_location::current());

}  // namespace mosavel
