// The profile method on fixtures worked out by hand: the fit, the rules beyond the data, the
// standard error, the series with its fall-back and gaps, and the seasons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"

namespace bilan {
namespace {

// Two bands: 1000-1200 m of area 3 and 1200-1400 m of area 1.
Hypsometry two_bands() {
  Hypsometry h;
  h.bands = {{1000, 1200, 3}, {1200, 1400, 1}};
  return h;
}

std::vector<Sample> samples(std::initializer_list<std::pair<double, double>> zb) {
  std::vector<Sample> out;
  for (auto [z, b] : zb) out.push_back({z, b});
  return out;
}

// Profiles worked out by hand over the two bands (centres 1100 and 1300), the line carried
// on at every height.
TEST(Method, ProfileBalanceElaAndAarByHand) {
  struct Row {
    const char* name;
    std::vector<Sample> points;
    double intercept, gradient, balance, aar;
    Ela::Kind ela;
    double ela_z;
  } rows[] = {
      // b = -12 + 0.01 z: -1 at 1100, +1 at 1300; zero at 1200, the bands' shared edge.
      {"a linear profile", samples({{1000, -2}, {1100, -1}, {1200, 0}, {1300, 1}}), -12, 0.01,
       (3 * -1.0 + 1 * 1.0) / 4, 1.0 / 4, Ela::Kind::kOnGlacier, 1200},
      // b = -9 + 0.01 z: positive over the whole glacier; the zero at 900 m lies below it.
      {"every cell above the ELA", samples({{1000, 1}, {1100, 2}, {1200, 3}}), -9, 0.01,
       (3 * 2.0 + 1 * 4.0) / 4, 1, Ela::Kind::kBelowGlacier, 900},
      // b = 11 - 0.01 z: no ELA for a negative gradient; b > 0 on the lower half of band 1.
      {"a negative gradient", samples({{1000, 1}, {1100, 0}, {1200, -1}}), 11, -0.01,
       (3 * 0.0 + 1 * -2.0) / 4, 1.5 / 4, Ela::Kind::kNone, 0},
      // b = -25 + 0.01 z: negative everywhere; the zero at 2500 m lies above the glacier.
      {"every cell below the ELA", samples({{1000, -15}, {1300, -12}, {1400, -11}}), -25, 0.01,
       (3 * -14.0 + 1 * -12.0) / 4, 0, Ela::Kind::kAboveGlacier, 2500},
  };
  const Hypsometry h = two_bands();
  Rules line;
  line.above = line.below = Beyond::kLine;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Fit f = fit_linear(r.points, line);
    ASSERT_TRUE(f.fitted) << f.why_not;
    EXPECT_NEAR(f.intercept, r.intercept, 1e-9);
    EXPECT_NEAR(f.gradient, r.gradient, 1e-12);
    const Profile p = profile_of(f, line);
    EXPECT_NEAR(glacier_balance(p, h), r.balance, 1e-9);
    EXPECT_NEAR(accumulation_area_ratio(p, h), r.aar, 1e-9);
    const Ela e = equilibrium_line(p, h);
    EXPECT_EQ(e.kind, r.ela);
    if (r.ela != Ela::Kind::kNone) {
      EXPECT_NEAR(e.z, r.ela_z, 1e-6);
    }
  }
}

TEST(Method, YearsWithoutAProfileSayWhy) {
  struct Row {
    std::vector<Sample> points;
    int min_cells;
    double min_span;
    const char* noun;
    const char* why;
  } rows[] = {
      {samples({{1000, 1}, {1500, 2}}), 3, 100, "cells", "2 cells with data, fewer than 3"},
      {samples({{1000, 1}}), 3, 100, "points", "1 point with data, fewer than 3"},
      {samples({{1000, 1}, {1050, 2}, {1090, 0}}), 3, 100, "cells",
       "the cells span 90 m, less than 100 m"},
      {{}, 3, 100, "cells", "no cells with data"},
      {samples({{1000, 1}, {1000, 2}}), 2, 0, "cells", "the cells stand at one height"},
      {samples({{1000, 1}, {1050, 2}, {1090, 0}}), 3, 50, "cells", nullptr},
  };
  for (const Row& r : rows) {
    Rules rules;
    rules.min_cells = r.min_cells;
    rules.min_span = r.min_span;
    const Fit f = fit_linear(r.points, rules, r.noun);
    EXPECT_EQ(f.fitted, r.why == nullptr);
    if (r.why != nullptr) {
      EXPECT_EQ(f.why_not, r.why);
    }
  }
}

// A band of no height (the footprint of a cell) counts whole by its height.
TEST(Method, FootprintBandsCountByTheirHeight) {
  Hypsometry h;
  h.bands = {{1000, 1000, 4}, {1250, 1250, 4}, {1500, 1500, 2}};
  Profile p;
  p.intercept = -12;
  p.gradient = 0.01;
  EXPECT_NEAR(glacier_balance(p, h), (4 * -2.0 + 4 * 0.5 + 2 * 3.0) / 10, 1e-12);
  EXPECT_NEAR(accumulation_area_ratio(p, h), 0.6, 1e-12);
}

// The line b = -12 + 0.01 z fitted to data at 1000-1100 m (b from -2 to -1), its zero at
// 1200 m; the edge gradients 0.02 above and 0.005 below.
Profile data_at_1000_to_1100(Beyond above, Beyond below) {
  Profile p;
  p.intercept = -12;
  p.gradient = 0.01;
  p.z_lo = 1000;
  p.z_hi = 1100;
  p.above = above;
  p.below = below;
  p.upper_gradient = 0.02;
  p.lower_gradient = 0.005;
  p.z_centre = 1050;
  return p;
}

TEST(Method, TheRulesBeyondTheDataByHand) {
  struct Row {
    Beyond rule;
    double at_1300;         // 200 m above the data, 100 m above the line's zero
    double at_900;          // 100 m below the data
    double band_1100_1300;  // the mean over 1100-1300 m
  } rows[] = {
      // the line: 1 and -3; the band's mean is the line at its centre, 0.
      {Beyond::kLine, 1, -3, 0},
      // held at -1 above and -2 below.
      {Beyond::kHold, -1, -2, -1},
      // up to the zero at 1200 with the gradient (+1), then half of it (+0.5); below the
      // data the full gradient, the data lying below the ELA.  The band: -0.5 over its lower
      // half, +0.25 over its upper half.
      {Beyond::kReduced, 0.5, -3, -0.125},
      // 0.02 above: -1 + 4; 0.005 below: -2 - 0.5; the band rises linearly from -1 to 3.
      {Beyond::kEdge, 3, -2.5, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(name_of(r.rule));
    const Profile p = data_at_1000_to_1100(r.rule, r.rule);
    EXPECT_NEAR(p.at(1050), -1.5, 1e-12);  // within the data, the line
    EXPECT_NEAR(p.at(1300), r.at_1300, 1e-12);
    EXPECT_NEAR(p.at(900), r.at_900, 1e-12);
    EXPECT_NEAR(p.mean_over(1100, 1300), r.band_1100_1300, 1e-12);
  }
}

TEST(Method, BalanceElaAndAarFollowTheRuleAbove) {
  const Hypsometry h = two_bands();
  struct Row {
    Beyond rule;
    double balance, aar;
    Ela::Kind ela;
  } rows[] = {
      // band 1: -1 (the line's mean); band 2: +1.
      {Beyond::kLine, (3 * -1.0 + 1 * 1.0) / 4, 0.25, Ela::Kind::kOnGlacier},
      // band 1: -1.5 over 1000-1100 and -1 above: -1.25; band 2: -1.
      {Beyond::kHold, (3 * -1.25 + 1 * -1.0) / 4, 0, Ela::Kind::kAboveGlacier},
      // band 1: -1; band 2: from 0 to +1 at half the gradient, +0.5.
      {Beyond::kReduced, (3 * -1.0 + 1 * 0.5) / 4, 0.25, Ela::Kind::kOnGlacier},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(name_of(r.rule));
    const Profile p = data_at_1000_to_1100(r.rule, Beyond::kLine);
    EXPECT_NEAR(glacier_balance(p, h), r.balance, 1e-12);
    EXPECT_NEAR(accumulation_area_ratio(p, h), r.aar, 1e-12);
    const Ela e = equilibrium_line(p, h);
    EXPECT_EQ(e.kind, r.ela);
    if (r.ela == Ela::Kind::kOnGlacier) {
      EXPECT_NEAR(e.z, 1200, 1e-9);
    }
  }
  // Half the area lies beyond data at 1000-1100 m: 300 of band 1's 600 and band 2's 200.
  EXPECT_NEAR(h.share_outside(1000, 1100), (3 * 0.5 + 1) / 4, 1e-12);
  EXPECT_NEAR(h.share_outside(900, 1500), 0, 1e-12);
}

// b = -13.15 + 0.011 z through (1000, -2), (1100, -1.5), (1200, 0.5), (1300, 1): z̄ 1150,
// Sxx 50000, the residuals ±0.15 and ±0.45, s² = 0.45 / 2.  Over one band 1100-1300 m the
// balance is the line at 1200, and its variance s² (1/4 + 50² / Sxx) = 0.0675.
TEST(Method, TheStandardErrorOfTheBalanceByHand) {
  const Fit f = fit_linear(samples({{1000, -2}, {1100, -1.5}, {1200, 0.5}, {1300, 1}}), Rules{});
  ASSERT_TRUE(f.fitted);
  EXPECT_NEAR(f.gradient, 0.011, 1e-12);
  EXPECT_NEAR(f.residual_variance, 0.225, 1e-12);
  Hypsometry h;
  h.bands = {{1100, 1300, 1}};
  const Profile p = profile_of(f, Rules{});
  const Spread s{f.residual_variance / f.n, f.residual_variance / f.sxx};
  EXPECT_NEAR(glacier_balance(p, h), 0.05, 1e-12);
  EXPECT_NEAR(standard_error(p, s, h), std::sqrt(0.0675), 1e-9);
  // Band by band: at 1150 the error is that of the mean alone, s / 2.
  h.bands = {{1100, 1200, 1}, {1200, 1300, 1}};
  EXPECT_NEAR(standard_error(p, s, h, 0), std::sqrt(0.225 * (0.25 + 0.0)), 1e-9);
  EXPECT_NEAR(standard_error(p, s, h, 1), std::sqrt(0.225 * (0.25 + 100.0 * 100 / 50000)), 1e-9);
  // Without a spread there is no error.
  EXPECT_TRUE(std::isnan(standard_error(p, Spread{}, h)));
}

// Five years over one band 1000-1200 m of area 1:
//   2001: b = -12 + 0.010 z exactly (B = -1 at 1100);
//   2002: b = -16 + 0.015 z exactly (B = +0.5);
//   2003: one cell, 0.2 at 1150: the mean gradient 0.0125 through it, B = 0.2 - 0.0125·50;
//   2004: no data;
//   2005: two cells with mean 0.05 at 1100: B = 0.05.
Input five_years() {
  Input in;
  in.years = {2001, 2002, 2003, 2004, 2005};
  in.samples = {samples({{1000, -2}, {1100, -1}, {1200, 0}}),
                samples({{1000, -1}, {1100, 0.5}, {1200, 2}}),
                samples({{1150, 0.2}}),
                {},
                samples({{1000, -1.2}, {1200, 1.3}})};
  return in;
}

TEST(Series, AYearWithoutAProfileTakesTheMeanGradientAndAYearWithoutDataBreaks) {
  Hypsometry h;
  h.bands = {{1000, 1200, 1}};
  const Series s = series(five_years(), h, Rules{});
  ASSERT_EQ(s.years.size(), 5u);
  EXPECT_EQ(s.profile_years, 2);
  EXPECT_NEAR(s.mean_gradient, 0.0125, 1e-12);
  const Method methods[] = {Method::kProfile, Method::kProfile, Method::kMeanGradient,
                            Method::kNone, Method::kMeanGradient};
  const double balances[] = {-1, 0.5, 0.2 - 0.0125 * 50, NAN, 0.05};
  const double cumulative[] = {-1, -0.5, -0.5 - 0.425, NAN, -0.925 + 0.05};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(s.years[i].year);
    EXPECT_EQ(s.years[i].method, methods[i]);
    EXPECT_EQ(s.years[i].balance.has_value(), !std::isnan(balances[i]));
    EXPECT_EQ(s.years[i].cumulative.has_value(), !std::isnan(cumulative[i]));
    if (!std::isnan(balances[i])) {
      EXPECT_NEAR(*s.years[i].balance, balances[i], 1e-12);
      EXPECT_NEAR(*s.years[i].cumulative, cumulative[i], 1e-12);
    }
  }
  // The error of 2003: its cell's scatter about the lines of the others (none), and the
  // spread of their gradients (0.010 and 0.015: variance 1.25e-5) over the 50 m from its
  // cell to the band's centre.
  EXPECT_NEAR(*s.years[2].se, 50 * std::sqrt(1.25e-5), 1e-9);
  EXPECT_EQ(s.years[2].note,
            "no profile of its own (1 cell with data, fewer than 3): the mean gradient of the 2 "
            "years with one, 1.2500 per 100 m, through its 1 cell");
  EXPECT_EQ(s.years[3].note, "no data");
  EXPECT_FALSE(s.years[3].aar.has_value());
  EXPECT_EQ(s.years[3].ela.kind, Ela::Kind::kNone);
  // A single cell covers no height: all of the area lies beyond it.
  EXPECT_NEAR(*s.years[2].extrapolated, 1, 1e-12);
  EXPECT_NEAR(*s.years[0].extrapolated, 0, 1e-12);
  EXPECT_EQ(years_summed(s), "2001-2003, 2005");
}

TEST(Series, WithoutAnyProfileNoYearGetsABalance) {
  Input in;
  in.years = {2001, 2002};
  in.samples = {samples({{1000, 1}}), samples({{1000, 1}, {1010, 2}, {1020, 3}})};
  Hypsometry h;
  h.bands = {{1000, 1200, 1}};
  const Series s = series(in, h, Rules{});
  EXPECT_EQ(s.profile_years, 0);
  for (const Year& y : s.years) EXPECT_FALSE(y.balance.has_value()) << y.year;
  EXPECT_EQ(s.years[0].note,
            "no profile: 1 cell with data, fewer than 3, and no year has one to lend");
  EXPECT_EQ(years_summed(s), "");
}

Series with_balances(std::vector<std::pair<int, double>> yb) {
  Series s;
  for (auto [year, b] : yb) {
    Year y;
    y.year = year;
    if (!std::isnan(b)) {
      y.balance = b;
      y.se = 0.1;
    }
    s.years.push_back(y);
  }
  return s;
}

TEST(Seasons, AnnualAgainstWinterPlusSummer) {
  const Series winter = with_balances({{2001, 2.0}, {2002, 1.5}, {2003, NAN}});
  const Series summer = with_balances({{2001, -2.5}, {2002, -2.0}, {2003, -1.0}});
  const Series annual = with_balances({{2001, -0.5}, {2002, -0.48}, {2003, -1.1}, {2004, 0.3}});
  const std::vector<SeasonYear> rows = seasons(&winter, &summer, &annual);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].note, "");  // -0.5 = 2.0 - 2.5
  EXPECT_EQ(rows[1].note, "annual -0.480 and winter + summer -0.500 differ by 0.020");
  EXPECT_EQ(rows[2].note, "");  // no winter balance: nothing to compare
  EXPECT_FALSE(rows[2].bw.has_value());
  EXPECT_FALSE(rows[3].bs.has_value());
  EXPECT_EQ(*rows[3].ba, 0.3);
  EXPECT_EQ(seasons_csv(rows),
            "year,bw,bs,ba,bw_se,bs_se,ba_se,note\n"
            "2001,2.000,-2.500,-0.500,0.100,0.100,0.100,\n"
            "2002,1.500,-2.000,-0.480,0.100,0.100,0.100,annual -0.480 and winter + summer "
            "-0.500 differ by 0.020\n"
            "2003,,-1.000,-1.100,,0.100,0.100,\n"
            "2004,,,0.300,,,0.100,\n");
}

}  // namespace
}  // namespace bilan
