// The profile method: the fit, the profile beyond the data, the glacier-wide balance, its
// standard error, the ELA and the AAR.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"

namespace bilan {
namespace {

// The least-squares gradient of the samples whose heights lie in [lo, hi]; `fallback` when
// they hold fewer than two heights.
double gradient_within(const std::vector<Sample>& samples, double lo, double hi, double fallback) {
  double n = 0, zm = 0, bm = 0;
  for (const Sample& s : samples) {
    // Both ends count, so a sample exactly at the middle height enters the lower and the upper
    // gradient alike: samples at 1000, 1100 and 1200 m give each half two.
    if (s.z < lo || s.z > hi) continue;
    ++n;
    zm += s.z;
    bm += s.value;
  }
  if (n < 2) return fallback;
  zm /= n;
  bm /= n;
  double sxx = 0, sxy = 0;
  for (const Sample& s : samples) {
    if (s.z < lo || s.z > hi) continue;
    sxx += (s.z - zm) * (s.z - zm);
    sxy += (s.z - zm) * (s.value - bm);
  }
  // Two or more samples at one height pass the count above but leave sxx at zero, and the division
  // would fail.
  return sxx > 0 ? sxy / sxx : fallback;
}

// The length of [lo, hi] (lo <= hi) where the profile is positive, on a piece where it runs
// linearly from u at lo to v at hi.
double positive_length(double lo, double hi, double u, double v) {
  if (u > 0 && v > 0) return hi - lo;
  // Zero counts as not positive, so a piece lying at exactly zero adds no length.
  if (!(u > 0) && !(v > 0)) return 0;
  // Just one end is positive here, so v - u cannot be zero. From u = 1 at 1000 to v = -1 at 1200,
  // t is 1100 and the length 100.
  const double t = lo + (0 - u) * (hi - lo) / (v - u);
  return u > 0 ? t - lo : hi - t;
}

// The heights of [z1, z2] where `p` bends, with both ends, in increasing order.
std::vector<double> pieces(const Profile& p, double z1, double z2) {
  std::vector<double> at{z1};
  for (const double k : p.knots()) {
    // The strict bounds keep a knot at z1 or z2 from being entered twice; the order relies on
    // knots() being sorted.
    if (k > z1 && k < z2) at.push_back(k);
  }
  at.push_back(z2);
  return at;
}

}  // namespace

const char* name_of(Beyond rule) {
  switch (rule) {
    case Beyond::kLine:
      return "line";
    case Beyond::kHold:
      return "hold";
    case Beyond::kReduced:
      return "reduced";
    case Beyond::kEdge:
      return "edge";
  }
  return "";
}

bool beyond_from_name(std::string_view name, Beyond* rule) {
  for (const Beyond r : {Beyond::kLine, Beyond::kHold, Beyond::kReduced, Beyond::kEdge}) {
    // Matching through name_of keeps reading and printing on one set of names. An unknown name
    // leaves *rule untouched.
    if (name == name_of(r)) {
      *rule = r;
      return true;
    }
  }
  return false;
}

const char* name_of(Method method) {
  switch (method) {
    case Method::kProfile:
      return "profile";
    case Method::kMeanGradient:
      return "mean gradient";
    case Method::kNone:
      return "";
  }
  return "";
}

double Hypsometry::total_area() const {
  double total = 0;
  for (const Band& b : bands) total += b.area;
  return total;
}

double Hypsometry::share_outside(double z_lo, double z_hi) const {
  double outside = 0;
  for (const Band& b : bands) {
    if (!(b.z_max > b.z_min)) {
      outside += b.z_min < z_lo || b.z_min > z_hi ? b.area : 0;
      continue;
    }
    // Clamping to the band turns a range that misses it into a full share, and a range that covers
    // it into zero. For a band 1000-1200 and data at 1000-1100, below is 0 and above 100: half its
    // area lies outside.
    const double below = std::clamp(z_lo, b.z_min, b.z_max) - b.z_min;
    const double above = b.z_max - std::clamp(z_hi, b.z_min, b.z_max);
    outside += b.area * std::min(1.0, (below + above) / (b.z_max - b.z_min));
  }
  return outside / total_area();
}

Fit fit_linear(const std::vector<Sample>& samples, const Rules& rules, const char* noun) {
  Fit f;
  const int n = static_cast<int>(samples.size());
  f.n = n;
  if (n == 0) {
    f.why_not = std::string("no ") + noun + " with data";
    return f;
  }
  double z_lo = samples.front().z, z_hi = z_lo, z_mean = 0, b_mean = 0;
  for (const Sample& q : samples) {
    z_lo = std::min(z_lo, q.z);
    z_hi = std::max(z_hi, q.z);
    z_mean += q.z;
    b_mean += q.value;
  }
  // The range and the means are stored before the checks that follow, so a fit refused for too few
  // samples or too short a span still carries them.
  f.z_lo = z_lo;
  f.z_hi = z_hi;
  f.z_mean = z_mean / n;
  f.value_mean = b_mean / n;
  if (n < rules.min_cells) {
    f.why_not = count_of(n, noun) + " with data, fewer than " + std::to_string(rules.min_cells);
    return f;
  }
  if (z_hi - z_lo < rules.min_span) {
    f.why_not = "the " + std::string(noun) + " span " + metres(z_hi - z_lo) + ", less than " +
                metres(rules.min_span);
    return f;
  }
  double sxx = 0, sxy = 0;
  for (const Sample& q : samples) {
    sxx += (q.z - f.z_mean) * (q.z - f.z_mean);
    sxy += (q.z - f.z_mean) * (q.value - f.value_mean);
  }
  // Reached with one height when min_span is zero, since a span of 0 is not less than 0.
  if (!(sxx > 0)) {
    f.why_not = "the " + std::string(noun) + " stand at one height";
    return f;
  }
  f.fitted = true;
  f.sxx = sxx;
  f.gradient = sxy / sxx;
  f.intercept = f.value_mean - f.gradient * f.z_mean;
  // Two samples lie on their line exactly and leave no degree of freedom, so residual_variance
  // keeps its default instead of dividing by zero.
  if (n > 2) {
    double ssr = 0;
    for (const Sample& q : samples) {
      const double r = q.value - (f.intercept + f.gradient * q.z);
      ssr += r * r;
    }
    f.residual_variance = ssr / (n - 2);
  }
  const double mid = (z_lo + z_hi) / 2;
  f.upper_gradient = gradient_within(samples, mid, z_hi, f.gradient);
  f.lower_gradient = gradient_within(samples, z_lo, mid, f.gradient);
  return f;
}

Profile profile_of(const Fit& fit, const Rules& rules) {
  Profile p;
  p.intercept = fit.intercept;
  p.gradient = fit.gradient;
  p.z_lo = fit.z_lo;
  p.z_hi = fit.z_hi;
  p.above = rules.above;
  p.below = rules.below;
  p.upper_gradient = fit.upper_gradient;
  p.lower_gradient = fit.lower_gradient;
  p.z_centre = fit.z_mean;
  return p;
}

// kReduced climbs from one height to another with the line's gradient below the line's zero
// and a reduced one above it: the change of b from `from` to `to`.
static double reduced_climb(const Profile& p, double from, double to) {
  // With no rising gradient there is no zero to climb through, so the full gradient holds
  // throughout.
  if (!(p.gradient > 0)) return p.gradient * (to - from);
  if (from > to) return -reduced_climb(p, to, from);
  const double zero = -p.intercept / p.gradient;
  // The climb is split at the line's zero. With b = -12 + 0.01 z, from 1100 to 1300 and a factor
  // of 0.5, below and above are both 100 and the change is 0.01 * (100 + 50) = 1.5.
  const double below = std::max(0.0, std::min(to, zero) - from);
  const double above = std::max(0.0, to - std::max(from, zero));
  return p.gradient * (below + p.reduced_factor * above);
}

// Each rule starts from the line's value at the edge of the data, so the profile has no jump
// there. Within the data the line holds, even above its zero under kReduced.
double Profile::at(double z) const {
  if (z > z_hi) {
    switch (above) {
      case Beyond::kLine:
        return line(z);
      case Beyond::kHold:
        return line(z_hi);
      case Beyond::kReduced:
        return line(z_hi) + reduced_climb(*this, z_hi, z);
      case Beyond::kEdge:
        return line(z_hi) + upper_gradient * (z - z_hi);
    }
  }
  if (z < z_lo) {
    switch (below) {
      case Beyond::kLine:
        return line(z);
      case Beyond::kHold:
        return line(z_lo);
      case Beyond::kReduced:
        return line(z_lo) + reduced_climb(*this, z_lo, z);
      case Beyond::kEdge:
        return line(z_lo) + lower_gradient * (z - z_lo);
    }
  }
  return line(z);
}

std::vector<double> Profile::knots() const {
  std::vector<double> k;
  // An infinite bound means no edge on that side, and as a knot it would spoil the interpolation.
  if (std::isfinite(z_lo)) k.push_back(z_lo);
  if (std::isfinite(z_hi)) k.push_back(z_hi);
  const bool reduced = above == Beyond::kReduced || below == Beyond::kReduced;
  // The zero may fall within the data, where the line does not bend; the extra cut leaves sums
  // over the pieces unchanged.
  if (reduced && gradient > 0) k.push_back(-intercept / gradient);
  std::sort(k.begin(), k.end());
  return k;
}

double Profile::mean_over(double z1, double z2) const {
  if (!(z2 > z1)) return at(z1);
  const std::vector<double> at_z = pieces(*this, z1, z2);
  double sum = 0;
  for (std::size_t i = 0; i + 1 < at_z.size(); ++i) {
    // The trapezoid is exact because the profile is linear between knots; a bend missing from
    // knots() would make the mean wrong.
    sum += (at(at_z[i]) + at(at_z[i + 1])) / 2 * (at_z[i + 1] - at_z[i]);
  }
  return sum / (z2 - z1);
}

double glacier_balance(const Profile& p, const Hypsometry& h) {
  const double total = h.total_area();
  double b = 0;
  for (const Band& band : h.bands) b += band.area / total * p.mean_over(band.z_min, band.z_max);
  return b;
}

Ela equilibrium_line(const Profile& p, const Hypsometry& h) {
  Ela e;
  if (!(p.gradient > 0) || h.bands.empty()) return e;
  const std::vector<double> at_z = pieces(p, h.z_low(), h.z_high());
  // Must come before the search, which finds no crossing on a glacier positive from its foot up
  // and would report the ELA as above it.
  if (p.at(h.z_low()) > 0) {
    e.kind = Ela::Kind::kBelowGlacier;
    e.z = -p.intercept / p.gradient;
    return e;
  }
  for (std::size_t i = 0; i + 1 < at_z.size(); ++i) {
    const double u = p.at(at_z[i]), v = p.at(at_z[i + 1]);
    // Taking u = 0 as the start finds a zero that falls on a knot: the piece ending there has v =
    // 0 and is passed over, and the next gives that height. v > u also keeps the division sound.
    if (u <= 0 && v > 0) {
      e.kind = Ela::Kind::kOnGlacier;
      e.z = at_z[i] + (0 - u) * (at_z[i + 1] - at_z[i]) / (v - u);
      return e;
    }
  }
  e.kind = Ela::Kind::kAboveGlacier;
  // This is the zero of the fitted line, not of the rule beyond the data. Under kHold it can lie
  // within the glacier's heights while the held profile stays negative.
  e.z = -p.intercept / p.gradient;
  return e;
}

double accumulation_area_ratio(const Profile& p, const Hypsometry& h) {
  const double total = h.total_area();
  double positive = 0;
  for (const Band& b : h.bands) {
    double share = 0;
    // A band of no height counts whole or not at all; its share cannot be a length over a height
    // of zero.
    if (!(b.z_max > b.z_min)) {
      share = p.at(b.z_min) > 0 ? 1 : 0;
    } else {
      const std::vector<double> at_z = pieces(p, b.z_min, b.z_max);
      for (std::size_t i = 0; i + 1 < at_z.size(); ++i) {
        share += positive_length(at_z[i], at_z[i + 1], p.at(at_z[i]), p.at(at_z[i + 1]));
      }
      share /= b.z_max - b.z_min;
    }
    positive += b.area / total * share;
  }
  return positive;
}

double standard_error(const Profile& p, const Spread& s, const Hypsometry& h, int only) {
  if (!std::isfinite(s.centre_variance) || !std::isfinite(s.gradient_variance)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // A negative `only` takes the whole glacier; otherwise it must be a valid index into the bands.
  auto mean = [&](const Profile& q) {
    if (only < 0) return glacier_balance(q, h);
    const Band& b = h.bands[static_cast<std::size_t>(only)];
    return q.mean_over(b.z_min, b.z_max);
  };
  // The value at z_centre moved with the gradient kept, and the gradient turned about
  // z_centre; B is linear in both but where kReduced bends, so central differences suffice.
  constexpr double kDc = 1e-3, kDg = 1e-6;
  Profile up = p, down = p;
  up.intercept += kDc;
  down.intercept -= kDc;
  const double d_centre = (mean(up) - mean(down)) / (2 * kDc);
  up = p;
  down = p;
  up.gradient += kDg;
  // The intercept offsets the turn so that the line keeps its value at z_centre. The edge
  // gradients stay as fitted, so kEdge carries no error of its own slopes.
  up.intercept -= kDg * p.z_centre;
  down.gradient -= kDg;
  down.intercept += kDg * p.z_centre;
  const double d_gradient = (mean(up) - mean(down)) / (2 * kDg);
  // The squares add without a covariance term because, in least squares, the mean value and the
  // gradient about the mean height are uncorrelated; z_centre must therefore be that mean height.
  return std::sqrt(d_centre * d_centre * s.centre_variance +
                   d_gradient * d_gradient * s.gradient_variance);
}

}  // namespace bilan
