// End-to-end tests of file8b and of the per-cell rescan: each case writes its input files into
// a fresh folder, runs the program there with no arguments and checks its exit status, its
// standard output and error, and the exact bytes of "massbal" and "massbaln".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.hpp"

namespace {

using harness::Folder;
using harness::Outcome;

// The lines of a result file, without their CR LF.
std::vector<std::string> split_lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
    out.push_back(bytes.substr(at, end - at));
  }
  if (at < bytes.size()) out.push_back(bytes.substr(at));
  return out;
}

// Lines as the result files hold them, each ending in CR LF.
std::string lines(std::initializer_list<std::string> texts) {
  std::string s;
  for (const std::string& t : texts) s += t + "\r\n";
  return s;
}

// The six lines of "input1.txt".
struct Input {
  std::string coefs = "1 0 0 1";
  std::string origin = "0 0";
  std::string steps = "1 3 2";
  std::string name = "points.dat";
  std::string first = "1990";
  std::string years = "3";
};

std::string text_of(const Input& in) {
  return in.coefs + "\n" + in.origin + "\n" + in.steps + "\n" + in.name + "\n" + in.first + "\n" +
         in.years + "\n";
}

// A number as a point data file gives it, read back exactly.
std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string record(int year, double x, double y, double z, double value) {
  return std::to_string(year) + " " + num(x) + " " + num(y) + " " + num(z) + " " + num(value) +
         "\n";
}

// Expected lines, formed with the C library's formatting rather than the program's writer.
std::string fixed(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string position(double x, double y, double z) {
  return fixed("%10.2f", x) + "  " + fixed("%10.2f", y) + "  " + fixed("%10.2f", z);
}

// Up to 80 fields a line, each line's fields separated by `gap`.
template <typename Field>
std::string wrapped(int n, const std::string& lead, const std::string& gap, Field field) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    if (k == 0) {
      s += lead;
    } else if (k % 80 == 0) {
      s += "\r\n";
    } else {
      s += gap;
    }
    s += field(k);
  }
  return s + "\r\n";
}

std::string header(int first, int n) {
  return wrapped(n, "", " ", [&](int k) { return fixed("%6.0f", first + k); });
}

std::string values(const std::vector<double>& v) {
  return wrapped(static_cast<int>(v.size()), "", " ",
                 [&](int k) { return fixed("%6.2f", v[static_cast<std::size_t>(k)]); });
}

std::string codes(const std::vector<int>& c) {
  return wrapped(static_cast<int>(c.size()), "  ", "      ",
                 [&](int k) { return std::to_string(c[static_cast<std::size_t>(k)]); });
}

// The fixture runs each case once with file8b and once with the rescan.
class EndToEnd : public ::testing::TestWithParam<const char*> {
 protected:
  Outcome run(const Folder& f) const { return f.run(GetParam()); }

  Outcome run_case(const Folder& f, const Input& in, const std::string& points) const {
    f.write("input1.txt", text_of(in));
    f.write("points.dat", points);
    return run(f);
  }

  std::string prefix() const { return harness::program_name(GetParam()) + ": "; }

  // A run that ended well and said nothing.
  void expect_clean(const Outcome& o) const {
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }

  // A run that ended well, where NaNs may have raised floating-point exceptions: standard
  // error is empty or holds the one note naming them.
  void expect_ok_with_note(const Outcome& o) const {
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.empty() || harness::is_exception_note(o.err, GetParam())) << o.err;
  }

  // A failure: status 2, nothing on standard output, and exactly this line on standard error.
  void expect_failure(const Outcome& o, const std::string& message) const {
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, prefix() + message + "\n");
  }

  // Both result files, where the factor is 1 and they hold the same lines.
  static void expect_both(const Folder& f, const std::string& bytes) {
    EXPECT_EQ(f.read("massbal"), bytes);
    EXPECT_EQ(f.read("massbaln"), bytes);
  }
};

// --- The sweep ------------------------------------------------------------------------------

struct SweepCase {
  const char* name;
  std::string steps;  // pas xetend yetend, the origin being (0, 0)
  double pas;
  int columns, rows;  // candidate cells (i, j) with 0 <= i < columns and -1 <= j < rows - 1
  std::vector<std::pair<int, int>> visited;  // the cells the sweep visits, in sweep order
};

// Every candidate cell gets two records that make it accepted when visited; the years' values
// are its column and row and its mean z tells it apart, so each written cell shows which it is.
TEST_P(EndToEnd, SweepVisitsTheCellsOfEachRowInOrder) {
  const std::vector<std::pair<int, int>> six = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  std::vector<std::pair<int, int>> eleven_by_two;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i <= 10; ++i) eleven_by_two.push_back({i, j});
  }
  const SweepCase cases[] = {
      {"six cells", "1 3 2", 1, 5, 4, six},
      {"extents between centres", "1 2.5 1.5", 1, 5, 4, six},
      {"eleven cells a row with pas 0.1", "0.1 1 0.15", 0.1, 13, 4, eleven_by_two},
      {"yetend 0 gives the first row only", "1 3 0", 1, 5, 4, {{0, 0}, {1, 0}, {2, 0}}},
      {"negative yetend gives the first row only", "1 3 -5", 1, 5, 4, {{0, 0}, {1, 0}, {2, 0}}},
      {"xetend 0 gives later rows one cell", "1 0 3", 1, 3, 5, {{0, 1}, {0, 2}}},
      {"negative xetend gives later rows one cell", "1 -1 2", 1, 3, 4, {{0, 1}}},
      {"no cell at all", "1 0 0", 1, 3, 3, {}},
  };
  const std::string no_cell =
      prefix() +
      "note: no cell was written: the grid of input1.txt has no cell (see xetend and "
      "yetend)\n";
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string points;
    // Written from the last candidate to the first, so that file order is not sweep order.
    for (int j = c.rows - 2; j >= -1; --j) {
      for (int i = c.columns - 1; i >= 0; --i) {
        const double x = (i + 0.2) * c.pas, y = (j + 0.1) * c.pas, z = 20 + i + 20 * (j + 1);
        points += record(1990, x, y, z, i) + record(1991, x, y, z, j);
      }
    }
    Folder f;
    const Outcome o = run_case(f, Input{.steps = c.steps, .years = "2"}, points);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, c.visited.empty() ? no_cell : "");
    std::string expected = header(1990, 2);
    for (auto [i, j] : c.visited) {
      expected += position(i * c.pas, j * c.pas, 20 + i + 20 * (j + 1)) + "\r\n" +
                  values({double(i), double(j)}) + codes({1, 1});
    }
    expect_both(f, expected);
  }
}

// --- Header, values and codes lines ---------------------------------------------------------

// 85 years take two lines for the header, the values and the codes; the codes' second line
// starts in column 1 with the 81st code, as the format resumes at its group.
TEST_P(EndToEnd, EightyFiveYearsWrapToASecondLine) {
  Folder f;
  const std::string points = record(1990, 0.2, 0.1, 20, 1) + record(2074, 0.2, 0.1, 20, 2) +
                             record(2070, 0.2, 0.1, 20, -3);
  expect_clean(run_case(f, Input{.steps = "1 1 0", .years = "85"}, points));

  std::string first_years, more_years, first_values, first_codes = "  1";
  for (int k = 0; k < 80; ++k) {
    first_years += (k ? " " : "") + std::to_string(1990 + k).insert(0, 2, ' ');
    first_values += k ? "   0.00" : "  1.00";
    if (k) first_codes += "      0";
  }
  more_years = "  2070   2071   2072   2073   2074";
  const std::string expected =
      first_years + "\r\n" + more_years + "\r\n" +
      lines({"      0.00        0.00       20.00", first_values,
             " -3.00   0.00   0.00   0.00   2.00", first_codes, "1      0      0      0      1"});
  expect_both(f, expected);
}

// --- The yearly means -----------------------------------------------------------------------

// Each row is one year of one cell, its values in file order; the rows' records are interleaved
// in the file.  A sum within 0.001 of zero (the 4-byte bound, widened) restarts at the next value.
TEST_P(EndToEnd, YearlyMeansRestartNearZero) {
  struct Row {
    const char* name;
    std::vector<double> values;
    const char* mean;
    int code;
  };
  const Row rows[] = {
      {"plain mean", {4, 2}, "  3.00", 1},
      {"sum back to zero restarts", {1, -1, 3}, "  3.00", 1},
      {"zeros restart", {0, 0, 5}, "  5.00", 1},
      {"a sum below the bound restarts", {0.0005, 2}, "  2.00", 1},
      {"a zero sum at the end stays", {2, -2}, "  0.00", 1},
      {"0.001 is below the 4-byte bound", {0.001, 5}, "  5.00", 1},
      {"the bound itself restarts", {0.001000000047497451305389404296875, 5}, "  5.00", 1},
      {"just above the bound adds", {0.0010000000474974515, 5}, "  2.50", 1},
      {"a negative sum near zero restarts", {-0.0009, 7, 1}, "  4.00", 1},
      {"no data", {}, "  0.00", 0},
  };
  const int n = static_cast<int>(std::size(rows));
  std::string points;
  for (std::size_t i = 0; i < 3; ++i) {
    for (int k = 0; k < n; ++k) {
      if (i < rows[k].values.size()) points += record(1990 + k, 0.3, -0.2, 20, rows[k].values[i]);
    }
  }
  Folder f;
  expect_clean(run_case(f, Input{.steps = "1 1 0", .years = std::to_string(n)}, points));
  std::string means;
  std::vector<int> code;
  for (int k = 0; k < n; ++k) {
    means += (k ? " " : "") + std::string(rows[k].mean);
    code.push_back(rows[k].code);
  }
  const std::string massbal = f.read("massbal");
  EXPECT_EQ(massbal,
            header(1990, n) + lines({"      0.00        0.00       20.00", means}) + codes(code));
  // The same, year by year, to name the row that differs.
  const std::vector<std::string> got = split_lines(massbal);
  ASSERT_EQ(got.size(), 4u);
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(got[2].substr(7 * static_cast<std::size_t>(k), 6), rows[k].mean);
  }
}

// A cell is written only with data in two years or more.
TEST_P(EndToEnd, CellsWithDataInOneYearAreNotWritten) {
  const std::string points = record(1990, 0.2, 0, 20, 1) + record(1990, 0.3, 0, 20, 2) +
                             record(1990, 0.4, 0, 20, 3) +  // cell (0, 0): one year
                             record(1990, 1.2, 0, 20, 1) + record(1992, 1.2, 0, 20, 2) +
                             record(1980, 2.2, 0, 20, 1) +  // cell (2, 0): a year outside
                             record(1991, 2.2, 0, 20, 1);
  Folder f;
  expect_clean(run_case(f, Input{.steps = "1 3 0"}, points));
  expect_both(f, header(1990, 3) + lines({"      1.00        0.00       20.00",
                                          "  1.00   0.00   2.00", "  1      0      1"}));
}

// --- Which records a cell takes -------------------------------------------------------------

// Four cells at (0, 0), (1, 0), (0, 1), (1, 1), each made accepted by two records.  Every probe
// record has a year of its own, so a code of 1 in that year shows which cell took it.
TEST_P(EndToEnd, RecordsOnTheEdgesOfCells) {
  struct Probe {
    const char* name;
    double x, y;
    int cell;  // 0 to 3 in sweep order, -1 for none
  };
  const double bound = static_cast<double>(0.01f);
  const Probe probes[] = {
      {"x 0.01 is used", 0.01, 0.2, 0},
      {"x equal to the widened bound is used", bound, 0.2, 0},
      {"x just below the widened bound is dropped", std::nextafter(bound, 0.0), 0.2, -1},
      {"x half a step from two centres is in neither", 0.5, 0.2, -1},
      {"y half a step from two centres is in neither", 0.2, 0.5, -1},
      {"x just below half a step", std::nextafter(0.5, 0.0), 0.2, 0},
      {"x just above half a step", std::nextafter(0.5, 1.0), 0.2, 1},
      {"y just below half a step", 1.2, std::nextafter(0.5, 0.0), 1},
      {"y just above half a step", 1.2, std::nextafter(0.5, 1.0), 3},
      {"exactly at a centre", 1, 1, 3},
      {"half a step beyond the last column", 1.5, 1.2, -1},
      {"half a step below the first row", 0.2, -0.5, -1},
      {"negative x is dropped", -0.2, 1.2, -1},
  };
  const int n = static_cast<int>(std::size(probes));
  std::string points;
  const double centres[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& c : centres) {
    points += record(1990, c[0] + 0.3, c[1] - 0.3, 20, 1) + record(1991, c[0] + 0.3, c[1], 20, 1);
  }
  for (int k = 0; k < n; ++k) points += record(1992 + k, probes[k].x, probes[k].y, 20, 5);
  Folder f;
  expect_clean(run_case(f, Input{.steps = "1 2 2", .years = std::to_string(2 + n)}, points));

  std::string expected = header(1990, 2 + n);
  for (int cell = 0; cell < 4; ++cell) {
    std::vector<double> v = {1, 1};
    std::vector<int> c = {1, 1};
    for (const Probe& p : probes) {
      v.push_back(p.cell == cell ? 5 : 0);
      c.push_back(p.cell == cell ? 1 : 0);
    }
    expected += position(centres[cell][0], centres[cell][1], 20) + "\r\n" + values(v) + codes(c);
  }
  const std::string massbal = f.read("massbal");
  EXPECT_EQ(massbal, expected);
  // The same, probe by probe: the code of the probe's year in each cell's codes line.
  const std::vector<std::string> got = split_lines(massbal);
  ASSERT_EQ(got.size(), 13u);
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(probes[k].name);
    for (int cell = 0; cell < 4; ++cell) {
      const std::string& codes_line = got[static_cast<std::size_t>(3 + 3 * cell)];
      EXPECT_EQ(codes_line.at(static_cast<std::size_t>(2 + 7 * (2 + k))),
                probes[k].cell == cell ? '1' : '0')
          << "cell " << cell;
    }
  }
}

// The first row's centres are running sums from xorig - pas, the later rows' from xorig.  With
// xorig 1.1 and pas 7 they part: the first row's first centre is 1.0999999999999996, so x 4.6
// is half a step or more from every centre of the first row but inside the later rows' first
// cell.
TEST_P(EndToEnd, FirstRowCentresStartOneStepBack) {
  const std::string base = record(1990, 2.1, 1, 20, 1) + record(1991, 2.1, 1, 20, 1) +
                           record(1990, 9.1, 1, 20, 1) + record(1991, 9.1, 1, 20, 1) +
                           record(1990, 2.1, 8, 20, 1) + record(1991, 2.1, 8, 20, 1) +
                           record(1990, 9.1, 8, 20, 1) + record(1991, 9.1, 8, 20, 1);
  Folder f;
  expect_clean(run_case(f, Input{.origin = "1.1 0", .steps = "7 10 10", .years = "4"},
                        base + record(1992, 4.6, 0, 20, 5) + record(1993, 4.6, 7, 20, 5)));
  const std::string unchanged = "  1.00   1.00   0.00   0.00\r\n  1      1      0      0\r\n";
  expect_both(f, header(1990, 4) + "      1.10        0.00       20.00\r\n" + unchanged +
                     "      8.10        0.00       20.00\r\n" + unchanged +
                     "      1.10        7.00       20.00\r\n" +
                     lines({"  1.00   1.00   0.00   5.00", "  1      1      0      1"}) +
                     "      8.10        7.00       20.00\r\n" + unchanged);
}

// With a decimal step the strict half-step test is decided in binary: 0.45 - 0.4 is just below
// 0.05, so a record at 0.45 belongs to the last cell of a row, or of the last row, centred at 0.4.
TEST_P(EndToEnd, DecimalStepsDecideTheHalfStepInBinary) {
  struct Row {
    const char* name;
    std::string steps;
    double x, y;              // the record half a step in decimal from the last centre
    double inner_x, inner_y;  // a record well inside the same cell
    const char* position;
  };
  const Row rows[] = {
      {"along x", "0.1 0.45 0", 0.45, 0, 0.42, 0, "      0.40        0.00       20.00"},
      {"along y", "0.1 0.05 0.45", 0.02, 0.45, 0.02, 0.42, "      0.00        0.40       20.00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Folder f;
    expect_clean(
        run_case(f, Input{.steps = r.steps, .years = "2"},
                 record(1990, r.x, r.y, 20, 1) + record(1991, r.inner_x, r.inner_y, 20, 2)));
    expect_both(f, header(1990, 2) + lines({r.position, "  1.00   2.00", "  1      1"}));
  }
}

// The mean height counts z above 10 only, from records of any year.
TEST_P(EndToEnd, MeanHeightCountsZAboveTen) {
  struct Row {
    const char* name;
    std::string points;
    const char* position;
    const char* values;
  };
  const Row rows[] = {
      {"z of exactly 10 is not counted, 10.5 is",
       record(1990, 0.2, 0, 10, 1) + record(1991, 0.2, 0, 10.5, 2) + record(1991, 0.2, 0, 20, 4),
       "      0.00        0.00       15.25", "  1.00   3.00   0.00"},
      {"a year outside the run counts for z only",
       record(1980, 0.2, 0, 30, 100) + record(1990, 0.2, 0, 20, 1) + record(1993, 0.2, 0, 40, 7) +
           record(1991, 0.2, 0, 10, 2),
       "      0.00        0.00       30.00", "  1.00   2.00   0.00"},
      {"the sum of z is kept in 4 bytes",
       record(1990, 0.2, 0, 1000000.03, 1) + record(1991, 0.2, 0, 1000000.03, 2),
       "      0.00        0.00  1000000.00", "  1.00   2.00   0.00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Folder f;
    expect_clean(run_case(f, Input{.steps = "1 1 0"}, r.points));
    expect_both(f, header(1990, 3) + lines({r.position, r.values, "  1      1      0"}));
  }
}

// A cell without any z above 10 has a NaN mean height, and so a NaN factor.
TEST_P(EndToEnd, NaNMeanHeight) {
  Folder f;
  const Outcome o = run_case(f, Input{.steps = "1 1 0"},
                             record(1990, 0.2, 0, 5, 1.5) + record(1991, 0.2, 0, 10, 2));
  expect_ok_with_note(o);
  const std::string position_line = "      0.00        0.00         NaN";
  ASSERT_EQ(position_line.substr(31, 3), "NaN");  // columns 32 to 34
  EXPECT_EQ(f.read("massbal"),
            header(1990, 3) + lines({position_line, "  1.50   2.00   0.00", "  1      1      0"}));
  EXPECT_EQ(f.read("massbaln"),
            header(1990, 3) + lines({position_line, "   NaN    NaN    NaN", "  1      1      0"}));
}

// NaN and infinite data: a NaN x or y is in no cell, a NaN z is not counted, a NaN sum restarts,
// and an infinite sum that meets its opposite becomes a NaN mean.
TEST_P(EndToEnd, NaNAndInfiniteData) {
  const double inf = INFINITY, nan = NAN;
  const std::string points = record(1990, 0.2, 0, 20, nan) + record(1990, 0.2, 0, 20, 4) +
                             record(1991, nan, 0, 20, 9) + record(1991, 0.2, nan, 20, 9) +
                             record(1991, 0.2, 0, nan, 2) + record(1992, 0.2, 0, 20, inf) +
                             record(1992, 0.2, 0, 20, -inf) + record(1993, inf, 0, 20, 1) +
                             record(1993, 0.2, -inf, 20, 1) + "1990 0.2 0 -Infinity 1\n";
  Folder f;
  const Outcome o = run_case(f, Input{.steps = "1 1 0", .years = "4"}, points);
  expect_ok_with_note(o);
  expect_both(f,
              header(1990, 4) + lines({"      0.00        0.00       20.00",
                                       "  2.50   2.00    NaN   0.00", "  1      1      1      0"}));
}

// massbaln holds the values divided by (coef0 + coef1 m + coef2 m m) / divis, m the mean z.
TEST_P(EndToEnd, NormalisedValues) {
  struct Row {
    const char* name;
    std::string coefs;
    const char* normalised;
  };
  // The cell: mean z 20, yearly means 3, -7 and no data.
  const Row rows[] = {
      {"factor 1", "1 0 0 1", "  3.00  -7.00   0.00"},
      {"constant factor 2", "4 0 0 2", "  1.50  -3.50   0.00"},
      {"linear in z", "-10 1 0 1", "  0.30  -0.70   0.00"},
      {"quadratic in z", "1 0.1 0.01 2", "  0.86  -2.00   0.00"},
      {"a negative factor turns a year without data into -0.00", "-1 0 0 1",
       " -3.00   7.00  -0.00"},
      {"a tiny factor gives asterisks", "0.001 0 0 1", "****** ******   0.00"},
  };
  const std::string points = record(1990, 0.2, 0, 20, 3) + record(1991, 0.2, 0, 20, -7);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Folder f;
    expect_clean(run_case(f, Input{.coefs = r.coefs, .steps = "1 1 0"}, points));
    const std::string position_line = "      0.00        0.00       20.00";
    EXPECT_EQ(f.read("massbal"), header(1990, 3) + lines({position_line, "  3.00  -7.00   0.00",
                                                          "  1      1      0"}));
    EXPECT_EQ(f.read("massbaln"),
              header(1990, 3) + lines({position_line, r.normalised, "  1      1      0"}));
  }
}

// Values that do not fit six columns with two decimals print as asterisks.
TEST_P(EndToEnd, ValuesTooWideForTheirField) {
  const std::pair<double, const char*> rows[] = {
      {1000, "******"},  {-100, "******"},   {999.99, "999.99"}, {-99.99, "-99.99"},
      {0.004, "  0.00"}, {-0.004, " -0.00"}, {0.005, "  0.01"},  {123456, "******"},
  };
  const int n = static_cast<int>(std::size(rows));
  std::string points, expected;
  for (int k = 0; k < n; ++k) {
    points += record(2000 + k, 0.2, 0, 20, rows[k].first);
    expected += (k ? " " : "") + std::string(rows[k].second);
  }
  Folder f;
  expect_clean(
      run_case(f, Input{.steps = "1 1 0", .first = "2000", .years = std::to_string(n)}, points));
  const std::string all_ones = codes(std::vector<int>(static_cast<std::size_t>(n), 1));
  expect_both(f,
              header(2000, n) + lines({"      0.00        0.00       20.00", expected}) + all_ones);
}

// --- Input layouts --------------------------------------------------------------------------

// The point data file: values of a record spread over lines, blank lines, commas, remarks after
// the fifth value, and a last line without a line end.  A last record that the end of the file
// cuts short is not used.
TEST_P(EndToEnd, PointRecordLayouts) {
  struct Row {
    const char* name;
    std::string points;
    const char* note = "";  // the note the run ends with, after the program's name
  };
  const std::string head = "1990 0.2 0 20 1\n";
  const Row rows[] = {
      {"one record a line", head + "1991 0.2 0 20 2\n"},
      {"a record over two lines", head + "1991 0.2\n 0 20\n2\n",
       "note: 1 record took its values from more than one line (first at line 2); releve check "
       "lists them\n"},
      {"blank lines between records", "\n" + head + "\n   \n1991 0.2 0 20 2\n\n"},
      {"commas and tabs", head + "1991,0.2,\t0 , 20,2\n"},
      {"a remark after the fifth value", head + "1991 0.2 0 20 2 measured twice, 1992\n"},
      {"CR LF line ends", "1990 0.2 0 20 1\r\n1991 0.2 0 20 2\r\n"},
      {"no line end on the last line", head + "1991 0.2 0 20 2"},
      {"a last record cut short", head + "1991 0.2 0 20 2\n1992 0.2 0 20"},
      {"a last record cut short after a line end", head + "1991 0.2 0 20 2\n1992 0.2\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Folder f;
    const Outcome o = run_case(f, Input{.steps = "1 1 0"}, r.points);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, *r.note ? prefix() + r.note : "");
    expect_both(f, header(1990, 3) + lines({"      0.00        0.00       20.00",
                                            "  1.00   2.00   0.00", "  1      1      0"}));
  }
}

// "input1.txt": each read takes values over as many lines as it needs and drops the rest of its
// last line.  Every layout here gives the same run.
TEST_P(EndToEnd, ParameterLayouts) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"plain", "1 0 0 1\n0 0\n1 2 0\npoints.dat\n1990\n3\n"},
      {"remarks after the values",
       "1 0 0 1  coef0 coef1 coef2 divis\n0 0 origin 5 5\n1 2 0 pas xetend yetend\n"
       "points.dat the data\n1990 first year\n3 years 1990 to 1992\n"},
      {"values over two lines", "1 0\n0 1\n0\n0\n1 2\n0\npoints.dat\n1990\n3\n"},
      {"commas and blank lines", "1,0,0,1\n\n0,0\n1,2,0,\n\npoints.dat\n1990,\n3\n"},
      {"quoted name", "1 0 0 1\n0 0\n1 2 0\n'points.dat' remark\n1990\n3\n"},
      {"double quotes and exponents", "1e0 0 0D0 1.0\n0 0\n1 2E0 0\n\"points.dat\"\n1990\n3"},
  };
  const std::string points = record(1990, 0.2, 0, 20, 1) + record(1991, 1.2, 0, 20, 2) +
                             record(1992, 1.2, 0, 20, 4) + record(1991, 0.2, 0, 20, 3);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Folder f;
    f.write("input1.txt", r.text);
    f.write("points.dat", points);
    expect_clean(run(f));
    expect_both(
        f, header(1990, 3) + lines({"      0.00        0.00       20.00", "  1.00   3.00   0.00",
                                    "  1      1      0", "      1.00        0.00       20.00",
                                    "  0.00   2.00   4.00", "  0      1      1"}));
  }
}

// The file name is a text of 14: a longer one is cut to its first 14 characters.
TEST_P(EndToEnd, LongFileNameIsCutToFourteen) {
  Folder f;
  f.write("input1.txt", text_of(Input{.steps = "1 1 0", .name = "points_long_name.dat"}));
  f.write("points_long_na", record(1990, 0.2, 0, 20, 1) + record(1991, 0.2, 0, 20, 2));
  f.write("points_long_name.dat", record(1990, 0.2, 0, 20, 5) + record(1991, 0.2, 0, 20, 6));
  expect_clean(run(f));
  expect_both(f, header(1990, 3) + lines({"      0.00        0.00       20.00",
                                          "  1.00   2.00   0.00", "  1      1      0"}));
}

// An empty point data file: the header line of the three years and nothing more.
TEST_P(EndToEnd, EmptyPointFileGivesTheHeadersOnly) {
  Folder f;
  const Outcome o = run_case(f, Input{}, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, prefix() +
                       "note: no cell was written: 0 records read, 0 in the grid and the years, 0 "
                       "cells with data in one year only\n");
  expect_both(f, "  1990   1991   1992\r\n");
}

// A run that writes no cell says what its records were; the files stay as they are.
TEST_P(EndToEnd, EmptyRunsSayWhy) {
  struct Row {
    const char* name;
    Input input;
    const char* note;
  };
  // Cell (0, 0) has data in 1990 only, cell (1, 0) in 1991 only; one record lies outside.
  const std::string points = record(1990, 0.2, 0, 20, 1) + record(1990, 0.3, 0, 20, 2) +
                             record(1991, 1.2, 0, 20, 3) + record(1990, 9.2, 0, 20, 4);
  const Row rows[] = {
      {"one year a cell", Input{.steps = "1 3 0"},
       "4 records read, 3 in the grid and the years, 2 cells with data in one year only"},
      {"a year typo", Input{.steps = "1 3 0", .first = "19900"},
       "4 records read, 0 in the grid and the years, 0 cells with data in one year only"},
      {"an origin in other units", Input{.origin = "1000 0", .steps = "1 3 0"},
       "4 records read, 0 in the grid and the years, 0 cells with data in one year only"},
      {"no year", Input{.steps = "1 3 0", .years = "0"},
       "4 records read, 0 in the grid and the years, 0 cells with data in one year only"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Folder f;
    const Outcome o = run_case(f, r.input, points);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, prefix() + "note: no cell was written: " + r.note + "\n");
  }
}

// Result files of an earlier run are replaced whole, even when they were longer.
TEST_P(EndToEnd, EarlierResultFilesAreReplaced) {
  Folder f;
  const std::string old(5000, 'x');
  f.write("massbal", old);
  f.write("massbaln", old + "\r\n" + old);
  expect_clean(run_case(f, Input{.steps = "1 1 0"},
                        record(1990, 0.2, 0, 20, 1) + record(1991, 0.2, 0, 20, 2)));
  expect_both(f, header(1990, 3) + lines({"      0.00        0.00       20.00",
                                          "  1.00   2.00   0.00", "  1      1      0"}));
}

// --- Failures -------------------------------------------------------------------------------

TEST_P(EndToEnd, FailuresEndWithOneLineAndStatusTwo) {
  struct Row {
    const char* name;
    std::optional<std::string> input;   // "input1.txt", absent when empty
    std::optional<std::string> points;  // "points.dat"
    std::string message;
    bool headers;  // result files hold their header lines; without, they are not written
  };
  const std::string params = text_of(Input{});
  const std::string good = record(1990, 0.2, 0, 20, 1) + record(1991, 0.2, 0, 20, 2);
  const Row rows[] = {
      {"no input1.txt", std::nullopt, good,
       "unit 14 (input1.txt), line 1: end of file where a real was expected while reading coef0, "
       "the first value of line 1's read",
       false},
      {"a short input1.txt", "1 0 0 1\n0 0\n1 3 2\npoints.dat\n1990\n", good,
       "unit 14 (input1.txt), line 6: end of file where an integer was expected while reading "
       "nannee, the number of years",
       false},
      {"a read short of values", "1 0 0 1\n0 0\n1 3\n", good,
       "unit 14 (input1.txt), line 4: end of file where a real was expected while reading yetend, "
       "the third value of line 3's read",
       false},
      {"a word for a real", "1 0 zero 1\n0 0\n1 3 2\npoints.dat\n1990\n3\n", good,
       "unit 14 (input1.txt), line 1: cannot read a real from \"zero\" while reading coef2, the "
       "third value of line 1's read",
       false},
      {"a real for the first year", "1 0 0 1\n0 0\n1 3 2\npoints.dat\n1990.5\n3\n", good,
       "unit 14 (input1.txt), line 5: cannot read an integer from \"1990.5\" while reading the "
       "first year",
       false},
      {"no point data file", params, std::nullopt,
       "unit 11 (points.dat): cannot open: no such file", true},
      {"a long name cut to 14 characters", text_of(Input{.name = "'glaciers/points.dat'"}), good,
       "unit 11 (glaciers/point): cannot open: no such file (the name on line 4 of input1.txt is "
       "longer than 14 characters and was cut)",
       true},
      {"an unquoted name with a slash", text_of(Input{.name = "../data/points.dat"}), good,
       "unit 11 (..): cannot open: it is a folder (the name on line 4 of input1.txt ends at a "
       "blank, comma or slash; put a name that holds one between quotes)",
       true},
      {"a real for a year", params, good + good + good + "1990.5 0.2 0 20 1\n" + good,
       "unit 11 (points.dat), line 7: cannot read an integer from \"1990.5\"", true},
      {"a word for a value on a record's second line", params, good + "1990 0.2\n0 20 abc\n",
       "unit 11 (points.dat), line 4: cannot read a real from \"abc\"", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Folder f;
    if (r.input) f.write("input1.txt", *r.input);
    if (r.points) f.write("points.dat", *r.points);
    expect_failure(run(f), r.message);
    if (r.headers) {
      expect_both(f, header(1990, 3));
    } else {
      EXPECT_FALSE(f.exists("massbal"));
      EXPECT_FALSE(f.exists("massbaln"));
    }
    // A missing parameters file is created empty.
    if (!r.input) {
      EXPECT_EQ(f.read("input1.txt"), "");
    }
  }
}

// "massbaln" is opened before "massbal", and neither loses its old lines before the first line
// is written: a result file that cannot be opened leaves the other as it was.
TEST_P(EndToEnd, ResultFilesThatCannotBeOpened) {
  struct Row {
    const char* folder;  // the result file that is a folder
    std::string message;
  };
  const Row rows[] = {
      {"massbaln", "unit 12 (massbaln): cannot open: it is a folder"},
      {"massbal", "unit 13 (massbal): cannot open: it is a folder"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.folder);
    Folder f;
    const std::string other = r.folder == std::string("massbal") ? "massbaln" : "massbal";
    std::filesystem::create_directory(f.path() / "work" / r.folder);
    f.write(other, "earlier\r\n");
    expect_failure(run_case(f, Input{}, ""), r.message);
    EXPECT_EQ(f.read(other), "earlier\r\n");
  }
}

// --- Capacities -----------------------------------------------------------------------------

// 100 years and 4000 cells fit; the first and the last cell get data and are written.
TEST_P(EndToEnd, LargestRunsFit) {
  struct Row {
    const char* name;
    std::string steps;
    int years;
    double last_x, last_y;
  };
  const Row rows[] = {
      {"100 years", "1 2 0", 100, 1, 0},
      {"4000 cells in a row", "1 4000 0", 2, 3999, 0},
      {"4000 cells in 100 rows", "1 40 100", 2, 39, 99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const int last_year = 1990 + r.years - 1;
    const std::string points = record(1990, 0.2, 0, 20, 1) + record(last_year, 0.2, 0, 20, 2) +
                               record(1990, r.last_x + 0.2, r.last_y, 30, 3) +
                               record(last_year, r.last_x + 0.2, r.last_y, 30, 4);
    Folder f;
    expect_clean(run_case(f, Input{.steps = r.steps, .years = std::to_string(r.years)}, points));
    std::vector<double> first(static_cast<std::size_t>(r.years), 0), last = first;
    std::vector<int> code(static_cast<std::size_t>(r.years), 0);
    first.front() = 1;
    first.back() = 2;
    last.front() = 3;
    last.back() = 4;
    code.front() = code.back() = 1;
    expect_both(f, header(1990, r.years) + position(0, 0, 20) + "\r\n" + values(first) +
                       codes(code) + position(r.last_x, r.last_y, 30) + "\r\n" + values(last) +
                       codes(code));
  }
}

// Runs beyond the capacities are refused before the result files are opened, and before the
// point data file is looked for: earlier result files stay byte for byte.
TEST_P(EndToEnd, RunsBeyondTheCapacitiesAreRefused) {
  struct Row {
    const char* name;
    std::string steps;
    std::string years;
    std::string message;
  };
  const std::string above = " cells, above the limit of 4000";
  const Row rows[] = {
      {"101 years", "1 1 0", "101", "input1.txt: nannee is 101, above the limit of 100 years"},
      {"4001 cells in a row", "1 4001 0", "3",
       "input1.txt: pas 1 with xetend 4001 and yetend 0 makes a sweep of 4001" + above +
           "; the smallest step that fits is 1.0003"},
      {"4040 cells in 101 rows", "1 40 100.5", "3",
       "input1.txt: pas 1 with xetend 40 and yetend 100.5 makes a sweep of 4040" + above +
           "; the smallest step that fits is 1.0051"},
      {"a grid of a million cells", "0.1 100 100", "3",
       "input1.txt: pas 0.1 with xetend 100 and yetend 100 makes a sweep of 1002001" + above +
           "; the smallest step that fits is 1.5874"},
      {"an infinite extent", "1 inf 0", "3",
       "input1.txt: pas 1 with xetend inf and yetend 0 makes a sweep of more than 100000000" +
           above + "; no step fits these extents"},
      {"a zero step", "0 1 0", "3", "input1.txt: pas is 0: the step must be above zero"},
      {"a negative step", "-2 0 0", "3", "input1.txt: pas is -2: the step must be above zero"},
      {"the years are checked first", "1 4001 0", "101",
       "input1.txt: nannee is 101, above the limit of 100 years"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Folder f;
    const std::string old_massbal = "  1990\r\n      1.00        2.00       30.00\r\n";
    const std::string old_massbaln = "earlier\r\nlines\r\n";
    f.write("massbal", old_massbal);
    f.write("massbaln", old_massbaln);
    f.write("input1.txt", text_of(Input{.steps = r.steps, .years = r.years}));
    expect_failure(run(f), r.message);
    EXPECT_EQ(f.read("massbal"), old_massbal);
    EXPECT_EQ(f.read("massbaln"), old_massbaln);
  }
}

INSTANTIATE_TEST_SUITE_P(run, EndToEnd, ::testing::Values(harness::kFile8b, harness::kRescan),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.param == std::string(harness::kFile8b) ? "file8b" : "rescan";
                         });

}  // namespace
