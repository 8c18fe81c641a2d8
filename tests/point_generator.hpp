// point_generator: seeded random runs of file8b for the comparison tests: a grid, a year
// table and a point data file whose records fall on, around and between the cells' edges,
// with the spellings, separators, split records, remarks, blank lines, bad records and
// truncated last records the reader must take as the reference does.
#ifndef FILE8B_TESTS_POINT_GENERATOR_HPP_
#define FILE8B_TESTS_POINT_GENERATOR_HPP_

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testutil/random.hpp"

namespace point_generator {

// The seeded generator with the draws the generated runs take.
class Rng : public testutil::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // in [0, 1)
  double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
  bool chance(double p) { return unit() < p; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }
};

inline std::string exact(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// How big the generated runs get.
struct Sizes {
  int columns, rows, records;
};

// One generated run: the parameters file and the point data file.
struct Fixture {
  std::string input1, points;
};

class Generator {
 public:
  Generator(std::uint64_t seed, Sizes sizes) : r_(seed), sizes_(sizes) {}

  Fixture make() {
    Fixture f;
    pas_ = r_.pick<double>({0.1, 0.3, 1.0 / 3, 7, 250, 0.7, 2.5, 1, 0.05});
    if (r_.chance(0.15)) pas_ = std::round(r_.between(0.01, 60) * 1000) / 1000;
    xorig_ = origin();
    yorig_ = origin();
    const int columns = r_.below(sizes_.columns + 1), rows = r_.below(sizes_.rows + 1);
    const double xetend = extent(columns), yetend = extent(rows);
    // Now and then a run whose year table wraps past the largest 4-byte integer.
    first_ = r_.chance(0.03) ? 2147483647 - r_.below(3) : 1900 + r_.below(120);
    nannee_ = r_.chance(0.1) ? 60 + r_.below(41) : 1 + r_.below(8);
    if (r_.chance(0.03)) nannee_ = 0;
    lay_out(xetend, yetend);

    const char* remark = r_.chance(0.5) ? "   remark 1 2 3" : "";
    f.input1 = exact(r_.pick<double>({1, 2, -1})) + " " + exact(r_.pick<double>({0, 0.01})) + " " +
               exact(r_.pick<double>({0, 1e-4})) + " " + exact(r_.pick<double>({1, 3})) + remark +
               "\n" + exact(xorig_) + "," + exact(yorig_) + remark + "\n" + exact(pas_) + " " +
               exact(xetend) + "\n" + exact(yetend) + remark + "\n" + "'points.dat'" + remark +
               "\n" + std::to_string(first_) + "\n" + std::to_string(nannee_) + remark + "\n";
    f.points = points();
    return f;
  }

 private:
  // Origins often make the first row's running sums differ from the later rows'.
  double origin() {
    if (r_.chance(0.25)) return 0;
    double v = 0;
    for (int tries = 0; tries < 20; ++tries) {
      v = r_.chance(0.3) ? std::round(r_.between(3e5, 7e6) * 10) / 10
                         : std::round(r_.between(-100, 100) * 100) / 100;
      if ((v - pas_) + pas_ != v) break;
    }
    return v;
  }

  // An extent giving about `n` centres: exactly n steps (the strict test then hangs on the
  // running sums), between centres, a hair either side, or none at all.
  double extent(int n) {
    switch (r_.below(6)) {
      case 0:
        return n * pas_;
      case 1:
        return (n - 0.5) * pas_;
      case 2:
        return std::nextafter(n * pas_, INFINITY);
      case 3:
        return std::nextafter(n * pas_, -INFINITY);
      case 4:
        return r_.chance(0.5) ? 0 : -pas_;
      default:
        return (n + r_.unit()) * pas_;
    }
  }

  // The centres the sweep visits, formed as running sums as the programs form them, so that
  // points can be put on and around them.
  void lay_out(double xetend, double yetend) {
    xs_.clear();
    ys_.clear();
    double x = xorig_ - pas_, y = yorig_;
    for (int cells = 0; cells <= 4000; ++cells) {
      x += pas_;
      if (!(x - xorig_ < xetend)) {
        y += pas_;
        x = xorig_;
        if (!(y - yorig_ < yetend)) break;
      }
      xs_.push_back(x);
      ys_.push_back(y);
    }
  }

  double special() {
    return r_.pick<double>({NAN, -NAN, INFINITY, -INFINITY, 0.0, -0.0, 1e300, -1e300});
  }

  // A coordinate near centre c: on it, on the half-step boundaries or next to them, inside,
  // or anywhere.
  double near(double c) {
    const double half = pas_ / 2;
    switch (r_.below(10)) {
      case 0:
        return c;
      case 1:
        return c + half;
      case 2:
        return c - half;
      case 3:
        return std::nextafter(c + half, r_.chance(0.5) ? INFINITY : -INFINITY);
      case 4:
        return std::nextafter(c - half, r_.chance(0.5) ? INFINITY : -INFINITY);
      case 5:
        return c + r_.between(-2, 2) * pas_;
      case 6:
        return r_.chance(0.1) ? special() : c + r_.between(-half, half);
      default:
        return c + r_.between(-half, half);
    }
  }

  double around_min_x() {
    const double bound = static_cast<double>(0.01f);
    return r_.pick<double>({0.01, bound, std::nextafter(bound, 0.0), std::nextafter(bound, 1.0),
                            0.0099, 0.0101, 0.0, -0.0});
  }

  // A year of the run, or one just outside it, in wrapping 4-byte arithmetic as the year table
  // forms them.
  int year() {
    std::int64_t offset;
    if (r_.chance(0.85) && nannee_ > 0) {
      offset = r_.below(nannee_);
    } else {
      offset = r_.chance(0.5) ? -1 - r_.below(5) : nannee_ + r_.below(5);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(first_ + offset));
  }

  double z() {
    switch (r_.below(8)) {
      case 0:
        return 10;
      case 1:
        return std::nextafter(10.0, r_.chance(0.5) ? 11.0 : 9.0);
      case 2:
        return r_.chance(0.7) ? r_.between(0, 10) : special();
      default:
        return std::round(r_.between(0, 3000) * 100) / 100;
    }
  }

  double value() {
    if (r_.chance(0.03)) return special();
    if (r_.chance(0.1))
      return r_.pick<double>({0, 0.001, static_cast<double>(0.001f), 0.0005, -0.0009, 1000, -100});
    return std::round(r_.between(-5, 5) * 100) / 100;
  }

  // A number as written in a point data file, in one of the spellings the reader takes.
  std::string text(double v) {
    if (std::isnan(v)) return r_.pick<std::string>({"NaN", "nan", "-NaN"});
    if (std::isinf(v)) {
      return (v < 0 ? "-" : "") + r_.pick<std::string>({"Inf", "inf", "Infinity", "INFINITY"});
    }
    const std::string s = exact(v);
    // Now and then with an exponent, where the text has none.
    return s.find('e') == std::string::npos && r_.chance(0.1) ? s + "E0" : s;
  }

  std::string separator() { return r_.pick<std::string>({" ", "  ", ",", " , ", "\t"}); }

  // The five values of a record, now and then spread over two lines or followed by a remark.
  std::string record(int yr, double x, double y, double z, double v) {
    const std::string fields[5] = {std::to_string(yr), text(x), text(y), text(z), text(v)};
    const int split = r_.chance(0.1) ? 1 + r_.below(4) : 5;
    std::string s;
    for (int i = 0; i < 5; ++i) {
      if (i > 0) s += i == split ? (r_.chance(0.3) ? "\n\n" : "\n") : separator();
      s += fields[i];
    }
    if (r_.chance(0.1)) s += " remark 1990 0.5 0.5 20 9";
    s += r_.chance(0.2) ? "\r\n" : "\n";
    if (r_.chance(0.05)) s += r_.chance(0.5) ? "\n" : "   \n";
    return s;
  }

  std::string points() {
    std::string s;
    const int n = r_.below(sizes_.records + 1);
    const int cells = static_cast<int>(xs_.size());
    for (int i = 0; i < n; ++i) {
      const int c = cells > 0 ? r_.below(cells) : 0;
      const double cx = cells > 0 ? xs_[c] : xorig_, cy = cells > 0 ? ys_[c] : yorig_;
      const double x = r_.chance(0.05) ? around_min_x() : near(cx), y = near(cy);
      const int yr = year();
      const double v = value();
      s += record(yr, x, y, z(), v);
      // A sequence that returns the year's sum to within 0.001 of zero, or just past it.
      if (r_.chance(0.15)) {
        const double back =
            -v + r_.pick<double>({0, 0.0005, -0.0009, 0.001, static_cast<double>(0.001f), 0.002});
        s += record(yr, x, y, z(), back);
        if (r_.chance(0.5)) s += record(yr, x, y, z(), value());
      }
    }
    if (r_.chance(0.04)) {
      // A record that does not read: both runs end with the same failure.
      // It goes behind a line end, or first.
      const std::size_t line_end =
          s.empty() ? std::string::npos : s.find('\n', r_.below(static_cast<int>(s.size())));
      const std::string bad = r_.pick<std::string>({"1990.5 1 1 20 1\n", "1990 1 x 20 1\n"});
      s.insert(line_end == std::string::npos ? 0 : line_end + 1, bad);
    }
    if (r_.chance(0.2)) {
      // A last record that the end of the file cuts short.
      s += std::to_string(year()) + " " + text(xorig_) + " " + text(yorig_);
      if (r_.chance(0.5)) s += "\n";
    }
    return s;
  }

  Rng r_;
  Sizes sizes_;
  double pas_ = 1, xorig_ = 0, yorig_ = 0;
  int first_ = 1990, nannee_ = 3;
  std::vector<double> xs_, ys_;
};

}  // namespace point_generator

#endif  // FILE8B_TESTS_POINT_GENERATOR_HPP_
