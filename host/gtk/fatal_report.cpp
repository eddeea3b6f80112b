/*
 * Builds the whole report as one string and writes it with a single fwrite, then flushes stderr
 * before abort() ends the process.
 */
#include "fatal_report.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mosavel {

void fatalReport(std::string_view thread, std::string_view message, std::source_location where) {
  std::string report = "thread '" + std::string(thread) + "' failed at " + where.file_name() + ":" +
                       std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
                       std::string(message) + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace mosavel
