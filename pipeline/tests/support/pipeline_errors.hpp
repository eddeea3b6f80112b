// What a call throws, as one comparable text: the message of a range error, "plain: " and the
// message of any other pipeline error, and "" when the call returns.
#pragma once

#include <string>

#include "core/errors.hpp"

namespace mosavel::testing {

std::string rangeErrorOf(auto&& call) {
  try {
    call();
  } catch (const PipelineError& error) {
    return error.kind() == ErrorKind::range ? error.message() : "plain: " + error.message();
  }
  return "";
}

}  // namespace mosavel::testing
