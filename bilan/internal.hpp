// internal: what bilan's files share, private to bilan/: the reading of its tables (lines,
// fields, numbers) and the writing of its outputs (fields, numbers, ranges).
#ifndef FILE8B_BILAN_INTERNAL_HPP_
#define FILE8B_BILAN_INTERNAL_HPP_

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/tool.hpp"

namespace bilan::text {

// `s` without the blanks, tabs, CRs and LFs around it.
using tool::trim;

// The fields of `line` between the separators `sep`, each trimmed; a field in double quotes
// may hold the separator, and a doubled quote in it stands for one.
std::vector<std::string> split(std::string_view line, char sep);

// Reads a whole field as a number; false when it is none, or when it is not finite.
bool number(std::string_view text, double* v);

// Why a field is not a number: "cannot read WHAT from TEXT", or "WHAT TEXT is not a finite
// number" for an infinity or a NaN.
std::string not_a_number(const std::string& what, std::string_view text);

// The lines of the file `path`, without a byte-order mark and line ends (LF or CR LF).
bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* error);

// "PATH:N: " for the line at `index` (from 0).
std::string at_line(const std::string& path, std::size_t index);

// Reads the lines of the CSV table `path` (a `what`, for the message when it is empty) and
// finds the columns `names` in its header line: their indexes in `at`.
bool read_table(const std::string& path, const char* what, const std::vector<const char*>& names,
                std::vector<std::string>* lines, std::vector<std::size_t>* at, std::string* error);

}  // namespace bilan::text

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
