#include "driver/detail_levels.hpp"

#include <string>

#include "core/errors.hpp"
#include "core/numbers.hpp"

namespace mosavel {

const DetailLevel& getDetailLevel(double level, std::string_view asText) {
  for (const DetailLevel& row : detailLevels) {
    if (row.level == level) return row;
  }
  std::string text = asText.empty() ? formatJsNumber(level) : std::string(asText);
  throwRangeError("Unknown detail level: " + text);
}

}  // namespace mosavel
