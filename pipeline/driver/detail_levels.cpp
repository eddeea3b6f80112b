/*
 * Finds the detail level's table row by exact equality with the requested number; any other value,
 * NaN included, raises a range error naming it.
 */
#include "driver/detail_levels.hpp"

#include <string>

#include "core/errors.hpp"
#include "core/numbers.hpp"

namespace mosavel {

const DetailLevel& getDetailLevel(double level, std::optional<std::string_view> asText) {
  for (const DetailLevel& row : detailLevels) {
    if (row.level == level) return row;
  }
  std::string text = asText ? std::string(*asText) : formatJsNumber(level);
  throwRangeError("Unknown detail level: " + text);
}

}  // namespace mosavel
