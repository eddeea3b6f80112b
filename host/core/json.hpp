// The little JSON the channel speaks: request bodies and option headers from the page, and
// the replies' paths and numbers. Strict RFC 8259 text, nesting bounded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mosavel {

struct JsonValue;

// Members in their written order, as two parallel lists (a list of pairs would need the
// value type complete here).
struct JsonObject {
  std::vector<std::string> names;
  std::vector<JsonValue> values;
};

struct JsonValue {
  using Array = std::vector<JsonValue>;
  using Object = JsonObject;

  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value;

  const bool* boolean() const { return std::get_if<bool>(&value); }
  const double* number() const { return std::get_if<double>(&value); }
  const std::string* string() const { return std::get_if<std::string>(&value); }
  const Array* array() const { return std::get_if<Array>(&value); }
  const Object* object() const { return std::get_if<Object>(&value); }
  // The member's value when this is an object holding the key (the first such member).
  const JsonValue* member(std::string_view key) const;
};

inline constexpr std::size_t maxJsonDepth = 32;

// Nothing for text that is not one JSON value (surrounding blanks allowed).
std::optional<JsonValue> parseJson(std::string_view text);

// A JSON string literal: quotes, backslashes and control characters escaped, other bytes
// as they are.
std::string jsonString(std::string_view text);

}  // namespace mosavel
