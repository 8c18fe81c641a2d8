// The series of a glacier: every year's balance by its own profile or by the mean gradient,
// the cumulative balance, and the seasons side by side.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"
#include "plot/plot.hpp"

namespace bilan {
namespace {

// What the years with a profile of their own lend to the others.
struct Lent {
  // At zero there is nothing to lend, and the other fields keep their zeros without meaning
  // anything.
  int years = 0;
  double gradient = 0;           // their mean gradient
  double gradient_variance = 0;  // the spread of their gradients about it (NaN below 2)
  double residual_variance = 0;  // the mean scatter of their data about their lines
  double z_lo = 0, z_hi = 0;     // the mean of their data's lowest and highest heights
};

// Two passes, since the spread of the gradients needs their mean first. It must run before any
// year is given a lent line.
Lent lent_by(const std::vector<Year>& years) {
  Lent l;
  // Counted apart from the years, as a fit may have no finite residual variance. With 0.04, NaN
  // and 0.08 the mean is 0.12 / 2 = 0.06, not 0.12 / 3.
  int scattered = 0;
  for (const Year& y : years) {
    if (y.method != Method::kProfile) continue;
    ++l.years;
    l.gradient += y.fit.gradient;
    l.z_lo += y.fit.z_lo;
    l.z_hi += y.fit.z_hi;
    if (std::isfinite(y.fit.residual_variance)) {
      l.residual_variance += y.fit.residual_variance;
      ++scattered;
    }
  }
  // Leaves before the divisions by the number of years.
  if (l.years == 0) return l;
  l.gradient /= l.years;
  l.z_lo /= l.years;
  l.z_hi /= l.years;
  // NaN says that the scatter is unknown; a zero would claim data lying exactly on their lines.
  l.residual_variance =
      scattered > 0 ? l.residual_variance / scattered : std::numeric_limits<double>::quiet_NaN();
  double ss = 0;
  for (const Year& y : years) {
    if (y.method == Method::kProfile)
      ss += (y.fit.gradient - l.gradient) * (y.fit.gradient - l.gradient);
  }
  // The sample variance, with n - 1: gradients 0.006 and 0.008 have the mean 0.007 and give
  // 0.000002 / 1. A single year would give 0 / 0, hence the explicit NaN.
  l.gradient_variance = l.years > 1 ? ss / (l.years - 1) : std::numeric_limits<double>::quiet_NaN();
  return l;
}

// The year's line of the mean gradient through the mean of its data, within the heights the
// profiles of the other years were fitted over.
Profile anchored(const Year& y, const Lent& lent, const Rules& rules) {
  Profile p;
  p.gradient = lent.gradient;
  // Chosen so that the line passes through the mean point of the data. Values -2.5 at 1050 m and
  // -0.1 at 1250 m average -1.3 at 1150 m; with a gradient of 0.01 the intercept is -1.3 - 11.5 =
  // -12.8.
  p.intercept = y.fit.value_mean - lent.gradient * y.fit.z_mean;
  p.z_lo = lent.z_lo;
  p.z_hi = lent.z_hi;
  p.above = rules.above;
  p.below = rules.below;
  // A lent line has one slope, so both ends get it too.
  p.upper_gradient = p.lower_gradient = lent.gradient;
  // Must be the same height as in the intercept, as this is where the line is pinned to the data.
  p.z_centre = y.fit.z_mean;
  return p;
}

// The balance, its error, ELA, AAR and notes of a year whose profile is set.
void work_out(Year& y, const Hypsometry& h, std::vector<std::string>& notes) {
  // Needs the profile and the spread to be set already; series() calls it only for years that have
  // a method.
  y.balance = glacier_balance(y.profile, h);
  const double se = standard_error(y.profile, y.spread, h);
  // An error that is not finite leaves `se` unset, so readers see a missing value and not NaN.
  if (std::isfinite(se)) y.se = se;
  // Measured against the year's own data, not the profile's z_lo and z_hi, which for a lent line
  // come from other years.
  y.extrapolated = h.share_outside(y.z_min, y.z_max);
  y.aar = accumulation_area_ratio(y.profile, h);
  y.ela = equilibrium_line(y.profile, h);
  switch (y.ela.kind) {
    case Ela::Kind::kOnGlacier:
      break;
    case Ela::Kind::kAboveGlacier:
      notes.push_back("ELA above the glacier (" + metres(y.ela.z) + ")");
      break;
    case Ela::Kind::kBelowGlacier:
      notes.push_back("ELA below the glacier (" + metres(y.ela.z) + ")");
      break;
    case Ela::Kind::kNone:
      notes.push_back("no ELA: the gradient is not above zero");
      break;
  }
}

}  // namespace

// samples[k] belongs to years[k]. One cell adds a sample to each year in which it has a value,
// always with the same height and place.
Input cells_input(const run::Result& result, const std::string& source) {
  Input in;
  in.kind = Input::Kind::kCells;
  in.source = source;
  in.years.assign(result.years.begin(), result.years.end());
  in.samples.resize(in.years.size());
  bool any = false;
  for (const run::Cell& cell : result.cells) {
    // Without a height a cell cannot enter a fit of balance against height, so it is dropped for
    // all years.
    if (std::isnan(cell.z)) continue;
    bool with_data = false;
    for (std::size_t k = 0; k < in.years.size(); ++k) {
      if (!run::has_value(cell, static_cast<int>(k))) continue;
      in.samples[k].push_back({cell.z, cell.values[k], cell.x, cell.y});
      with_data = true;
    }
    // A cell without a value in any year must not widen the height range.
    if (!with_data) continue;
    // `any` marks the first cell that counts, which sets both bounds, so their starting values
    // never enter the minimum or maximum.
    in.z_lo = any ? std::min(in.z_lo, cell.z) : cell.z;
    in.z_hi = any ? std::max(in.z_hi, cell.z) : cell.z;
    any = true;
  }
  return in;
}

// The first pass fits each year alone, the second fills the gaps and sums up. They cannot be
// merged: a year may borrow from later years, so the mean gradient must be known first.
Series series(const Input& input, const Hypsometry& h, const Rules& rules) {
  Series s;
  s.kind = input.kind;
  s.rules = rules;
  for (std::size_t k = 0; k < input.years.size(); ++k) {
    Year y;
    y.year = input.years[k];
    const std::vector<Sample>& samples = input.samples[k];
    y.samples = static_cast<int>(samples.size());
    y.fit = fit_linear(samples, rules, input.noun());
    // Without samples there are no heights or mean to take from the fit, so these fields stay at
    // their defaults.
    if (y.samples > 0) {
      y.z_min = y.fit.z_lo;
      y.z_max = y.fit.z_hi;
      y.mean_of_samples = y.fit.value_mean;
    }
    if (y.fit.fitted) {
      y.method = Method::kProfile;
      y.profile = profile_of(y.fit, rules);
      // The usual variances of a regression line: that of its value at the mean height, then that
      // of its slope. A residual variance of 0.04 with n = 4 and sxx = 50000 gives 0.01 and
      // 0.0000008.
      y.spread.centre_variance = y.fit.residual_variance / y.fit.n;
      y.spread.gradient_variance = y.fit.residual_variance / y.fit.sxx;
    }
    s.years.push_back(y);
  }
  const Lent lent = lent_by(s.years);
  s.profile_years = lent.years;
  s.mean_gradient = lent.gradient;
  double cumulative = 0;
  bool any_balance = false;
  for (Year& y : s.years) {
    std::vector<std::string> notes;
    if (y.method == Method::kNone && y.samples > 0) {
      if (lent.years > 0) {
        y.method = Method::kMeanGradient;
        y.profile = anchored(y, lent, rules);
        // A year that could not be fitted borrows the scatter of the others, divided by its own
        // number of data.
        y.spread.centre_variance = lent.residual_variance / y.samples;
        y.spread.gradient_variance = lent.gradient_variance;
        notes.push_back("no profile of its own (" + y.fit.why_not + "): the mean gradient of the " +
                        std::to_string(lent.years) + " years with one, " +
                        plot::fixed(lent.gradient * 100, 4) + " per 100 m, through its " +
                        count_of(y.samples, input.noun()));
      } else {
        notes.push_back("no profile: " + y.fit.why_not + ", and no year has one to lend");
      }
    } else if (y.method == Method::kNone) {
      notes.push_back("no data");
    }
    if (y.method != Method::kNone) {
      work_out(y, h, notes);
      // A year without a balance adds nothing and gets no cumulative value, but the sum goes on
      // after it: -0.5, none, -1.3 gives -0.5, none, -1.8.
      cumulative += *y.balance;
      any_balance = true;
    }
    if (any_balance && y.balance) y.cumulative = cumulative;
    for (std::size_t i = 0; i < notes.size(); ++i) y.note += (i ? "; " : "") + notes[i];
  }
  return s;
}

// Joins each unbroken run of years with a balance: 2010 with one, 2011 without, 2012 to 2014 with
// one give "2010, 2012-2014". Without any balance the result is empty.
std::string years_summed(const Series& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.years.size()) {
    if (!s.years[i].balance) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < s.years.size() && s.years[j + 1].balance) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(s.years[i].year);
    if (j > i) out += "-" + std::to_string(s.years[j].year);
    i = j + 1;
  }
  return out;
}

// A null pointer stands for a series that was not given. The map merges the series by year and
// returns the rows in ascending order.
std::vector<SeasonYear> seasons(const Series* winter, const Series* summer, const Series* annual) {
  std::map<int, SeasonYear> rows;
  // The member pointers say which pair of fields a series fills, so one lambda serves all three.
  auto take = [&](const Series* s, std::optional<double> SeasonYear::*b,
                  std::optional<double> SeasonYear::*se) {
    if (s == nullptr) return;
    for (const Year& y : s->years) {
      // Creates the row when the year is first met, so a year found in one series only still gets
      // a row, with the other values unset.
      SeasonYear& row = rows[y.year];
      row.year = y.year;
      row.*b = y.balance;
      row.*se = y.se;
    }
  };
  take(winter, &SeasonYear::bw, &SeasonYear::bw_se);
  take(summer, &SeasonYear::bs, &SeasonYear::bs_se);
  take(annual, &SeasonYear::ba, &SeasonYear::ba_se);
  std::vector<SeasonYear> out;
  for (auto& [year, row] : rows) {
    // The sum can be checked only with all three values. For bw 2.0, bs -2.3 and ba -0.5 the gap
    // is -0.5 - (-0.3) = -0.2, and its size is held against the tolerance. The values themselves
    // are never adjusted.
    if (row.bw && row.bs && row.ba) {
      const double gap = *row.ba - (*row.bw + *row.bs);
      if (std::fabs(gap) > kSeasonTolerance) {
        row.note = "annual " + plot::fixed(*row.ba, 3) + " and winter + summer " +
                   plot::fixed(*row.bw + *row.bs, 3) + " differ by " + plot::fixed(gap, 3);
      }
    }
    out.push_back(row);
  }
  return out;
}

}  // namespace bilan
