/*
 * A recursive-descent reader over a string_view, plus a writer for string literals. parseJson
 * makes one JsonReader, whose document() reads a single value and then requires that only blanks
 * remain. Each read method moves pos_ past what it accepts and returns nothing at its first fault,
 * so a fault at any depth empties the whole result. The nesting depth is passed down as an
 * argument, which bounds the recursion by maxJsonDepth. Strings are decoded to UTF-8 bytes and
 * numbers to finite doubles; jsonString goes the other way.
 */
#include "core/json.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace mosavel {
namespace {

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> document() {
    std::optional<JsonValue> value = readValue(0);
    skipBlanks();
    // Text after the value, as in "1 2", is refused.
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;

  bool atEnd() const { return pos_ >= text_.size(); }
  // Returning '\0' at the end makes every comparison with a real character fail, so callers need
  // no separate end check.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  void skipBlanks() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++pos_;
  }

  bool consume(std::string_view word) {
    // substr clips at the end of the text, so a word longer than what remains simply fails to
    // match.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<JsonValue> readValue(std::size_t depth) {
    // Each object or array adds one level, so recursion never goes deeper than maxJsonDepth plus
    // one calls.
    if (depth > maxJsonDepth) return std::nullopt;
    skipBlanks();
    switch (peek()) {
      case '{':
        return readObject(depth);
      case '[':
        return readArray(depth);
      case '"': {
        std::optional<std::string> text = readString();
        if (!text) return std::nullopt;
        return JsonValue{std::move(*text)};
      }
      case 't':
        return consume("true") ? std::optional(JsonValue{true}) : std::nullopt;
      case 'f':
        return consume("false") ? std::optional(JsonValue{false}) : std::nullopt;
      case 'n':
        return consume("null") ? std::optional(JsonValue{nullptr}) : std::nullopt;
      default:
        // Anything else, including the end of the text, is tried as a number; that fails unless it
        // starts with '-' or a digit.
        return readNumber();
    }
  }

  std::optional<JsonValue> readObject(std::size_t depth) {
    // Steps over the '{' that readValue has already seen.
    ++pos_;
    JsonValue::Object members;
    skipBlanks();
    if (consume("}")) return JsonValue{std::move(members)};
    while (true) {
      skipBlanks();
      if (peek() != '"') return std::nullopt;
      std::optional<std::string> key = readString();
      skipBlanks();
      if (!key || !consume(":")) return std::nullopt;
      std::optional<JsonValue> value = readValue(depth + 1);
      if (!value) return std::nullopt;
      // Duplicate names are all kept in order, and member() finds the first of them.
      members.names.push_back(std::move(*key));
      members.values.push_back(std::move(*value));
      skipBlanks();
      if (consume("}")) return JsonValue{std::move(members)};
      if (!consume(",")) return std::nullopt;
    }
  }

  std::optional<JsonValue> readArray(std::size_t depth) {
    ++pos_;
    JsonValue::Array items;
    skipBlanks();
    if (consume("]")) return JsonValue{std::move(items)};
    while (true) {
      // A trailing comma, as in "[1,]", fails here, because ']' starts no value.
      std::optional<JsonValue> value = readValue(depth + 1);
      if (!value) return std::nullopt;
      items.push_back(std::move(*value));
      skipBlanks();
      if (consume("]")) return JsonValue{std::move(items)};
      if (!consume(",")) return std::nullopt;
    }
  }

  std::optional<unsigned> readHex4() {
    // pos_ is not restored on failure, since every failure ends the parse.
    if (pos_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return value;
  }

  // Example: U+00E9 takes the two-byte branch, giving 0xC0|3 and 0x80|0x29, which is C3 A9.
  static void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A \u escape, joined with its low half when it is a high surrogate; lone halves are
  // refused, since no path can hold them.
  bool readEscapedCode(std::string& out) {
    std::optional<unsigned> code = readHex4();
    if (!code) return false;
    if (*code >= 0xDC00 && *code <= 0xDFFF) return false;
    if (*code >= 0xD800 && *code <= 0xDBFF) {
      if (!consume("\\u")) return false;
      std::optional<unsigned> low = readHex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
    }
    appendUtf8(out, *code);
    return true;
  }

  std::optional<std::string> readString() {
    ++pos_;
    std::string out;
    while (true) {
      if (atEnd()) return std::nullopt;
      char c = text_[pos_++];
      if (c == '"') return out;
      // Raw control characters must be escaped in JSON. Other bytes, including non-ASCII ones, are
      // copied without a UTF-8 check.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (atEnd()) return std::nullopt;
      char escape = text_[pos_++];
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!readEscapedCode(out)) return std::nullopt;
          break;
        default:
          // Any other escape letter, such as \x, refuses the whole string.
          return std::nullopt;
      }
    }
  }

  bool readDigits() {
    std::size_t start = pos_;
    while (!atEnd() && peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  std::optional<JsonValue> readNumber() {
    std::size_t start = pos_;
    consume("-");
    // A leading 0 takes no more digits, so "01" leaves "1" unread and the document is refused. A
    // '+' or a bare ".5" fails in readDigits.
    if (peek() == '0') {
      ++pos_;
    } else if (!readDigits()) {
      return std::nullopt;
    }
    // A '.' must be followed by digits, so "1." is refused.
    if (consume(".") && !readDigits()) return std::nullopt;
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!readDigits()) return std::nullopt;
    }
    // from_chars, not strtod: GTK sets the user's locale, whose decimal point may be a comma.
    double value = 0;
    // from_chars sees exactly the span the grammar accepted. A value beyond double's range, such
    // as 1e400, reports an error and is refused.
    auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (error != std::errc() || end != text_.data() + pos_ || !std::isfinite(value)) {
      return std::nullopt;
    }
    return JsonValue{value};
  }
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view key) const {
  const Object* members = object();
  if (members == nullptr) return nullptr;
  for (std::size_t i = 0; i < members->names.size(); ++i) {
    // This is a linear scan, and it gives null when the value is not an object.
    if (members->names[i] == key) return &members->values[i];
  }
  return nullptr;
}

std::optional<JsonValue> parseJson(std::string_view text) {
  return JsonReader(text).document();
}

std::string jsonString(std::string_view text) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += hexDigits[byte >> 4];
      out += hexDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace mosavel
