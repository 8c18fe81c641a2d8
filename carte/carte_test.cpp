#include "carte/carte.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace carte {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Helpers

// A folder of its own for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    for (;;) {
      path_ = fs::temp_directory_path() / ("carte_test_" + std::to_string(seed()));
      if (fs::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// The lines of a fixture written as the run writes them, with CR LF.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  ASSERT_TRUE(f.good()) << path;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::set<std::string> list_dir(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

struct Outcome {
  int status;
  std::string out, err;
};

Outcome run_carte(std::vector<std::string> args) {
  args.insert(args.begin(), "carte");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  const int status = run(static_cast<int>(args.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// An ESRI ASCII grid taken apart: the header keys and the value rows, top row first.
struct Asc {
  std::map<std::string, std::string> header;
  std::vector<std::vector<std::string>> rows;
};

Asc parse_asc(const std::string& text) {
  Asc asc;
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 6 && std::getline(in, line); ++i) {
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    asc.header[key] = value;
  }
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    asc.rows.push_back(row);
  }
  return asc;
}

bool have_tool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// ---------------------------------------------------------------------------------------
// The small run most tests use: three years 1963 to 1965 on a grid of 3 by 2 cells of 10 m
// from (100, 200).  Three accepted cells, with asterisks, NaN and -Inf among the values, a
// NaN mean z and a -0.00 under code 0.

const char kParams[] =
    "1.0 0.0 0.0 1.0      coef0 coef1 coef2 divis\n"
    "100.0 200.0          xorig yorig\n"
    "10.0 30.0 20.0       pas xetend yetend\n"
    "'points.dat'\n"
    "1963\n"
    "3\n";

const std::vector<std::string> kResult = {
    "  1963   1964   1965",                //
    "    110.00      200.00      905.50",  // line 2: cell (1, 0)
    "  3.12  -1.50   0.00",                //
    "  1      1      0",                   //
    "    100.00      210.00         NaN",  // line 5: cell (0, 1)
    "******    NaN  -0.25",                //
    "  1      1      1",                   //
    "    120.00      210.00     1012.25",  // line 8: cell (2, 1)
    " -0.00   -Inf   1.00",                //
    "  0      1      1",                   //
};

Params small_params() {
  Params p;
  p.coef0 = 1;
  p.divis = 1;
  p.xorig = 100;
  p.yorig = 200;
  p.pas = 10;
  p.xetend = 30;
  p.yetend = 20;
  p.first_year = 1963;
  p.nannee = 3;
  return p;
}

Grid small_grid() {
  Grid g;
  std::string error;
  EXPECT_TRUE(make_grid(small_params(), "input1.txt", &g, &error)) << error;
  return g;
}

Result parse_ok(const std::string& text, const Params& params, const Grid& grid) {
  Result r;
  std::string error;
  EXPECT_TRUE(parse_result("massbal", text, "input1.txt", params, grid, &r, &error)) << error;
  return r;
}

// ---------------------------------------------------------------------------------------
// The grid of the sweep

TEST(MakeGrid, CountsCellsAsTheSweepAddsThem) {
  struct Row {
    double xorig, yorig, pas, xetend, yetend;
    int ncols, nrows;
  } rows[] = {
      {0, 0, 1, 3, 2, 3, 2},
      {100, 200, 10, 30, 20, 3, 2},
      {321800, 6849900, 200, 2500, 2500, 13, 13},
      // Ten additions of 0.1 to 0 stay below 1: eleven cells per row.
      {0, 0, 0.1, 1, 0, 11, 1},
      // Only the first row when yetend is 0 or less.
      {0, 0, 1, 3, -5, 3, 1},
      // The first row yields no cell, every later row one at xorig.
      {0, 0, 1, 0, 2, 1, 2},
      {0, 0, 1, 0, 0, 1, 1},
  };
  for (const Row& r : rows) {
    Params p;
    p.xorig = r.xorig;
    p.yorig = r.yorig;
    p.pas = r.pas;
    p.xetend = r.xetend;
    p.yetend = r.yetend;
    Grid g;
    std::string error;
    ASSERT_TRUE(make_grid(p, "input1.txt", &g, &error)) << error;
    EXPECT_EQ(g.ncols, r.ncols) << r.pas << " " << r.xetend;
    EXPECT_EQ(g.nrows, r.nrows) << r.pas << " " << r.yetend;
  }
}

TEST(MakeGrid, RefusesParametersNoRunCouldSweep) {
  const double nan = std::nan("");
  struct Row {
    double pas, xetend, yetend;
    const char* message;
  } rows[] = {
      {0, 3, 2, "input1.txt: the step pas is 0, not above 0"},
      {-1, 3, 2, "input1.txt: the step pas is -1, not above 0"},
      {nan, 3, 2, "input1.txt: pas is nan, not a finite number"},
      {1, HUGE_VAL, 2, "input1.txt: xetend is inf, not a finite number"},
      {1, 2000, 1000, "input1.txt: a grid of step 1 over 2000 by 1000 has more than 1000000 cells"},
      {1e-9, 1, 0, "input1.txt: a grid of step 1e-09 over 1 by 0 has more than 1000000 cells"},
  };
  for (const Row& r : rows) {
    Params p;
    p.pas = r.pas;
    p.xetend = r.xetend;
    p.yetend = r.yetend;
    Grid g;
    std::string error;
    EXPECT_FALSE(make_grid(p, "input1.txt", &g, &error));
    EXPECT_EQ(error, r.message);
  }
}

// ---------------------------------------------------------------------------------------
// The parameters file

TEST(ReadParams, ReadsSixFreeFormReadsAsTheRunDoes) {
  TempDir dir;
  // Remarks after the values, a read spread over two lines, commas, a blank line.
  write_file(dir / "input1.txt",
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
  ASSERT_TRUE(read_params(dir / "input1.txt", &p, &error)) << error;
  EXPECT_EQ(p.coef0, 1.5);
  EXPECT_EQ(p.coef1, -2e-3);
  EXPECT_EQ(p.coef2, 0.25);
  EXPECT_EQ(p.divis, 4.0);
  EXPECT_EQ(p.xorig, 321800.0);
  EXPECT_EQ(p.yorig, 6849900.0);
  EXPECT_EQ(p.pas, 200.0);
  EXPECT_EQ(p.xetend, 2500.0);
  EXPECT_EQ(p.yetend, 2500.0);
  EXPECT_EQ(p.point_file, "points.dat    ");
  EXPECT_EQ(p.first_year, 1963);
  EXPECT_EQ(p.nannee, 59);
}

TEST(ReadParams, NamesTheReadThatFails) {
  struct Row {
    const char* text;
    const char* cause;
  } rows[] = {
      {"1 0 0 1\n0 0\n1 x 2\n'p'\n1963\n3\n",
       "read 3 (pas xetend yetend): a value of the wrong kind"},
      {"1 0 0 1\n0 0\n1 3 2\n'p'\n1963.5\n3\n", "read 5 (first year): a value of the wrong kind"},
      {"1 0 0 1\n0 0\n1 3 2\n'p'\n1963\n", "read 6 (number of years): the file ends before it"},
      {"", "read 1 (coef0 coef1 coef2 divis): the file ends before it"},
  };
  for (const Row& r : rows) {
    TempDir dir;
    write_file(dir / "input1.txt", r.text);
    Params p;
    std::string error;
    EXPECT_FALSE(read_params(dir / "input1.txt", &p, &error)) << r.text;
    EXPECT_EQ(error, dir / "input1.txt" + ": " + r.cause);
  }
  TempDir dir;
  Params p;
  std::string error;
  EXPECT_FALSE(read_params(dir / "none.txt", &p, &error));
  EXPECT_EQ(error, dir / "none.txt" + ": cannot open it: no such file");
  EXPECT_FALSE(read_params(dir.path().string(), &p, &error));
  EXPECT_EQ(error, dir.path().string() + ": cannot open it: it is a folder");
}

// ---------------------------------------------------------------------------------------
// Reading the result file

TEST(ParseResult, ReadsCellsValuesAndCodesByColumn) {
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

TEST(ParseResult, TakesLfEndsNoLastEndAndBlankLinesAtTheEnd) {
  std::string lf;
  for (const auto& l : kResult) lf += l + "\n";
  const std::string variants[] = {lf, lf.substr(0, lf.size() - 1), crlf(kResult) + "\r\n  \r\n"};
  for (const std::string& text : variants) {
    const Result r = parse_ok(text, small_params(), small_grid());
    EXPECT_EQ(r.cells.size(), 3u);
    EXPECT_EQ(r.not_numbers, 3);
  }
}

TEST(ParseResult, PlacesPrintedCentresOnTheGrid) {
  // Centres printed from 4-byte reals: the far cell of a row of 0.1 steps prints as 1.00,
  // and a centre near 6.85 million moves in steps of a half.
  Params p = small_params();
  p.nannee = 2;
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
    p.xorig = r.xorig;
    p.yorig = r.yorig;
    p.pas = r.pas;
    p.xetend = r.xetend;
    p.yetend = r.yetend;
    Grid g;
    std::string error;
    ASSERT_TRUE(make_grid(p, "input1.txt", &g, &error)) << error;
    const Result res =
        parse_ok(crlf({"  1963   1964", r.position, "  1.00   2.00", "  1      1"}), p, g);
    ASSERT_EQ(res.cells.size(), 1u) << r.position;
    EXPECT_EQ(res.cells[0].col, r.col) << r.position;
    EXPECT_EQ(res.cells[0].row, r.row) << r.position;
  }
}

TEST(ParseResult, DiagnosesMalformedFilesWithLineAndText) {
  struct Row {
    int line;  // line of kResult replaced (0-based), or -1 for none
    const char* replacement;
    const char* message;
  } rows[] = {
      {2, "  3.12 12.3x4   0.00", "massbal:3: cannot read a value from \"12.3x4\""},
      {2, "  3.12          0.00", "massbal:3: cannot read a value from \"\""},
      {2, "  3.12     **   0.00", "massbal:3: cannot read a value from \"**\""},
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
       "massbal:2: the cell at (130.00, 200.00) lies outside the grid of 3 by 2 cells of "
       "input1.txt"},
      {1, "    110.00      180.00      905.50",
       "massbal:2: the cell at (110.00, 180.00) lies outside the grid of 3 by 2 cells of "
       "input1.txt"},
      {1, "    105.00      200.00      905.50",
       "massbal:2: the cell at (105.00, 200.00) is not on a cell centre of the grid of "
       "input1.txt"},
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
    EXPECT_FALSE(parse_result("massbal", crlf(lines), "input1.txt", small_params(), small_grid(),
                              &res, &error))
        << r.replacement;
    EXPECT_EQ(error, r.message);
  }
}

TEST(ParseResult, DiagnosesAFileThatEndsEarly) {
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
    EXPECT_FALSE(parse_result("massbal", crlf(lines), "input1.txt", small_params(), small_grid(),
                              &res, &error));
    EXPECT_EQ(error, r.message);
  }
}

TEST(ParseResult, RunOfNoYearsHasAnEmptyHeaderAndNoCell) {
  Params p = small_params();
  p.nannee = 0;
  const Result r = parse_ok("\r\n", p, small_grid());
  EXPECT_TRUE(r.years.empty());
  EXPECT_TRUE(r.cells.empty());
  Result res;
  std::string error;
  EXPECT_FALSE(
      parse_result("massbal", crlf({"  1963"}), "input1.txt", p, small_grid(), &res, &error));
  EXPECT_EQ(error,
            "massbal:1: input1.txt gives 0 years, so the header should be empty, found "
            "\"  1963\"");
  EXPECT_FALSE(
      parse_result("massbal", crlf({"", kResult[1]}), "input1.txt", p, small_grid(), &res, &error));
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

TEST(ParseResult, ReadsTheSecondLineOfRunsOverEightyYears) {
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
  EXPECT_FALSE(parse_result(
      "massbal",
      crlf({lr.header1, lr.header2, position, lr.values1, lr.values2, lr.codes1, "  " + lr.codes2}),
      "input1.txt", p, small_grid(), &res, &error));
  EXPECT_EQ(error, "massbal:7: a line of 5 codes has 29 columns, this one has 31: \"  " +
                       lr.codes2 + "\"");
  // A header that stops after 80 years.
  EXPECT_FALSE(
      parse_result("massbal", crlf({lr.header1}), "input1.txt", p, small_grid(), &res, &error));
  EXPECT_EQ(error, "massbal:1: the file ends before the header of years");
}

// ---------------------------------------------------------------------------------------
// Grids and the table

TEST(AsciiGrid, WritesTheWholeGridTopRowFirst) {
  const Grid g = small_grid();
  const Result r = parse_ok(crlf(kResult), small_params(), g);
  EXPECT_EQ(ascii_grid(r, g, 0),
            "ncols 3\n"
            "nrows 2\n"
            "xllcorner 95\n"
            "yllcorner 195\n"
            "cellsize 10\n"
            "NODATA_value -9999\n"
            "-9999 -9999 -9999\n"
            "-9999 3.12 -9999\n");
}

TEST(AsciiGrid, HoldsEachYearsValuesCellByCell) {
  const Grid g = small_grid();
  const Result r = parse_ok(crlf(kResult), small_params(), g);
  // Top row (y 210) first.  NODATA for the cell without a line, for code 0, and for the
  // asterisks, NaN and -Inf.
  const std::vector<std::vector<std::string>> expect[] = {
      {{"-9999", "-9999", "-9999"}, {"-9999", "3.12", "-9999"}},
      {{"-9999", "-9999", "-9999"}, {"-9999", "-1.50", "-9999"}},
      {{"-0.25", "-9999", "1.00"}, {"-9999", "-9999", "-9999"}},
  };
  for (int k = 0; k < 3; ++k) {
    const Asc asc = parse_asc(ascii_grid(r, g, k));
    EXPECT_EQ(asc.rows, expect[k]) << "year index " << k;
  }
}

TEST(AsciiGrid, HeaderPlacesTheLowerLeftCorner) {
  Params p = small_params();
  p.xorig = 321800;
  p.yorig = 6849900;
  p.pas = 200;
  p.xetend = 2500;
  p.yetend = 2500;
  Grid g;
  std::string error;
  ASSERT_TRUE(make_grid(p, "input1.txt", &g, &error));
  const Result r = parse_ok(crlf({"  1963   1964   1965", " 322000.00  6850100.00     1005.00",
                                  "  3.12   2.33   0.00", "  1      1      0"}),
                            p, g);
  const Asc asc = parse_asc(ascii_grid(r, g, 1));
  EXPECT_EQ(asc.header.at("ncols"), "13");
  EXPECT_EQ(asc.header.at("nrows"), "13");
  EXPECT_EQ(asc.header.at("xllcorner"), "321700");
  EXPECT_EQ(asc.header.at("yllcorner"), "6849800");
  EXPECT_EQ(asc.header.at("cellsize"), "200");
  ASSERT_EQ(asc.rows.size(), 13u);
  EXPECT_EQ(asc.rows[11][1], "2.33");  // second row from the bottom, second column
  int values = 0;
  for (const auto& row : asc.rows) {
    EXPECT_EQ(row.size(), 13u);
    values += static_cast<int>(
        std::count_if(row.begin(), row.end(), [](const std::string& v) { return v != "-9999"; }));
  }
  EXPECT_EQ(values, 1);
}

TEST(CellsCsv, OneRowPerCellAndYear) {
  const Result r = parse_ok(crlf(kResult), small_params(), small_grid());
  EXPECT_EQ(cells_csv(r),
            "x,y,z,year,value,code\n"
            "110.00,200.00,905.50,1963,3.12,1\n"
            "110.00,200.00,905.50,1964,-1.50,1\n"
            "110.00,200.00,905.50,1965,,0\n"
            "100.00,210.00,,1963,,1\n"
            "100.00,210.00,,1964,,1\n"
            "100.00,210.00,,1965,-0.25,1\n"
            "120.00,210.00,1012.25,1963,,0\n"
            "120.00,210.00,1012.25,1964,,1\n"
            "120.00,210.00,1012.25,1965,1.00,1\n");
}

// ---------------------------------------------------------------------------------------
// Maps

// The fill of every cell square of an SVG, keyed by its title ("x 110.00, y 200.00: 3.12").
std::map<std::string, std::string> cell_fills(const std::string& svg) {
  std::map<std::string, std::string> fills;
  static const std::regex cell(
      "<rect class=\"cell\"[^>]* fill=\"(#[0-9a-f]{6})\"><title>([^<]*)</title>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), cell), end; it != end; ++it) {
    fills[(*it)[2].str()] = (*it)[1].str();
  }
  return fills;
}

int channel(const std::string& colour, int i) {
  return std::stoi(colour.substr(1 + 2 * static_cast<std::size_t>(i), 2), nullptr, 16);
}

TEST(MapSvg, ColoursOnOneScaleCentredOnZero) {
  const Grid g = small_grid();
  Params p = small_params();
  // The same values (2.00, 0.00, -2.00) in two years, and a largest |value| of 4 in another.
  const Result r = parse_ok(
      crlf({"  1963   1964   1965", "    100.00      200.00      900.00", "  2.00   2.00  -4.00",
            "  1      1      1", "    110.00      200.00      900.00", "  0.00   0.00   0.00",
            "  1      1      1", "    120.00      200.00      900.00", " -2.00  -2.00   4.00",
            "  1      1      1"}),
      p, g);
  const double limit = scale_limit(r);
  EXPECT_EQ(limit, 4.0);
  const auto y1 = cell_fills(map_svg(r, g, 0, limit, {"massbal"}));
  const auto y2 = cell_fills(map_svg(r, g, 1, limit, {"massbal"}));
  const auto y3 = cell_fills(map_svg(r, g, 2, limit, {"massbal"}));
  ASSERT_EQ(y1.size(), 3u);
  // The same value has the same colour in every year.
  EXPECT_EQ(y1.at("x 100.00, y 200.00: 2.00"), y2.at("x 100.00, y 200.00: 2.00"));
  EXPECT_EQ(y1.at("x 120.00, y 200.00: -2.00"), y2.at("x 120.00, y 200.00: -2.00"));
  const std::string gain = y1.at("x 100.00, y 200.00: 2.00");
  const std::string zero = y1.at("x 110.00, y 200.00: 0.00");
  const std::string loss = y1.at("x 120.00, y 200.00: -2.00");
  const std::string big_gain = y3.at("x 120.00, y 200.00: 4.00");
  const std::string big_loss = y3.at("x 100.00, y 200.00: -4.00");
  // Gains blue, losses red, zero nearly white; the ends of the scale darker than the middle.
  EXPECT_GT(channel(gain, 2), channel(gain, 0));
  EXPECT_GT(channel(loss, 0), channel(loss, 2));
  for (int i = 0; i < 3; ++i) EXPECT_GT(channel(zero, i), 230) << zero;
  auto light = [&](const std::string& c) { return channel(c, 0) + channel(c, 1) + channel(c, 2); };
  EXPECT_LT(light(big_gain), light(gain));
  EXPECT_LT(light(big_loss), light(loss));
  // The colour bar is labelled over the shared scale -4..4.
  const std::string svg = map_svg(r, g, 0, limit, {"massbal"});
  EXPECT_NE(svg.find(">-4</text>"), std::string::npos);
  EXPECT_NE(svg.find(">4</text>"), std::string::npos);
  EXPECT_NE(svg.find(">1963</text>"), std::string::npos);
}

TEST(ScaleLimit, IgnoresCellsWithoutValues) {
  // The -0.00 and 0.00 under code 0 and the asterisks do not count; 3.12 is the largest.
  const Result r = parse_ok(crlf(kResult), small_params(), small_grid());
  EXPECT_EQ(scale_limit(r), 3.12);
  Params p = small_params();
  p.nannee = 0;
  EXPECT_EQ(scale_limit(parse_ok("\r\n", p, small_grid())), 1.0);
}

// ---------------------------------------------------------------------------------------
// The program

struct Fixture {
  TempDir dir;
  std::string result;
  Fixture() {
    write_file(dir / "input1.txt", kParams);
    result = dir / "massbal";
    write_file(result, crlf(kResult));
  }
};

TEST(Run, WritesEveryOutputAndSaysSo) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  const Outcome o = run_carte({"--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(list_dir(out),
            (std::set<std::string>{"1963.asc", "1964.asc", "1965.asc", "1963.svg", "1964.svg",
                                   "1965.svg", "cells.csv", "overview.svg"}));
  EXPECT_EQ(o.out,
            "carte: wrote 3 grids to " + out +
                "/ (YEAR.asc)\n"
                "carte: wrote 3 maps to " +
                out +
                "/ (YEAR.svg)\n"
                "carte: wrote the overview of 3 years to " +
                out +
                "/overview.svg\n"
                "carte: wrote 9 rows to " +
                out +
                "/cells.csv\n"
                "carte: 3 values printed as asterisks, NaN or Inf: NODATA in the grids, empty in "
                "cells.csv\n"
                "carte: 1 mean z printed as asterisks, NaN or Inf: empty in cells.csv\n");
  const Result r = parse_ok(crlf(kResult), small_params(), small_grid());
  EXPECT_EQ(read_file(out + "/1965.asc"), ascii_grid(r, small_grid(), 2));
  EXPECT_EQ(read_file(out + "/cells.csv"), cells_csv(r));
  // Nothing else beside the output folder: the temporary folder is gone.
  EXPECT_EQ(list_dir(fx.dir.path()), (std::set<std::string>{"input1.txt", "massbal", "maps"}));
}

TEST(Run, EverySvgIsWellFormedWithOneSquarePerCellWithData) {
  if (!have_tool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  Fixture fx;
  // The file name goes into the titles: one that needs escaping.
  const std::string odd = fx.dir / "mass&bal<1>";
  fs::copy_file(fx.result, odd);
  const std::string out = fx.dir / "maps";
  ASSERT_EQ(run_carte({"--out", out, odd}).status, 0);
  // Cells with data: 1963 one, 1964 one, 1965 two; three accepted cells.
  const std::map<std::string, int> data = {
      {"1963.svg", 1}, {"1964.svg", 1}, {"1965.svg", 2}, {"overview.svg", 4}};
  for (const auto& [name, cells] : data) {
    const std::string path = out + "/" + name;
    const std::string check = "xmllint --noout '" + path + "' 2>'" + fx.dir / "xmllint.err" + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << name << ": " << read_file(fx.dir / "xmllint.err");
    const std::string svg = read_file(path);
    EXPECT_EQ(count_of(svg, "<rect class=\"cell\""), cells) << name;
    const int accepted = name == "overview.svg" ? 9 : 3;
    EXPECT_EQ(count_of(svg, "<rect class=\"cell\"") + count_of(svg, "<rect class=\"nodata\""),
              accepted)
        << name;
  }
}

TEST(Run, ReadsTheParametersBesideTheResultFileOrNamedByParams) {
  Fixture fx;
  TempDir elsewhere;
  write_file(elsewhere / "run.txt", kParams);
  fs::remove(fx.dir / "input1.txt");
  const Outcome missing = run_carte({"--out", fx.dir / "maps", fx.result});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "carte: " + fx.dir / "input1.txt" + ": cannot open it: no such file\n");
  const Outcome named =
      run_carte({"--params=" + elsewhere / "run.txt", "--out=" + fx.dir / "maps", fx.result});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(fs::exists(fx.dir / "maps/1963.asc"));
}

TEST(Run, MalformedFileLeavesTheOutputFolderAsItWas) {
  Fixture fx;
  std::vector<std::string> lines = kResult;
  lines[5] = "******  1.2x4  -0.25";
  write_file(fx.result, crlf(lines));
  const std::string out = fx.dir / "maps";
  fs::create_directory(out);
  write_file(out + "/1963.asc", "old");
  const Outcome o = run_carte({"--out", out, fx.result});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "carte: " + fx.result + ":6: cannot read a value from \"1.2x4\"\n");
  EXPECT_EQ(list_dir(out), std::set<std::string>{"1963.asc"});
  EXPECT_EQ(read_file(out + "/1963.asc"), "old");
  EXPECT_EQ(list_dir(fx.dir.path()), (std::set<std::string>{"input1.txt", "massbal", "maps"}));
}

TEST(Run, FailureToPlaceAFileLeavesNothingNew) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  fs::create_directories(out + "/1964.svg");  // a folder where a map should go
  const Outcome o = run_carte({"--out", out, fx.result});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "carte: " + out + "/1964.svg: cannot replace it: it is a folder\n");
  EXPECT_EQ(list_dir(out), std::set<std::string>{"1964.svg"});
  EXPECT_TRUE(fs::is_empty(out + "/1964.svg"));
}

TEST(Run, MissingOutputFolderIsCreatedOnlyOnSuccess) {
  Fixture fx;
  std::vector<std::string> lines = kResult;
  lines[0] = "  1963   1964   1966";
  write_file(fx.dir / "bad", crlf(lines));
  const Outcome bad = run_carte({"--out", fx.dir / "new", fx.dir / "bad"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_FALSE(fs::exists(fx.dir / "new"));
  EXPECT_EQ(list_dir(fx.dir.path()), (std::set<std::string>{"input1.txt", "massbal", "bad"}));
  const Outcome good = run_carte({"--out", fx.dir / "new/", fx.result});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(list_dir(fx.dir / "new").size(), 8u);
  const Outcome deep = run_carte({"--out", fx.dir / "no/such", fx.result});
  EXPECT_EQ(deep.status, 2);
  EXPECT_EQ(deep.err, "carte: " + fx.dir / "no/such" + ": cannot create it: the folder " +
                          fx.dir / "no" + " does not exist\n");
}

TEST(Run, UsageErrorsExitTwoWithTheUsageLine) {
  const std::string usage = "usage: carte [--params FILE] [--out DIR] RESULT_FILE\n";
  struct Row {
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      {{}, "no result file named"},
      {{"--frob", "massbal"}, "unknown option --frob"},
      {{"massbal", "--out"}, "--out needs a value"},
      {{"--params=", "massbal"}, "--params needs a value that is not empty"},
      {{"massbal", "massbaln"}, "one result file only, found massbal and massbaln"},
  };
  for (const Row& r : rows) {
    const Outcome o = run_carte(r.args);
    EXPECT_EQ(o.status, 2) << r.message;
    EXPECT_EQ(o.err, std::string("carte: ") + r.message + "\n" + usage);
    EXPECT_EQ(o.out, "");
  }
  const Outcome help = run_carte({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind(usage, 0), 0u);
  EXPECT_EQ(help.err, "");
}

TEST(Run, RunOfNoYearsWritesTheTableHeaderAndAnOverview) {
  TempDir dir;
  std::string params = kParams;
  params.replace(params.rfind("3\n"), 2, "0\n");
  write_file(dir / "input1.txt", params);
  write_file(dir / "massbal", "\r\n");
  const Outcome o = run_carte({"--out", dir / "maps", dir / "massbal"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(list_dir(dir / "maps"), (std::set<std::string>{"cells.csv", "overview.svg"}));
  EXPECT_EQ(read_file(dir / "maps/cells.csv"), "x,y,z,year,value,code\n");
  EXPECT_EQ(o.out.rfind("carte: wrote 0 grids to ", 0), 0u);
}

// The program as a process: exit statuses, the streams, and stdout flushed before exit.
TEST(Program, ExitStatusAndStreams) {
  Fixture fx;
  const std::string out = fx.dir / "out.txt", err = fx.dir / "err.txt";
  // Runs carte in the fixture's folder.
  auto exec = [&](const std::string& args) {
    const std::string cmd = "cd '" + fx.dir.path().string() + "' && '" + CARTE_EXE + "' " + args +
                            " >'" + out + "' 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(exec("--help"), 0);
  EXPECT_EQ(read_file(out).rfind("usage: carte", 0), 0u);
  EXPECT_EQ(exec("--nope"), 2);
  EXPECT_EQ(read_file(err),
            "carte: unknown option --nope\n"
            "usage: carte [--params FILE] [--out DIR] RESULT_FILE\n");
  // By default into carte/ of the current folder, reading input1.txt beside the result file.
  EXPECT_EQ(exec("massbal"), 0) << read_file(err);
  EXPECT_EQ(read_file(out).rfind("carte: wrote 3 grids to carte/ (YEAR.asc)\n", 0), 0u);
  EXPECT_EQ(count_of(read_file(out), "\n"), 6);
  EXPECT_EQ(list_dir(fx.dir / "carte").size(), 8u);
}

// ---------------------------------------------------------------------------------------
// End to end: the run grids a small points file, carte maps its result.

TEST(EndToEnd, GridsMatchTheRunsResultFile) {
  const std::string file8b = CARTE_FILE8B;
  if (file8b.empty()) GTEST_SKIP() << "the build has no file8b target";
  TempDir dir;
  // 3 by 2 cells of 100 m from (1000, 2000); years 2001 to 2003.
  write_file(dir / "input1.txt",
             "1.0 0.0 0.0 2.0      factor 1/2\n"
             "1000.0 2000.0\n"
             "100.0 300.0 200.0\n"
             "'points.dat'\n"
             "2001\n"
             "3\n");
  write_file(dir / "points.dat",
             // cell (1, 0): 2001 mean of 2 and 4, 2002 -1.5
             "2001 1110 1990 500 2.0\n"
             "2001 1090 2010 520 4.0\n"
             "2002 1100 2000 510 -1.5\n"
             // cell (0, 1): 2001 and 2003
             "2001 1000 2100 800 1.0\n"
             "2003 1020 2080 800 0.5\n"
             // cell (2, 1): one year only, not accepted
             "2002 1200 2100 700 9.0\n");
  const std::string cmd = "cd '" + dir.path().string() + "' && '" + file8b + "' 2>err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "err.txt");
  // The run's file itself, against the sums above.
  EXPECT_EQ(read_file(dir / "massbal"),
            crlf({"  2001   2002   2003", "   1100.00     2000.00      510.00",
                  "  3.00  -1.50   0.00", "  1      1      0", "   1000.00     2100.00      800.00",
                  "  1.00   0.00   0.50", "  1      0      1"}));
  for (const char* name : {"massbal", "massbaln"}) {
    const std::string out = dir / (std::string("maps_") + name);
    const Outcome o = run_carte({"--out", out, dir / name});
    ASSERT_EQ(o.status, 0) << o.err;
    const double f = std::string(name) == "massbaln" ? 2.0 : 1.0;
    auto v = [&](double x) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", x * f);
      return std::string(buf);
    };
    const std::vector<std::vector<std::string>> expect[] = {
        {{v(1.0), "-9999", "-9999"}, {"-9999", v(3.0), "-9999"}},
        {{"-9999", "-9999", "-9999"}, {"-9999", v(-1.5), "-9999"}},
        {{v(0.5), "-9999", "-9999"}, {"-9999", "-9999", "-9999"}},
    };
    const char* years[] = {"2001", "2002", "2003"};
    for (int k = 0; k < 3; ++k) {
      const Asc asc = parse_asc(read_file(out + "/" + years[k] + ".asc"));
      EXPECT_EQ(asc.header.at("xllcorner"), "950");
      EXPECT_EQ(asc.header.at("yllcorner"), "1950");
      EXPECT_EQ(asc.rows, expect[k]) << name << " " << years[k];
    }
  }
}

}  // namespace
}  // namespace carte
