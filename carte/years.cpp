// The span of each balance year: from the import's dates of the records, or calendar years.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "tool/tool.hpp"

namespace carte {
namespace {

// The end is exclusive, the day after 31 December, so a common year spans 365 days.
YearSpan calendar_year(std::int32_t year) {
  return {tool::days_since_epoch({year, 1, 1}), tool::days_since_epoch({year, 12, 31}) + 1};
}

// The listed period nearest to `year`, the earlier of two as near.
const tool::Period& nearest(const std::vector<tool::Period>& periods, std::int32_t year) {
  // The list must not be empty; balance_years deals with that case before it calls this.
  const tool::Period* best = &periods.front();
  for (const tool::Period& p : periods) {
    // The difference of two 32-bit years can overflow 32 bits, hence the wider type.
    const auto distance = [&](const tool::Period& q) {
      return q.year > year ? static_cast<std::int64_t>(q.year) - year
                           : static_cast<std::int64_t>(year) - q.year;
    };
    // The strict comparison keeps the first of two equally near periods, which is the earlier one
    // when the list ascends: for 1962, the years 1960 and 1964 are both 2 away and 1960 stays.
    if (distance(p) < distance(*best)) best = &p;
  }
  return *best;
}

// The dates of `p` moved to the balance year `year`; calendar years when they would leave
// the range of a year.
YearSpan moved(const tool::Period& p, std::int32_t year) {
  // Both dates shift by the same number of years, so a period that begins in the autumn before its
  // balance year still does: moving 1963 to 1965 turns a begin in 1962 into one in 1964.
  const std::int64_t by = static_cast<std::int64_t>(year) - p.year;
  const std::int64_t first = p.begin.year + by, last = p.end.year + by;
  if (first < INT_MIN || last > INT_MAX) return calendar_year(year);
  return {tool::days_since_epoch(tool::shifted(p.begin, static_cast<int>(by))),
          tool::days_since_epoch(tool::shifted(p.end, static_cast<int>(by)))};
}

}  // namespace

// On failure `out` keeps the spans built so far, the refused one included, but its note and
// from_periods are not set.
bool balance_years(const std::vector<std::int32_t>& years, const std::vector<tool::Period>& periods,
                   const std::string& periods_path, BalanceYears* out, std::string* error) {
  out->spans.clear();
  if (periods.empty()) {
    for (const std::int32_t year : years) out->spans.push_back(calendar_year(year));
    out->from_periods = false;
    out->note = "calendar years (no " + std::string(tool::kPeriodsFile) + " beside the parameters)";
    return true;
  }
  int unlisted = 0;
  for (const std::int32_t year : years) {
    const tool::Period& p = nearest(periods, year);
    unlisted += p.year != year ? 1 : 0;
    out->spans.push_back(
        p.year == year ? YearSpan{tool::days_since_epoch(p.begin), tool::days_since_epoch(p.end)}
                       : moved(p, year));
    const std::size_t k = out->spans.size() - 1;
    // The sums are twice the middles, which avoids halving. Days 0 to 10 followed by 4 to 6 give
    // 10 and 10, so the second is refused; a repeated year is refused the same way.
    if (k > 0 && out->spans[k].begin + out->spans[k].end <=
                     out->spans[k - 1].begin + out->spans[k - 1].end) {
      *error = periods_path + ": the balance year " + std::to_string(year) +
               " does not come after " + std::to_string(years[k - 1]) +
               " in time: the middle of its dates is not later";
      return false;
    }
  }
  out->from_periods = true;
  out->note = "from " + periods_path +
              ", each from the median begin date to the median end date of its records";
  if (unlisted > 0) {
    out->note += "; " + tool::count_of(unlisted, "year", "years") + " without records there " +
                 (unlisted == 1 ? "takes" : "take") + " the dates of the nearest year with them";
  }
  return true;
}

}  // namespace carte
