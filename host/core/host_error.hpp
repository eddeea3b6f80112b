// The host's one error type: a fixed English message for every check that fails while the
// settings are built, the assets are read or a channel request is decoded.
#pragma once

#include <stdexcept>

namespace mosavel {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace mosavel
