// The series in the column layout of the world glacier database's mass-balance table and of
// its per-band table.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"
#include "plot/plot.hpp"

namespace bilan {
namespace {

using plot::fixed;

// The three seasons of a row, in the order of the table's columns.
struct Three {
  // Null where the season has no balance that year. The pointers lead into the caller's Series,
  // which must outlive this struct with their years unchanged.
  const Year* winter = nullptr;
  const Year* summer = nullptr;
  const Year* annual = nullptr;
};

// The map sorts the years ascending, which gives both tables their row order. Any of the three
// series may be null.
std::map<int, Three> by_year(const Series* winter, const Series* summer, const Series* annual) {
  std::map<int, Three> out;
  auto take = [&](const Series* s, const Year* Three::*slot) {
    if (s == nullptr) return;
    for (const Year& y : s->years) {
      // `out[...]` creates the row on first use, so a year gets one as soon as one season has a
      // balance, and a year with none gets no row.
      if (y.balance) out[y.year].*slot = &y;
    }
  };
  take(winter, &Three::winter);
  take(summer, &Three::summer);
  take(annual, &Three::annual);
  return out;
}

// `v` rounded to a whole number, halves away from zero.
std::string whole(double v) { return fixed(std::round(v) + 0.0, 0); }

// A missing or non-finite value becomes an empty cell. With a factor of 1000, -1.234 gives
// "-1234", and -0.0003 gives "0", not "-0".
std::string mm(const std::optional<double>& v, double to_mm) {
  return v && std::isfinite(*v) ? whole(*v * to_mm) : "";
}

std::string leading(const ExportInfo& info, int year) {
  return csv_field(info.name) + "," + csv_field(info.id) + "," + std::to_string(year);
}

// "WINTER_BALANCE,WINTER_BALANCE_UNC,..." of one row: each season's value and error from
// `value` and `error`, empty where the season has none.
template <typename Value, typename Error>
std::string balances(const Three& t, double to_mm, Value value, Error error) {
  std::string out;
  // This order must match the header's columns. A missing season still takes its two cells: winter
  // alone, 500 with error 100, gives ",500,100,,,,".
  for (const Year* y : {t.winter, t.summer, t.annual}) {
    out += "," + (y ? mm(value(*y), to_mm) : "") + "," + (y ? mm(error(*y), to_mm) : "");
  }
  return out;
}

std::string remarks(const Three& t) {
  std::string out;
  const char* names[] = {"winter", "summer", "annual"};
  const Year* years[] = {t.winter, t.summer, t.annual};
  for (int i = 0; i < 3; ++i) {
    if (years[i] == nullptr || years[i]->method != Method::kMeanGradient) continue;
    out += std::string(out.empty() ? "" : "; ") + names[i] + " from the glacier's mean gradient";
  }
  return out;
}

}  // namespace

// One row for each year in which at least one season has a balance.
std::string mass_balance_table(const ExportInfo& info, const Series* winter, const Series* summer,
                               const Series* annual) {
  std::string out =
      "NAME,ID,YEAR,BEGIN_PERIOD,END_WINTER,END_PERIOD,AREA,WINTER_BALANCE,WINTER_BALANCE_UNC,"
      "SUMMER_BALANCE,SUMMER_BALANCE_UNC,ANNUAL_BALANCE,ANNUAL_BALANCE_UNC,ELA,AAR,REMARKS\n";
  std::map<int, std::string> notes;
  for (const SeasonYear& s : seasons(winter, summer, annual)) notes[s.year] = s.note;
  for (const auto& [year, t] : by_year(winter, summer, annual)) {
    // A year without dates still gets its row, from a default Dates.
    const auto d = info.dates.find(year);
    const Dates dates = d == info.dates.end() ? Dates{} : d->second;
    std::string remark = remarks(t);
    if (!notes[year].empty()) remark += (remark.empty() ? "" : "; ") + notes[year];
    const Year* a = t.annual;
    // An area that is not positive stays empty, as does an ELA that is not on the glacier. The AAR
    // goes from fraction to percent: 0.456 is written as 46.
    out += leading(info, year) + "," + dates.begin + "," + dates.end_winter + "," + dates.end +
           "," + (info.area_km2 > 0 ? fixed(info.area_km2, 3) : "") +
           balances(
               t, info.to_mm, [](const Year& y) { return y.balance; },
               [](const Year& y) { return y.se; }) +
           "," + (a && a->ela.kind == Ela::Kind::kOnGlacier ? whole(a->ela.z) : "") + "," +
           (a && a->aar ? whole(100 * *a->aar) : "") + "," + csv_field(remark) + "\n";
  }
  return out;
}

// One row per band for each year of by_year, with the same bounds and area every year.
std::string band_table(const ExportInfo& info, const Hypsometry& h, const Series* winter,
                       const Series* summer, const Series* annual) {
  std::string out =
      "NAME,ID,YEAR,LOWER_BOUND,UPPER_BOUND,AREA,WINTER_BALANCE,WINTER_BALANCE_UNC,"
      "SUMMER_BALANCE,SUMMER_BALANCE_UNC,ANNUAL_BALANCE,ANNUAL_BALANCE_UNC\n";
  // An area in another unit is left out, not converted.
  const bool km2 = h.area_unit == "km2";
  for (const auto& [year, t] : by_year(winter, summer, annual)) {
    for (std::size_t i = 0; i < h.bands.size(); ++i) {
      const Band& band = h.bands[i];
      // The band's balance is the mean of the year's profile between its bounds, not the
      // glacier-wide `y.balance`.
      auto value = [&](const Year& y) -> std::optional<double> {
        return y.profile.mean_over(band.z_min, band.z_max);
      };
      auto error = [&](const Year& y) -> std::optional<double> {
        return standard_error(y.profile, y.spread, h, static_cast<int>(i));
      };
      // No comma follows the area, because `balances` starts with its own.
      out += leading(info, year) + "," + whole(band.z_min) + "," + whole(band.z_max) + "," +
             (km2 ? fixed(band.area, 3) : "") + balances(t, info.to_mm, value, error) + "\n";
    }
  }
  return out;
}

}  // namespace bilan
