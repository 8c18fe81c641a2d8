// Unit tests of the run's shared routines: the parameters reader, the sweep and the reader of
// result files that the programs beside file8b use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "run/layout.hpp"
#include "run/run.hpp"
#include "run/search.hpp"
#include "staging/staging.hpp"
#include "testutil/random.hpp"
#include "testutil/run_fixture.hpp"

namespace run {
namespace {

using namespace testutil::fixture;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// The small run most tests use: three years 1963 to 1965 on a grid of 3 by 2 cells of 10 m
// from (100, 200).  Three accepted cells, with asterisks, NaN and -Inf among the values, a
// NaN mean z and a -0.00 under code 0.

const Sweep& small_grid() { return sweep_of(small_params()); }

// kParams with its last line, the number of years, replaced by `years`.
std::string with_years(std::string params, const std::string& years) {
  return params.replace(params.rfind("3\n"), 2, years + "\n");
}

// kParams with its line 3 (pas xetend yetend) replaced by `steps`.
std::string with_step(std::string params, const std::string& steps) {
  return params.replace(params.find("10.0 30.0 20.0"), 14, steps);
}

Result parse_ok(const std::string& text, const Params& params, const Sweep& sweep) {
  Result r;
  std::string error;
  EXPECT_TRUE(read_result("massbal", text, "input1.txt", params, sweep, &r, &error)) << error;
  return r;
}

// ---------------------------------------------------------------------------------------
// The layout of the result files

// The column make-up derived from each format matches what the writer makes of it.
TEST(Layout, ColumnsAreThoseTheFormatsWrite) {
  const layout::Columns& header = layout::header().columns;
  const layout::Columns& values = layout::values().columns;
  const layout::Columns& codes = layout::codes().columns;
  EXPECT_EQ(header.per_line, 80);
  EXPECT_EQ(header.width, 6);
  EXPECT_EQ(codes.lead, 2);
  EXPECT_EQ(layout::position().columns.per_line, 3);
  EXPECT_EQ(values.decimals, 2);
  // Years, values and codes of one row share their lines: field k of each stands in the same
  // line, and a code stands under a column of its value.
  EXPECT_EQ(header.per_line, values.per_line);
  EXPECT_EQ(values.per_line, codes.per_line);
  EXPECT_EQ(header.width + header.gap, values.width + values.gap);
  EXPECT_EQ(codes.width + codes.gap, values.width + values.gap);
  struct Row {
    std::string_view format;
    layout::Columns columns;
    recio::Value value;
  } rows[] = {
      {layout::kHeaderFormat, header, std::int32_t{1963}},
      {layout::kValuesFormat, values, -1.5},
      {layout::kCodesFormat, codes, std::int32_t{1}},
      {layout::kPositionFormat, layout::position().columns, 321800.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.format));
    const int n = r.columns.per_line == 3 ? 3 : 83;
    const std::vector<recio::Value> values(static_cast<std::size_t>(n), r.value);
    const std::vector<std::string> lines = recio::edit(recio::Format(r.format), values.data(), n);
    ASSERT_EQ(static_cast<int>(lines.size()), r.columns.lines_for(n));
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const int fields = std::min(r.columns.per_line, n - static_cast<int>(l) * r.columns.per_line);
      EXPECT_EQ(static_cast<int>(lines[l].size()), r.columns.line_length(fields, l == 0));
      const std::size_t last = static_cast<std::size_t>(r.columns.field_start(fields - 1, l == 0));
      EXPECT_NE(lines[l][last + static_cast<std::size_t>(r.columns.width) - 1], ' ');
    }
  }
}

// A format whose lines are not even fields is a misuse of the layout.
TEST(LayoutDeath, FormatsOfUnevenFieldsAreRefused) {
  for (const char* text : {"(i6,1x,i5)", "(f6.2,1x,i1)", "(i1,2x,i1,3x,i1)", "(2x,3(i1,6x),i2)",
                           "(1x,i2,(i2))", "(i1,(3x))"}) {
    EXPECT_EXIT(layout::columns_of(recio::Format(text)), testing::ExitedWithCode(2),
                testing::Eq("file8b: format \"" + std::string(text) +
                            "\" does not make lines of even fields\n"))
        << text;
  }
}

// ---------------------------------------------------------------------------------------
// The sweep

TEST(LayOut, CellsAndRowsAsTheSweepAddsThem) {
  struct Row {
    double xorig, yorig, pas, xetend, yetend;
    std::vector<int> row_cells;  // cells of each row
  } rows[] = {
      {0, 0, 1, 3, 2, {3, 3}},
      {100, 200, 10, 30, 20, {3, 3}},
      {321800, 6849900, 200, 2500, 2500, std::vector<int>(13, 13)},
      // Ten additions of 0.1 to 0 stay below 1: eleven cells per row.
      {0, 0, 0.1, 1, 0, {11}},
      // Only the first row when yetend is 0 or less.
      {0, 0, 1, 3, -5, {3}},
      // The first row yields no cell, every later row one at xorig.
      {0, 0, 1, 0, 3, {1, 1}},
      {0, 0, 1, 0, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.pas) + " " + std::to_string(r.xetend));
    const Params p = with_grid(Params(), r.xorig, r.yorig, r.pas, r.xetend, r.yetend);
    const Sweep& s = sweep_of(p);
    std::vector<int> cells;
    for (int row = 0; row < s.rows; ++row) cells.push_back(s.row_first[row + 1] - s.row_first[row]);
    EXPECT_EQ(cells, r.row_cells);
  }
}

// The year table wraps in 4-byte arithmetic, and year_index finds every year of it back.
TEST(Years, TheTableAndTheIndexOfAYear) {
  struct Row {
    int first_year, nannee;
    std::vector<std::int32_t> years;
  } rows[] = {
      {1963, 3, {1963, 1964, 1965}},
      {1990, 0, {}},
      {1990, -2, {}},
      {2147483646, 3, {2147483646, 2147483647, -2147483647 - 1}},
      {-2147483647 - 1, 2, {-2147483647 - 1, -2147483647}},
  };
  for (const Row& r : rows) {
    Params p;
    p.first_year = r.first_year;
    p.nannee = r.nannee;
    SCOPED_TRACE(std::to_string(r.first_year) + " " + std::to_string(r.nannee));
    EXPECT_EQ(years_of(p), r.years);
    for (std::size_t k = 0; k < r.years.size(); ++k) {
      EXPECT_EQ(year_at(p, static_cast<int>(k) + 1), r.years[k]);
      EXPECT_EQ(year_index(p, r.years[k]), static_cast<int>(k) + 1);
    }
    EXPECT_EQ(year_index(p, year_at(p, 0)), 0);
  }
}

// Extents from extent_for make the sweep visit exactly the cells asked for, wherever the
// origin lies and whatever the step.
TEST(LayOut, ExtentsForNCellsGiveNCells) {
  for (const double xorig : {0.0, 321800.0, 600000.1, -1e6 + 0.3}) {
    for (const double pas : {0.1, 0.3, 1.0, 200.0, 500.0, 1e-3}) {
      for (const auto& [nx, ny] : {std::pair{1, 1}, {13, 13}, {22, 18}, {80, 50}, {4000, 1}}) {
        const Params p = with_grid(small_params(), xorig, 6849900.0 + xorig / 7, pas,
                                   extent_for(nx, pas), extent_for(ny, pas));
        SCOPED_TRACE(std::to_string(xorig) + " " + std::to_string(pas) + " " + std::to_string(nx) +
                     " x " + std::to_string(ny));
        const Sweep& s = sweep_of(p);
        EXPECT_EQ(s.cells, nx * ny);
        EXPECT_EQ(s.rows, ny);
        EXPECT_EQ(s.row_first[1], nx);
      }
    }
  }
}

// The cells a record is given to: strictly within half a step along x and y.
TEST(FindCells, StrictlyWithinHalfAStep) {
  Params p = small_params();  // centres 100, 110, 120 by 200, 210
  const Sweep& s = small_grid();
  struct Row {
    double x, y;
    std::vector<int> icels;
  } rows[] = {
      {110, 200, {2}}, {104.9, 214.9, {4}}, {105, 200, {}}, {100, 205, {}},
      {94.9, 200, {}}, {125.1, 210, {}},    {NAN, 200, {}}, {120, 214.999, {6}},
  };
  for (const Row& r : rows) {
    int icels[4];
    const int n = find_cells(p, s, r.x, r.y, icels, 4);
    EXPECT_EQ(std::vector<int>(icels, icels + n), r.icels) << r.x << " " << r.y;
  }
}

// The spacing's guess gives the cells the search gives, on sweeps whose centres stray from an
// even spacing by nothing, by rounding, and by more than it may trust, at points anywhere and
// at points one rounding step either side of a cell edge.
TEST(FindCells, TheGuessGivesTheCellsOfTheSearch) {
  struct Row {
    double xorig, yorig, pas;
    int nx, ny;
    bool trusted;  // whether the guess settles most points
  } rows[] = {
      {320062.5, 6841062.5, 125, 80, 50, true}, {0.5, 0.5, 1, 4, 3, true},
      {6800000.1, 0.001, 0.1, 60, 60, true},    {1e9 + 0.3, -7e5, 0.3, 40, 100, true},
      {1e6, 1e6, 1e-4, 20, 20, true},           {1e16, 0, 3, 10, 10, false},
  };
  testutil::SplitMix64 random(7);
  auto uniform = [&] { return static_cast<double>(random.next() >> 11) * 0x1p-53; };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.pas) + " from " + std::to_string(r.xorig));
    const Params p =
        with_grid(Params(), r.xorig, r.yorig, r.pas, (r.nx - 0.5) * r.pas, (r.ny - 0.5) * r.pas);
    const Sweep& s = sweep_of(p);
    const detail::CellGuess guess(s, p.pas);
    const double half = p.pas / 2;
    const double inverse_pas = 1 / p.pas;
    int guessed = 0;  // of the points anywhere
    auto check = [&](double x, double y) {
      std::vector<int> searched, with_guess;
      detail::for_each_centre(s, half, inverse_pas, x, y, [&](int c) { searched.push_back(c); });
      detail::for_each_centre(s, guess, half, inverse_pas, x, y,
                              [&](int c) { with_guess.push_back(c); });
      ASSERT_EQ(with_guess, searched) << std::setprecision(17) << x << " " << y;
    };
    constexpr int kPoints = 20000;
    for (int i = 0; i < kPoints; ++i) {
      const int c = static_cast<int>(random.next() % static_cast<std::uint64_t>(s.cells));
      // Anywhere from a cell before the grid to one after it.
      const double x = s.xcent[0] + (uniform() * (r.nx + 2) - 1.5) * p.pas;
      const double y = s.row_y[0] + (uniform() * (r.ny + 2) - 1.5) * p.pas;
      check(x, y);
      guessed += guess.cell(s, x, y) >= 0;
      // Beside an edge of a cell, along x or along y.
      const double edge_x = s.xcent[c] + (i % 2 ? half : -half);
      const double edge_y = s.ycent[c] + (i % 4 < 2 ? half : -half);
      for (const double dx : {-1.0, 0.0, 1.0}) {
        check(edge_x + dx * std::fabs(edge_x) * 0x1p-52, s.ycent[c]);
        check(s.xcent[c], edge_y + dx * std::fabs(edge_y) * 0x1p-52);
      }
    }
    if (r.trusted) {
      EXPECT_GT(guessed, kPoints / 4);
    } else {
      EXPECT_EQ(guessed, 0);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The parameters file

class ParamsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("run_unit_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  fs::path old_, dir_;
};

TEST_F(ParamsFile, ReadsSixFreeFormReadsAsTheRunDoes) {
  // Remarks after the values, a read spread over two lines, commas, a blank line.
  write("input1.txt",
        "1.5, -2e-3 0.25d0 4.0   coef0 coef1 coef2 divis\n"
        "321800.0\n"
        "  6849900.0   yorig on a line of its own\n"
        "\n"
        "200.0 2500.0 2500.0 pas xetend yetend\n"
        "points.dat   bare name\n"
        "1963 1999     only the first value counts\n"
        "59\n");
  Params p;
  std::string error;
  ASSERT_TRUE(read_params("input1.txt", recio::Status::kOld, p, &error)) << error;
  EXPECT_EQ(p.coef0, 1.5);
  EXPECT_EQ(p.coef1, -2e-3);
  EXPECT_EQ(p.coef2, 0.25);
  EXPECT_EQ(p.divis, 4.0);
  EXPECT_EQ(p.xorig, 321800.0);
  EXPECT_EQ(p.yorig, 6849900.0);
  EXPECT_EQ(p.pas, 200.0);
  EXPECT_EQ(p.xetend, 2500.0);
  EXPECT_EQ(p.yetend, 2500.0);
  EXPECT_EQ(p.nomfic, "points.dat    ");
  EXPECT_EQ(p.point_file(), "points.dat");
  EXPECT_EQ(p.first_year, 1963);
  EXPECT_EQ(p.nannee, 59);
  EXPECT_EQ(p.nomfic_read.line, 6);
  EXPECT_TRUE(p.nomfic_read.rest_dropped);
  EXPECT_FALSE(p.nomfic_read.quoted);
}

// The diagnostic is the run's own, with the parameter being read.
TEST_F(ParamsFile, NamesTheParameterThatFails) {
  struct Row {
    const char* text;
    const char* message;
  } rows[] = {
      {"1 0 0 1\n0 0\n1 x 2\n'p'\n1963\n3\n",
       "unit 14 (input1.txt), line 3: cannot read a real from \"x\" while reading xetend, the "
       "second value of line 3's read"},
      {"1 0 0 1\n0 0\n1 3 2\n'p'\n1963.5\n3\n",
       "unit 14 (input1.txt), line 5: cannot read an integer from \"1963.5\" while reading the "
       "first year"},
      {"1 0 0 1\n0 0\n1 3 2\n'p'\n1963\n",
       "unit 14 (input1.txt), line 6: end of file where an integer was expected while reading "
       "nannee, the number of years"},
      // Three coefficients: the read of line 1 runs on and takes line 2's first value, so
      // every later read is a line late.
      {"1 0 1\n0 0\n1 3 2\n'points.dat'\n1963\n3\n",
       "unit 14 (input1.txt), line 4: cannot read a real from \"'points.dat'\" while reading "
       "pas, the first value of line 4's read"},
      // Lines 2 and 3 swapped: the origin's read takes the step and an extent, and the
      // step's read the origin's values and the name.
      {"1 0 0 1\n1 3 2\n0 0\n'points.dat'\n1963\n3\n",
       "unit 14 (input1.txt), line 4: cannot read a real from \"'points.dat'\" while reading "
       "yetend, the third value of line 3's read"},
      {"",
       "unit 14 (input1.txt), line 1: end of file where a real was expected while reading "
       "coef0, the first value of line 1's read"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    write("input1.txt", r.text);
    Params p;
    std::string error;
    EXPECT_FALSE(read_params("input1.txt", recio::Status::kOld, p, &error));
    EXPECT_EQ(error, r.message);
  }
  Params p;
  std::string error;
  EXPECT_FALSE(read_params("none.txt", recio::Status::kOld, p, &error));
  EXPECT_EQ(error, "unit 14 (none.txt): cannot open: no such file");
  EXPECT_FALSE(fs::exists("none.txt"));
}

// The text written for a set of parameters reads back as the same parameters.
TEST_F(ParamsFile, TextReadsBackExactly) {
  Params p;
  p.coef0 = 1;
  p.coef1 = 0.1;
  p.coef2 = -1e-7;
  p.divis = 3;
  p.xorig = 321800.1;
  p.yorig = 6849900;
  p.pas = 1.0 / 3;
  p.xetend = 2500.5;
  p.yetend = 0;
  p.nomfic = "it's, a/name";
  p.first_year = 1963;
  p.nannee = 59;
  write("input1.txt", params_text(p, {"coefficients", "origin"}));
  Params q;
  std::string error;
  ASSERT_TRUE(read_params("input1.txt", recio::Status::kOld, q, &error)) << error;
  for (auto [a, b] : {std::pair{p.coef0, q.coef0},
                      {p.coef1, q.coef1},
                      {p.coef2, q.coef2},
                      {p.divis, q.divis},
                      {p.xorig, q.xorig},
                      {p.yorig, q.yorig},
                      {p.pas, q.pas},
                      {p.xetend, q.xetend},
                      {p.yetend, q.yetend}}) {
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(q.point_file(), "it's, a/name");
  EXPECT_EQ(q.first_year, 1963);
  EXPECT_EQ(q.nannee, 59);
}

// ---------------------------------------------------------------------------------------
// Reading the result file

// A parameters file gives its values in plain decimal notation, however round they are, and
// reads back as they were; the run's messages about them keep the shortest text.
TEST_F(ParamsFile, TextInPlainDecimalsMessagesInShortestText) {
  const Params p = testutil::fixture::params_of({.xorig = 5e5,
                                                 .yorig = 7e6,
                                                 .pas = 1e-5,
                                                 .xetend = 0.1,
                                                 .first_year = 2001,
                                                 .nannee = 2,
                                                 .nomfic = "points.dat"});
  EXPECT_EQ(params_text(p),
            "1 0 0 1\r\n500000 7000000\r\n0.00001 0.1 0\r\n'points.dat'\r\n2001\r\n2\r\n");
  write("input1.txt", params_text(p));
  Params q;
  std::string error;
  ASSERT_TRUE(read_params("input1.txt", recio::Status::kOld, q, &error)) << error;
  EXPECT_EQ(q.xorig, p.xorig);
  EXPECT_EQ(q.pas, p.pas);
  auto sweep = std::make_unique<Sweep>();
  EXPECT_FALSE(lay_out(q, *sweep, &error));
  EXPECT_EQ(error.substr(0, 56), "input1.txt: pas 1e-05 with xetend 0.1 and yetend 0 makes");
  q.pas = -5e5;
  EXPECT_FALSE(lay_out(q, *sweep, &error));
  EXPECT_EQ(error, "input1.txt: pas is -5e+05: the step must be above zero");
}

TEST(ReadResult, ReadsCellsValuesAndCodesByColumn) {
  const Result r = parse_ok(crlf(kResult), small_params(), small_grid());
  ASSERT_EQ(r.years, (std::vector<std::int32_t>{1963, 1964, 1965}));
  ASSERT_EQ(r.cells.size(), 3u);
  struct Expect {
    int line, col, row;
    double z;
    std::vector<int> codes;
  } expect[] = {
      {2, 1, 0, 905.5, {1, 1, 0}}, {5, 0, 1, NAN, {1, 1, 1}}, {8, 2, 1, 1012.25, {0, 1, 1}}};
  for (int i = 0; i < 3; ++i) {
    const Cell& c = r.cells[static_cast<std::size_t>(i)];
    EXPECT_EQ(c.line, expect[i].line);
    EXPECT_EQ(c.col, expect[i].col);
    EXPECT_EQ(c.row, expect[i].row);
    if (std::isnan(expect[i].z)) {
      EXPECT_TRUE(std::isnan(c.z));
    } else {
      EXPECT_EQ(c.z, expect[i].z);
    }
    EXPECT_EQ(std::vector<int>(c.codes.begin(), c.codes.end()), expect[i].codes) << i;
  }
  EXPECT_EQ(r.not_numbers, 3);
  EXPECT_EQ(r.z_not_numbers, 1);
  EXPECT_TRUE(std::signbit(r.cells[2].values[0]));  // -0.00 under code 0
}

TEST(ReadResult, TakesLfEndsNoLastEndAndBlankLinesAtTheEnd) {
  std::string lf;
  for (const auto& l : kResult) lf += l + "\n";
  const std::string variants[] = {lf, lf.substr(0, lf.size() - 1), crlf(kResult) + "\r\n  \r\n"};
  for (const std::string& text : variants) {
    const Result r = parse_ok(text, small_params(), small_grid());
    EXPECT_EQ(r.cells.size(), 3u);
    EXPECT_EQ(r.not_numbers, 3);
  }
}

TEST(ReadResult, PlacesPrintedCentresOnTheGrid) {
  // Centres printed from 4-byte reals: the far cell of a row of 0.1 steps prints as 1.00,
  // and a centre near 6.85 million moves in steps of a half.
  Params two_years = small_params();
  two_years.nannee = 2;
  struct Row {
    double xorig, yorig, pas, xetend, yetend;
    const char* position;
    int col, row;
  } rows[] = {
      {0, 0, 0.1, 1, 0, "      1.00        0.00       12.00", 10, 0},
      {0, 0, 0.1, 1, 0, "      0.30        0.00       12.00", 3, 0},
      {321800, 6849900, 200, 2500, 2500, " 324200.00  6852300.00      903.00", 12, 12},
      {600000.1, 6849900.3, 0.5, 10, 10, " 600009.62  6849910.00      903.00", 19, 19},
  };
  for (const Row& r : rows) {
    const Params p = with_grid(two_years, r.xorig, r.yorig, r.pas, r.xetend, r.yetend);
    const Result res = parse_ok(crlf({"  1963   1964", r.position, "  1.00   2.00", "  1      1"}),
                                p, sweep_of(p));
    ASSERT_EQ(res.cells.size(), 1u) << r.position;
    EXPECT_EQ(res.cells[0].col, r.col) << r.position;
    EXPECT_EQ(res.cells[0].row, r.row) << r.position;
  }
}

TEST(ReadResult, DiagnosesMalformedFilesWithLineAndText) {
  struct Row {
    int line;  // line of kResult replaced (0-based), or -1 for none
    const char* replacement;
    const char* message;
  } rows[] = {
      {2, "  3.12 12.3x4   0.00", "massbal:3: cannot read a value from \"12.3x4\""},
      {2, "  3.12          0.00", "massbal:3: cannot read a value from \"\""},
      {2, "  3.12     **   0.00", "massbal:3: cannot read a value from \"**\""},
      {2, "  3.12    nan   0.00", "massbal:3: cannot read a value from \"nan\""},
      {2, "  3.12   -inf   0.00", "massbal:3: cannot read a value from \"-inf\""},
      {2, "  3.12  -1.50",
       "massbal:3: a line of 3 values has 20 columns, this one has 13: \"  3.12  -1.50\""},
      {2, "  3.12  -1.50x  0.00",
       "massbal:3: expected a blank in column 14, found \"x\" in \"  3.12  -1.50x  0.00\""},
      {0, "  1963   1965   1965", "massbal:1: year 2 reads \"1965\", input1.txt gives 1964"},
      {3, "  1      2      0", "massbal:4: cannot read a year code from \"2\": it is 0 or 1"},
      {3, " 1      1      0 ",
       "massbal:4: expected a blank in column 2, found \"1\" in \" 1      1      0 \""},
      {1, "    110.00      200.00      9O5.50", "massbal:2: cannot read a mean z from \"9O5.50\""},
      {1, "**********      200.00      905.50",
       "massbal:2: cannot place a cell whose x reads \"**********\""},
      {1, "    110.00         NaN      905.50",
       "massbal:2: cannot place a cell whose y reads \"NaN\""},
      {1, "    130.00      200.00      905.50",
       "massbal:2: the cell at (130.00, 200.00) is not the centre of a cell of the grid of "
       "input1.txt (pas 10, 6 cells): the result file and the parameters are not of one run"},
      {1, "    110.00      180.00      905.50",
       "massbal:2: the cell at (110.00, 180.00) is not the centre of a cell of the grid of "
       "input1.txt (pas 10, 6 cells): the result file and the parameters are not of one run"},
      {1, "    105.00      200.00      905.50",
       "massbal:2: the cell at (105.00, 200.00) is not the centre of a cell of the grid of "
       "input1.txt (pas 10, 6 cells): the result file and the parameters are not of one run"},
      {4, "    110.00      200.00         NaN",
       "massbal:5: the cell at (110.00, 200.00) is out of the sweep order after the cell of "
       "line 2"},
      {7, "    100.00      210.00     1012.25",
       "massbal:8: the cell at (100.00, 210.00) is out of the sweep order after the cell of "
       "line 5"},
      {4, "", "massbal:5: a position line has 34 columns, this one has 0: \"\""},
  };
  for (const Row& r : rows) {
    std::vector<std::string> lines = kResult;
    lines[static_cast<std::size_t>(r.line)] = r.replacement;
    Result res;
    std::string error;
    EXPECT_FALSE(read_result("massbal", crlf(lines), "input1.txt", small_params(), small_grid(),
                             &res, &error))
        << r.replacement;
    EXPECT_EQ(error, r.message);
  }
}

TEST(ReadResult, DiagnosesAFileThatEndsEarly) {
  struct Row {
    std::size_t keep;  // lines of kResult kept
    const char* message;
  } rows[] = {
      {0, "massbal:1: the file ends before the header of years"},
      {9, "massbal:9: the file ends before the codes line of the cell at line 8"},
      {8, "massbal:8: the file ends before the values line of the cell at line 8"},
  };
  for (const Row& r : rows) {
    const std::vector<std::string> lines(kResult.begin(),
                                         kResult.begin() + static_cast<long>(r.keep));
    Result res;
    std::string error;
    EXPECT_FALSE(read_result("massbal", crlf(lines), "input1.txt", small_params(), small_grid(),
                             &res, &error));
    EXPECT_EQ(error, r.message);
  }
}

TEST(ReadResult, RunOfNoYearsHasAnEmptyHeaderAndNoCell) {
  Params p = small_params();
  p.nannee = 0;
  const Result r = parse_ok("\r\n", p, small_grid());
  EXPECT_TRUE(r.years.empty());
  EXPECT_TRUE(r.cells.empty());
  Result res;
  std::string error;
  EXPECT_FALSE(
      read_result("massbal", crlf({"  1963"}), "input1.txt", p, small_grid(), &res, &error));
  EXPECT_EQ(error,
            "massbal:1: input1.txt gives 0 years, so the header should be empty, found "
            "\"  1963\"");
  EXPECT_FALSE(
      read_result("massbal", crlf({"", kResult[1]}), "input1.txt", p, small_grid(), &res, &error));
  EXPECT_EQ(error, "massbal:2: a run of 0 years has no cell, found \"" + kResult[1] + "\"");
}

// 85 years, 1901 to 1985: the header, values and codes go on to a second line after the 80th;
// the second codes line begins directly with a code.
struct LongRun {
  std::string header1, header2, values1, values2, codes1, codes2;
};

LongRun long_run() {
  LongRun r;
  char buf[16];
  for (int k = 1; k <= 80; ++k) {
    std::snprintf(buf, sizeof buf, "%s%6d", k > 1 ? " " : "", 1900 + k);
    r.header1 += buf;
    std::snprintf(buf, sizeof buf, "%s%6.2f", k > 1 ? " " : "", k / 100.0);
    r.values1 += buf;
    r.codes1 += k > 1 ? "      1" : "  1";
  }
  r.header2 = "  1981   1982   1983   1984   1985";
  r.values2 = "  8.10 -99.99 999.99 ******   0.00";
  r.codes2 = "1      1      1      1      0";
  return r;
}

TEST(ReadResult, ReadsTheSecondLineOfRunsOverEightyYears) {
  Params p = small_params();
  p.first_year = 1901;
  p.nannee = 85;
  const LongRun lr = long_run();
  const std::string position = "    110.00      200.00      905.50";
  const Result r = parse_ok(
      crlf({lr.header1, lr.header2, position, lr.values1, lr.values2, lr.codes1, lr.codes2}), p,
      small_grid());
  ASSERT_EQ(r.years.size(), 85u);
  EXPECT_EQ(r.years[84], 1985);
  ASSERT_EQ(r.cells.size(), 1u);
  const Cell& c = r.cells[0];
  struct Row {
    int k;
    double value;
    int code;
  } rows[] = {{0, 0.01, 1},    {79, 0.80, 1},   {80, 8.10, 1},
              {81, -99.99, 1}, {82, 999.99, 1}, {84, 0.0, 0}};
  for (const Row& row : rows) {
    const auto k = static_cast<std::size_t>(row.k);
    EXPECT_EQ(c.values[k], row.value) << row.k;
    EXPECT_EQ(c.codes[k], row.code) << row.k;
  }
  EXPECT_TRUE(std::isnan(c.values[83]));
  EXPECT_EQ(r.not_numbers, 1);

  // A second codes line laid out like a first one is off by two columns.
  Result res;
  std::string error;
  EXPECT_FALSE(read_result(
      "massbal",
      crlf({lr.header1, lr.header2, position, lr.values1, lr.values2, lr.codes1, "  " + lr.codes2}),
      "input1.txt", p, small_grid(), &res, &error));
  EXPECT_EQ(error, "massbal:7: a line of 5 codes has 29 columns, this one has 31: \"  " +
                       lr.codes2 + "\"");
  // A header that stops after 80 years.
  EXPECT_FALSE(
      read_result("massbal", crlf({lr.header1}), "input1.txt", p, small_grid(), &res, &error));
  EXPECT_EQ(error, "massbal:1: the file ends before the header of years");
}

// ---------------------------------------------------------------------------------------
// A run opened from one of its result files

using OpenRunFile = ParamsFile;

TEST_F(OpenRunFile, ReadsTheParametersBesideTheResultByDefault) {
  fs::create_directories("runs/a");
  write("runs/a/input1.txt", kParams);
  write("runs/a/massbal", crlf(kResult));
  OpenRun opened;
  std::string error;
  ASSERT_TRUE(open_run("runs/a/massbal", "", &opened, &error)) << error;
  EXPECT_EQ(opened.params_path, "runs/a/input1.txt");
  EXPECT_EQ(opened.params.pas, 10);
  EXPECT_EQ(opened.sweep->cells, 6);
  EXPECT_EQ(opened.result.cells.size(), 3u);
  EXPECT_EQ(opened.warning, "");
  // Another parameters file by its name.
  write("other.txt", kParams);
  ASSERT_TRUE(open_run("runs/a/massbal", "other.txt", &opened, &error)) << error;
  EXPECT_EQ(opened.params_path, "other.txt");
  for (const auto& [result, params] : {std::pair{"massbal", "input1.txt"},
                                       {"runs/a/massbaln", "runs/a/input1.txt"},
                                       {"/data/massbal", "/data/input1.txt"}}) {
    EXPECT_EQ(params_beside(result), params);
  }
}

TEST_F(OpenRunFile, SaysWhatKeepsARunFromOpening) {
  struct Row {
    const char* name;
    std::string params;  // empty: no parameters file
    std::string result;  // empty: none; "/": a folder
    std::string error;
  } rows[] = {
      {"no parameters", "", crlf(kResult), "unit 14 (input1.txt): cannot open: no such file"},
      {"parameters beyond the capacity", with_years(kParams, "101"), crlf(kResult),
       "input1.txt: nannee is 101, above the limit of 100 years"},
      {"no result file", kParams, "", "massbal: cannot open it: No such file or directory"},
      {"a folder", kParams, "/", "massbal: cannot read it: it is a folder"},
      {"a result of another run", with_step(kParams, "20.0 60.0 40.0"), crlf(kResult),
       "massbal:2: the cell at (110.00, 200.00) is not the centre of a cell of the grid of "
       "input1.txt (pas 20, 6 cells): the result file and the parameters are not of one run"},
      {"only the header", kParams, "  1963   1964   1965\r\n",
       "massbal: holds only its header: the last run of file8b wrote no cell (it stopped before "
       "writing one, or found none with data in two years); its message on standard error says "
       "which"},
      {"a run of no year", with_years(kParams, "0"), "\r\n",
       "massbal: holds only its header: the last run of file8b wrote no cell (it stopped before "
       "writing one, or found none with data in two years); its message on standard error says "
       "which"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all("input1.txt");
    fs::remove_all("massbal");
    if (!r.params.empty()) write("input1.txt", r.params);
    if (r.result == "/") {
      fs::create_directory("massbal");
    } else if (!r.result.empty()) {
      write("massbal", r.result);
    }
    OpenRun opened;
    std::string error;
    EXPECT_FALSE(open_run("massbal", "", &opened, &error));
    EXPECT_EQ(error, r.error);
  }
}

// Cells that all lie on a lattice coarser than the step read as cells of the grid, with a
// warning that the parameters may be another run's.
TEST_F(OpenRunFile, CellsOnACoarserLatticeGetAWarning) {
  struct Row {
    const char* name;
    std::string steps;  // line 3 of the parameters
    std::vector<std::string> result;
    std::string warning;
  } rows[] = {
      {"the run's own step", "10.0 30.0 20.0", kResult, ""},
      {"half the step", "5.0 30.0 20.0", kResult,
       "massbal: all 3 cells lie on a lattice of 2 steps of the grid of input1.txt (pas 5, so 10 "
       "apart): the parameters may be another run's"},
      {"a third of the step",
       "3.3333333333333335 30.0 20.0",
       {"  1963   1964   1965", "    100.00      200.00      905.50", "  3.12  -1.50   0.00",
        "  1      1      0", "    110.00      210.00      905.50", "  3.12  -1.50   0.00",
        "  1      1      0"},
       "massbal: all 2 cells lie on a lattice of 3 steps of the grid of input1.txt (pas "
       "3.3333333333333335, so 10 apart): the parameters may be another run's"},
      {"one cell",
       "5.0 30.0 20.0",
       {"  1963   1964   1965", "    110.00      200.00      905.50", "  3.12  -1.50   0.00",
        "  1      1      0"},
       ""},
      {"cells of one row at every second place",
       "10.0 50.0 20.0",
       {"  1963   1964   1965", "    100.00      200.00      905.50", "  3.12  -1.50   0.00",
        "  1      1      0", "    120.00      200.00      905.50", "  3.12  -1.50   0.00",
        "  1      1      0", "    140.00      200.00      905.50", "  3.12  -1.50   0.00",
        "  1      1      0"},
       "massbal: all 3 cells lie on a lattice of 2 steps of the grid of input1.txt (pas 10, so 20 "
       "apart): the parameters may be another run's"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    write("input1.txt", with_step(kParams, r.steps));
    write("massbal", crlf(r.result));
    OpenRun opened;
    std::string error;
    ASSERT_TRUE(open_run("massbal", "", &opened, &error)) << error;
    EXPECT_EQ(opened.result.cells.size(), (r.result.size() - 1) / 3);
    EXPECT_EQ(opened.warning, r.warning);
  }
}

// ---------------------------------------------------------------------------------------
// The run in a child process of another program

// The run in a child, beside the program run in a copy of the same folder: the same status,
// the same messages and the same result files byte for byte, whatever floating-point flags
// the calling process had raised; and the caller's temporary files outlive the child.
TEST(RunInChild, GivesTheFilesAndMessagesOfTheProgram) {
  struct Row {
    const char* name;
    const char* params_edit;  // a text of input1.txt to replace, and by what
    const char* by;
    int status;
  } rows[] = {{"the example", "", "", 0},
              {"a missing point file", "'points.dat'", "'pointz.dat'", 2},
              {"no cell written", "1963 ", "1800 ", 0}};
  std::string temp, error;
  ASSERT_TRUE(staging::write_temp_file({"runtest"}, ".txt", "kept", &temp, &error)) << error;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testutil::TempFolder program, child;
    for (const testutil::TempFolder* dir : {&program, &child}) {
      fs::copy(fs::path(RUN_EXAMPLES) / "alfotbreen", dir->path(), fs::copy_options::recursive);
      std::string params = testutil::read_file(dir->path() / "input1.txt");
      if (*r.params_edit != 0)
        params.replace(params.find(r.params_edit), std::strlen(r.params_edit), r.by);
      testutil::write_file(dir->path() / "input1.txt", params);
    }
    testutil::Launch in_program;
    in_program.dir = program.path();
    const testutil::Outcome expected = testutil::run({RUN_FILE8B}, in_program);
    volatile double zero = 0;
    EXPECT_TRUE(std::isnan(zero / zero));  // raises the invalid flag in this process
    ChildRun ran;
    ASSERT_TRUE(run_in_child(child.path().string(), &ran, &error)) << error;
    EXPECT_EQ(ran.status, r.status);
    EXPECT_EQ(ran.status, expected.status);
    EXPECT_EQ(ran.signal, 0);
    EXPECT_EQ(ran.messages, expected.err);
    EXPECT_EQ(testutil::names_in(child.path()), testutil::names_in(program.path()));
    for (const char* file : {"massbal", "massbaln"}) {
      EXPECT_EQ(testutil::read_file(child.path() / file),
                testutil::read_file(program.path() / file))
          << file;
    }
  }
  EXPECT_EQ(testutil::read_file(temp), "kept");
  ChildRun ran;
  ASSERT_TRUE(run_in_child("/nonexistent/folder", &ran, &error)) << error;
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.messages,
            "file8b: /nonexistent/folder: cannot run in it: No such file or directory\n");
}

}  // namespace
}  // namespace run
