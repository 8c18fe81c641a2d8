// internal: what bilan's files share, private to bilan/: the reading of its tables (tool's
// CSV helpers) and the writing of its outputs (fields, numbers, ranges).
#ifndef FILE8B_BILAN_INTERNAL_HPP_
#define FILE8B_BILAN_INTERNAL_HPP_

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/tool.hpp"

namespace bilan {

// The reading of bilan's tables: lines, fields and numbers.
namespace text = tool::csv;

}  // namespace bilan

namespace bilan {

// "1250 m": a height or a span in whole metres.
std::string metres(double v);

// "1 cell", "2 cells": `n` and the plural noun, made singular for one.
using tool::count_of;

// `v` with `decimals` decimals, or empty when there is none.
std::string optional_fixed(const std::optional<double>& v, int decimals);

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& s);

// "WHAT (UNITS)", or WHAT when there are none.
std::string with_units(const std::string& what, const std::string& units);

// The gradient per 100 m of z.
inline double per_100(double gradient) { return gradient * 100; }

// The range of the finite values added to it.
struct Range {
  double lo = 0, hi = 0;
  bool any = false;
  void add(double v) {
    if (!std::isfinite(v)) return;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  }
};

}  // namespace bilan

#endif  // FILE8B_BILAN_INTERNAL_HPP_
