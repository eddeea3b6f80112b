// A JSON writer that writes what JSON.stringify writes: numbers in the script language's
// shortest form (non-finite ones as null), strings with its escapes.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/numbers.hpp"

namespace mosavel::tools {

class JsonWriter {
 public:
  std::string text;

  void number(double value) {
    // JSON.stringify writes non-finite numbers as null.
    if (!std::isfinite(value)) {
      text += "null";
    } else {
      text += formatJsNumber(value);
    }
  }

  void integer(long long value) { text += std::to_string(value); }

  void string(std::string_view value) {
    text += '"';
    for (char c : value) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text += '\\';
        text += c;
      } else if (u < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", u);
        text += escape;
      } else {
        text += c;
      }
    }
    text += '"';
  }

  // Before every key, and before every element of an array.
  void comma() {
    if (!first_) text += ',';
    first_ = false;
  }

  void key(const char* name) {
    comma();
    text += '"';
    text += name;
    text += "\":";
  }

  void open(char bracket) {
    text += bracket;
    first_ = true;
  }

  void close(char bracket) {
    text += bracket;
    first_ = false;
  }

  template <typename Range>
  void integers(const char* name, const Range& values) {
    key(name);
    open('[');
    for (const auto value : values) {
      comma();
      integer(static_cast<long long>(value));
    }
    close(']');
  }

  template <typename Range>
  void numbers(const char* name, const Range& values) {
    key(name);
    open('[');
    for (double value : values) {
      comma();
      number(value);
    }
    close(']');
  }

 private:
  bool first_ = true;
};

}  // namespace mosavel::tools
