// The pipeline's one error type: every check raises it with a fixed English message,
// and the C interface turns it into the worker's error message.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace mosavel {

// A range error rejects a bad argument or size; a plain error is an internal
// consistency failure.
enum class ErrorKind { range, plain };

class PipelineError : public std::exception {
 public:
  PipelineError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  ErrorKind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  ErrorKind kind_;
  std::string message_;
};

[[noreturn]] inline void throwRangeError(std::string message) {
  throw PipelineError(ErrorKind::range, std::move(message));
}

[[noreturn]] inline void throwPlainError(std::string message) {
  throw PipelineError(ErrorKind::plain, std::move(message));
}

}  // namespace mosavel
