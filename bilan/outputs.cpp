// The tables of bilan and its summary.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"
#include "plot/plot.hpp"

namespace bilan {

using plot::fixed;

// Turns a computed series into text: two CSV tables and a plain-text summary, on top of small
// formatting helpers that the plots and the report use as well. A value that a year lacks becomes
// an empty field, not a zero, so a row keeps the columns of its header. The tables copy the years
// as they stand, while the summary makes one pass over them to collect lists of years and sums,
// and divides only at the end.
std::string metres(double v) { return fixed(v, 0) + " m"; }

// An absent value gives an empty string, which leaves a CSV field or a table cell blank; a 0 there
// would read as a result.
std::string optional_fixed(const std::optional<double>& v, int decimals) {
  return v ? fixed(*v, decimals) : "";
}

// A field is quoted only when it holds a comma, a quote or a line break, and quotes inside are
// doubled: a "b", c becomes "a ""b"", c".
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string with_units(const std::string& what, const std::string& units) {
  return units.empty() ? what : what + " (" + units + ")";
}

std::string series_csv(const Series& s) {
  const std::string noun = s.kind == Input::Kind::kCells ? "cells" : "points";
  std::string out = "year,method," + noun +
                    ",z_min,z_max,gradient,intercept,balance,se,extrapolated,mean_of_" + noun +
                    ",ela,aar,cumulative,note\n";
  for (const Year& y : s.years) {
    // Two separate tests, because a year can have samples and still no method: it then shows its
    // heights and plain mean, but no gradient or intercept.
    const bool data = y.samples > 0;
    const bool profile = y.method != Method::kNone;
    // The fields follow the order of the header string above, so a new column has to go into both
    // at the same place. The gradient is converted to a value per 100 m; the intercept is written
    // as stored.
    out += std::to_string(y.year) + "," + name_of(y.method) + "," + std::to_string(y.samples) +
           "," + (data ? fixed(y.z_min, 1) : "") + "," + (data ? fixed(y.z_max, 1) : "") + "," +
           (profile ? fixed(per_100(y.profile.gradient), 4) : "") + "," +
           (profile ? fixed(y.profile.intercept, 4) : "") + "," + optional_fixed(y.balance, 3) +
           "," + optional_fixed(y.se, 3) + "," + optional_fixed(y.extrapolated, 3) + "," +
           (data ? fixed(y.mean_of_samples, 3) : "") + "," +
           (y.ela.kind == Ela::Kind::kOnGlacier ? fixed(y.ela.z, 1) : "") + "," +
           optional_fixed(y.aar, 3) + "," + optional_fixed(y.cumulative, 3) + "," +
           csv_field(y.note) + "\n";
  }
  return out;
}

std::string seasons_csv(const std::vector<SeasonYear>& rows) {
  std::string out = "year,bw,bs,ba,bw_se,bs_se,ba_se,note\n";
  for (const SeasonYear& r : rows) {
    out += std::to_string(r.year) + "," + optional_fixed(r.bw, 3) + "," + optional_fixed(r.bs, 3) +
           "," + optional_fixed(r.ba, 3) + "," + optional_fixed(r.bw_se, 3) + "," +
           optional_fixed(r.bs_se, 3) + "," + optional_fixed(r.ba_se, 3) + "," + csv_field(r.note) +
           "\n";
  }
  return out;
}

// "2 (1985, 1994)", at most twelve years named.
static std::string counted_years(const std::vector<int>& years) {
  std::string out = std::to_string(years.size());
  // The number in front is the full count even when the list is cut: 13 years print as "13 (" with
  // twelve of them and then ", ...)".
  for (std::size_t i = 0; i < years.size() && i < 12; ++i) {
    out += (i == 0 ? " (" : ", ") + std::to_string(years[i]);
  }
  if (!years.empty()) out += years.size() > 12 ? ", ...)" : ")";
  return out;
}

std::string summary(const Series& s, const Labels& labels) {
  std::vector<int> lent, empty, unfit;
  // The maximum starts below any share, so the first year with a profile sets the year too, even
  // when its share is 0.
  double balance = 0, plain = 0, beyond = 0, most_beyond = -1;
  int with = 0, plain_years = 0, most_beyond_year = 0;
  for (const Year& y : s.years) {
    if (y.method == Method::kMeanGradient) lent.push_back(y.year);
    if (y.method == Method::kNone) (y.samples > 0 ? unfit : empty).push_back(y.year);
    if (y.balance) {
      ++with;
      balance += *y.balance;
    }
    if (y.method == Method::kProfile) {
      // Read without a check: a year with the method kProfile must carry its extrapolated share.
      beyond += *y.extrapolated;
      if (*y.extrapolated > most_beyond) {
        most_beyond = *y.extrapolated;
        most_beyond_year = y.year;
      }
    }
    if (y.samples > 0) {
      plain += y.mean_of_samples;
      ++plain_years;
    }
  }
  const std::string unit = labels.units.empty() ? "" : " " + labels.units;
  std::string out = "bilan: " + labels.source + ", " + std::to_string(s.years.size()) + " years";
  if (!s.years.empty()) {
    out += " " + std::to_string(s.years.front().year) + "-" + std::to_string(s.years.back().year);
  }
  out += ", hypsometry: " + labels.hypsometry + "\n";
  out +=
      "  years with a profile: " + std::to_string(s.profile_years) +
      "; from the mean gradient: " + counted_years(lent) +
      "; without data: " + counted_years(empty) +
      (unfit.empty() ? ""
                     : "; with data but no profile to lend a gradient: " + counted_years(unfit)) +
      "\n";
  // Stops before the divisions by the number of years with a balance, which would be by zero here.
  if (with == 0) return out + "  no year has a profile: no glacier-wide balance\n";
  out += "  mean glacier-wide balance: " + fixed(balance / with, 3) + unit + " a year";
  if (plain_years > 0) {
    out += " (the plain mean of the " +
           std::string(s.kind == Input::Kind::kCells ? "cells" : "points") + ": " +
           fixed(plain / plain_years, 3) + unit + ")";
  }
  // The same sum that gave the mean above, now undivided.
  out += "\n  cumulative balance over " + years_summed(s) + " (" + std::to_string(with) +
         " years): " + fixed(balance, 3) + unit + "\n";
  out += "  mean gradient: " + fixed(per_100(s.mean_gradient), 4) + unit + " per 100 m over the " +
         count_of(s.profile_years, "years") + " with a profile\n";
  // Guards the average below, which divides by the number of profile years. The shares are
  // fractions, so 0.25 prints as 25%.
  if (s.profile_years > 0) {
    out += "  beyond the data's heights (above: " + std::string(name_of(s.rules.above)) +
           ", below: " + name_of(s.rules.below) + "): " + fixed(100 * beyond / s.profile_years, 0) +
           "% of the area on average, at most " + fixed(100 * most_beyond, 0) + "% (" +
           std::to_string(most_beyond_year) + ")\n";
  }
  return out;
}

}  // namespace bilan
