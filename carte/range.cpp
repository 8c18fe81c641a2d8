// The colour range of the maps: its default from the values, the --range option, and the
// values beyond it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "recio/recio.hpp"

namespace carte {
namespace {

// The whole text must be one finite number: from_chars skips no leading blanks and takes no plus
// sign, and a parse that stops early, as in "3x", fails. It does accept "inf" and "nan", hence the
// isfinite test.
bool read_number(std::string_view text, double* v) {
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, *v);
  return ec == std::errc() && at == end && std::isfinite(*v);
}

}  // namespace

double scale_limit(const Result& result, double percentile) {
  std::vector<double> magnitudes;
  for (const Cell& cell : result.cells) {
    for (std::size_t k = 0; k < result.years.size(); ++k) {
      if (has_value(cell, static_cast<int>(k))) magnitudes.push_back(std::fabs(cell.values[k]));
    }
  }
  if (magnitudes.empty()) return 1.0;
  // Nearest rank: the smallest magnitude that at least `percentile` per cent of them reach.
  const auto n = magnitudes.size();
  // With 20 magnitudes, 95 per cent gives rank 19 and so index 18. The clamp keeps a percentile of
  // 0 at rank 1, so that subtracting one cannot wrap the unsigned index.
  const double rank = std::ceil(percentile / 100 * static_cast<double>(n));
  const auto i = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(n))) - 1;
  std::nth_element(magnitudes.begin(), magnitudes.begin() + static_cast<std::ptrdiff_t>(i),
                   magnitudes.end());
  const double limit = magnitudes[i];
  // When the chosen magnitude is zero, 1.0 stands in, so that the range keeps LO below HI.
  return limit > 0 ? limit : 1.0;
}

Range default_range(const Result& result) {
  const double limit = scale_limit(result, kRangePercentile);
  return {-limit, limit};
}

bool parse_range(std::string_view text, Range* range, std::string* error) {
  // The first comma splits the text, so "1,2,3" leaves "2,3" for HI, which read_number refuses.
  const auto comma = text.find(',');
  Range r;
  if (comma == std::string_view::npos || !read_number(text.substr(0, comma), &r.lo) ||
      !read_number(text.substr(comma + 1), &r.hi)) {
    *error = "--range " + recio::quote(text) + ": give two numbers LO,HI, e.g. -3,3";
    return false;
  }
  if (!(r.lo < r.hi)) {
    *error = "--range " + recio::quote(text) + ": LO must be below HI";
    return false;
  }
  *range = r;
  return true;
}

// A negative k counts over all years, any other k over that year alone. A value equal to a limit
// lies within the range.
Beyond beyond(const Result& result, int k, const Range& range) {
  Beyond b;
  const int years = static_cast<int>(result.years.size());
  for (const Cell& cell : result.cells) {
    for (int j = k < 0 ? 0 : k; j < (k < 0 ? years : k + 1); ++j) {
      if (!has_value(cell, j)) continue;
      const double v = cell.values[static_cast<std::size_t>(j)];
      b.below += v < range.lo ? 1 : 0;
      b.above += v > range.hi ? 1 : 0;
    }
  }
  return b;
}

}  // namespace carte
