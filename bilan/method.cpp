// The profile method: the fit, the glacier-wide balance, the ELA and the AAR of each year.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"

namespace bilan {
namespace {

std::string metres(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f m", v);
  return buf;
}

}  // namespace

double Hypsometry::total_area() const {
  double total = 0;
  for (const Band& b : bands) total += b.area;
  return total;
}

Profile fit_linear(const std::vector<CellMean>& means, const FitRules& rules) {
  Profile p;
  const int n = static_cast<int>(means.size());
  if (n == 0) {
    p.why_not = "no cell with data";
    return p;
  }
  if (n < rules.min_cells) {
    p.why_not = std::to_string(n) + (n == 1 ? " cell" : " cells") + " with data, fewer than " +
                std::to_string(rules.min_cells);
    return p;
  }
  double z_lo = means.front().z, z_hi = z_lo, z_mean = 0, b_mean = 0;
  for (const CellMean& q : means) {
    z_lo = std::min(z_lo, q.z);
    z_hi = std::max(z_hi, q.z);
    z_mean += q.z;
    b_mean += q.value;
  }
  z_mean /= n;
  b_mean /= n;
  if (z_hi - z_lo < rules.min_span) {
    p.why_not = "the cells span " + metres(z_hi - z_lo) + ", less than " + metres(rules.min_span);
    return p;
  }
  double sxx = 0, sxy = 0;
  for (const CellMean& q : means) {
    sxx += (q.z - z_mean) * (q.z - z_mean);
    sxy += (q.z - z_mean) * (q.value - b_mean);
  }
  if (!(sxx > 0)) {
    p.why_not = "the cells stand at one height";
    return p;
  }
  p.fitted = true;
  p.gradient = sxy / sxx;
  p.intercept = b_mean - p.gradient * z_mean;
  return p;
}

double glacier_balance(const Profile& p, const Hypsometry& h) {
  double weighted = 0, area = 0;
  for (const Band& b : h.bands) {
    weighted += b.area * p.at(b.centre());
    area += b.area;
  }
  return weighted / area;
}

Ela equilibrium_line(const Profile& p, const Hypsometry& h) {
  Ela e;
  if (!p.fitted || !(p.gradient > 0) || h.bands.empty()) return e;
  const double z = -p.intercept / p.gradient;
  if (z < h.z_low()) {
    e.kind = Ela::Kind::kBelowGlacier;
  } else if (z > h.z_high()) {
    e.kind = Ela::Kind::kAboveGlacier;
  } else {
    e.kind = Ela::Kind::kOnGlacier;
  }
  e.z = z;
  return e;
}

double accumulation_area_ratio(const Profile& p, const Hypsometry& h) {
  double positive = 0, area = 0;
  for (const Band& b : h.bands) {
    area += b.area;
    double share = 0;
    if (!(b.z_max > b.z_min) || p.gradient == 0) {
      share = p.at(b.centre()) > 0 ? 1 : 0;
    } else {
      // b(z) > 0 above the zero when the gradient is positive, below it when negative.
      const double zero = -p.intercept / p.gradient;
      const double above = (b.z_max - zero) / (b.z_max - b.z_min);
      share = std::clamp(p.gradient > 0 ? above : 1 - above, 0.0, 1.0);
    }
    positive += share * b.area;
  }
  return positive / area;
}

std::vector<Year> series(const run::Result& result, const Hypsometry& h, const FitRules& rules) {
  std::vector<Year> out;
  double cumulative = 0;
  bool any_balance = false;
  for (std::size_t k = 0; k < result.years.size(); ++k) {
    Year y;
    y.year = result.years[k];
    std::vector<CellMean> means;
    double sum = 0;
    for (const run::Cell& cell : result.cells) {
      if (!run::has_value(cell, static_cast<int>(k)) || std::isnan(cell.z)) continue;
      const double v = cell.values[k];
      means.push_back({cell.z, v});
      sum += v;
      if (y.cells == 0 || cell.z < y.z_min) y.z_min = cell.z;
      if (y.cells == 0 || cell.z > y.z_max) y.z_max = cell.z;
      ++y.cells;
    }
    if (y.cells > 0) y.mean_of_cells = sum / y.cells;
    y.profile = fit_linear(means, rules);
    std::vector<std::string> notes;
    if (!y.profile.fitted) {
      notes.push_back("no profile: " + y.profile.why_not);
    } else {
      y.balance = glacier_balance(y.profile, h);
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
      cumulative += *y.balance;
      any_balance = true;
      y.cumulative = cumulative;
    }
    if (!any_balance) y.cumulative.reset();
    for (std::size_t i = 0; i < notes.size(); ++i) y.note += (i ? "; " : "") + notes[i];
    out.push_back(y);
  }
  return out;
}

}  // namespace bilan
