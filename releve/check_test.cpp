// releve check: each way a point file is silently misread, named with its line; the shipped
// examples against what file8b writes and against a plain recount from the rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"
#include "testutil/run_fixture.hpp"
#include "testutil/testutil.hpp"

namespace releve {
namespace {

namespace fs = std::filesystem;
using testutil::Outcome;
using TempDir = testutil::TempFolder;

// releve with `args`, called in this process.
Outcome run_releve(const std::vector<std::string>& args) {
  return testutil::call(run, "releve", args);
}

// A grid of 3 x 2 cells of 1 centred at x 1, 2, 3 and y 1, 2, for the years 2001 to 2005.
std::string small_grid() {
  return run::params_text(testutil::fixture::params_of({.xorig = 1,
                                                        .yorig = 1,
                                                        .pas = 1,
                                                        .xetend = 2.5,
                                                        .yetend = 1.5,
                                                        .first_year = 2001,
                                                        .nannee = 5,
                                                        .nomfic = "points.dat"}));
}

Outcome check_in(const TempDir& dir, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"check", "--params", dir / "input1.txt"};
  args.insert(args.end(), more.begin(), more.end());
  return run_releve(args);
}

// Each case the run reads without a word: status 1, and the line named with what went wrong.
TEST(Check, NamesEverySilentMisreading) {
  TempDir dir;
  const std::string pts = dir / "points.dat";
  const std::string unit = "unit 11 (" + pts + ")";
  struct Row {
    const char* name;
    std::string points;
    std::string finding;  // a whole line of the report
  } rows[] = {
      {"empty field", "2001,1.2,1.1,,1.0\r\n2002 1.3 0.9 100 2.0\r\n",
       pts + ", line 1: the record took its values from lines 1 to 2: 2001,1.2,1.1,,1.0 / 2002 "
             "1.3 0.9 100 2.0 (an empty field or a missing value?); the rest of line 2 is "
             "dropped"},
      {"four fields", "2001 1.2 1.1 1.0\r\n2002 1.3 0.9 100 2.0\r\n",
       pts + ", line 1: the record took its values from lines 1 to 2: 2001 1.2 1.1 1.0 / 2002 "
             "1.3 0.9 100 2.0 (an empty field or a missing value?); the rest of line 2 is "
             "dropped"},
      {"decimal comma", "2001 1.2 1.1 100 1.0\r\n2002 1.3 0.9 100 -1,2\r\n",
       pts + ", line 2: the line holds 6 values: the run takes five and drops \"2\" (a decimal "
             "comma? the run reads \"-1,2\" as -1 and 2)"},
      {"CR-only line ends", "2001 1.2 1.1 100 1.0\r2002 1.3 0.9 100 2.0\r2003 1.2 1.1 100 1\r",
       pts + ", line 1: CR-only line ends: the line holds 3 lines ended by a CR alone, which "
             "the run reads as one line, taking only its first record; convert the line ends "
             "to CR LF or LF"},
      {"header", "year x y z value\r\n2001 1.2 1.1 100 1.0\r\n",
       pts + ", line 1: not a record, and the run stops here: " + unit +
           ", line 1: cannot read an integer from \"year\" (a header line? the point file "
           "holds records only)"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "2001 1.2 1.1 100 1.0\r\n",
       pts + ", line 1: not a record, and the run stops here: " + unit +
           ", line 1: cannot read an integer from \"\\xef\\xbb\\xbf2001\" (the file starts "
           "with a byte-order mark: save it without one)"},
      {"bad value", "2001 1.2 1.1 100 1.0\r\n2001.5 1.2 1.1 100 1.0\r\n",
       pts + ", line 2: not a record, and the run stops here: " + unit +
           ", line 2: cannot read an integer from \"2001.5\""},
      {"last record cut short", "2001 1.2 1.1 100 1.0\r\n2002 1.3\r\n",
       pts + ", line 2: the file ends inside a record (2 of its 5 values): the run does not "
             "use it"},
  };
  testutil::write_file(dir / "input1.txt", small_grid());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testutil::write_file(pts, row.points);
    const Outcome o = check_in(dir);
    EXPECT_EQ(o.status, 1) << o.err;
    const std::vector<std::string> lines = testutil::lines_of(o.out);
    ASSERT_GE(lines.size(), 3u) << o.out;
    EXPECT_EQ(lines[0], dir / "input1.txt" + ": 6 cells visited in 2 rows, cells of 1, years " +
                            "2001-2005; point file " + pts);
    EXPECT_EQ(lines[1], row.finding);
    EXPECT_EQ(o.err, "");
  }
}

// The fate of each record and cell in a small grid, the summary, --list, and a remark after
// the values, which is reported but misreads nothing.
TEST(Check, SaysWhereEachRecordGoes) {
  TempDir dir;
  testutil::write_file(dir / "input1.txt", small_grid());
  testutil::write_file(dir / "points.dat", testutil::crlf({
                                               "2001 1.2 1.1 100 1.0",
                                               "2002 1.3 0.9 100 2.0 stake moved",
                                               "2001 1.5 1.0 100 1.0",
                                               "2001 9 9 100 1",
                                               "2001 0.005 1 100 1",
                                               "1990 2 2 100 1",
                                               "2003 3 1 5 1",
                                           }));
  const std::string summary =
      "7 records: 4 in a cell (0 in two), 1 on a cell edge, 1 outside the grid, 1 with x below "
      "0.01, 1 outside 2001-2005, 1 with z not above 10; 2 cells with data, 1 written, 1 with "
      "one year only\n";
  const std::string remark = dir / "points.dat" +
                             ", line 2: a remark after the five values, which the run drops: "
                             "\"stake moved\"\n";
  const std::string head = dir / "input1.txt" +
                           ": 6 cells visited in 2 rows, cells of 1, years 2001-2005; point "
                           "file " +
                           (dir / "points.dat") + "\n";
  const Outcome o = check_in(dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, head + remark + summary);
  struct Row {
    const char* kind;
    std::string listed;
  } rows[] = {
      {"edge", "line 3: 2001 1.5 1.0 100 1.0  ->  no cell: on a cell edge\n"},
      {"outside", "line 4: 2001 9 9 100 1  ->  no cell: outside the grid\n"},
      {"small-x", "line 5: 2001 0.005 1 100 1  ->  no cell: x below 0.01\n"},
      {"years", "line 6: 1990 2 2 100 1  ->  cell 5 at 2 2\n"},
      {"low-z", "line 7: 2003 3 1 5 1  ->  cell 3 at 3 1\n"},
      {"one-cell",
       "line 1: 2001 1.2 1.1 100 1.0  ->  cell 1 at 1 1\n"
       "line 2: 2002 1.3 0.9 100 2.0 stake moved  ->  cell 1 at 1 1\n"
       "line 6: 1990 2 2 100 1  ->  cell 5 at 2 2\n"
       "line 7: 2003 3 1 5 1  ->  cell 3 at 3 1\n"},
      {"remark", "line 2: 2002 1.3 0.9 100 2.0 stake moved\n"},
      {"written", "cell 1 at 1 1: data in 2 years, 2001 to 2002\n"},
      {"one-year", "cell 3 at 3 1: data in 1 year, 2003\n"},
      {"two-cells", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    const Outcome l = check_in(dir, {"--list", row.kind});
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.out, head + remark + row.listed + summary);
  }
  const Outcome bad = check_in(dir, {"--list", "cells"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.substr(0, 45), "releve: --list cells: not a kind; the kinds a");
}

// A record on a shared edge within rounding: centres are running sums of 0.1, so 0.45 lies
// strictly within half a step of both 0.4 and 0.5 and the run gives it to both cells.
TEST(Check, CountsARecordInTwoCells) {
  TempDir dir;
  const run::Params p = testutil::fixture::params_of({.pas = 0.1,
                                                      .xetend = run::extent_for(10, 0.1),
                                                      .yetend = run::extent_for(1, 0.1),
                                                      .first_year = 2001,
                                                      .nannee = 1,
                                                      .nomfic = "points.dat"});
  testutil::write_file(dir / "input1.txt", run::params_text(p));
  testutil::write_file(dir / "points.dat", "2001 0.45 0 100 1\r\n");
  const Outcome o = check_in(dir, {"--list", "two-cells"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            dir / "input1.txt" + ": 10 cells visited in 1 row, cells of 0.1, years 2001-2001; " +
                "point file " + (dir / "points.dat") +
                "\n"
                "line 1: 2001 0.45 0 100 1  ->  cell 5 at 0.4 0 and cell 6 at 0.5 0\n"
                "1 record: 1 in a cell (1 in two), 0 on a cell edge, 0 outside the grid, 0 outside "
                "2001-2001; 2 cells with data, 0 written, 2 with one year only\n");
}

TEST(Check, CannotRun) {
  TempDir dir;
  Outcome o = check_in(dir);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "releve: unit 14 (" + (dir / "input1.txt") + "): cannot open: no such file\n");
  testutil::write_file(dir / "input1.txt", small_grid());
  o = check_in(dir);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "releve: " + (dir / "points.dat") + ": cannot open it: No such file or directory\n");
}

// What a plain reading of the rules gives for a point file: centres xorig + i * pas while
// i * pas is below the extent (the first row always), a record in a cell when strictly within
// half a step of its centre along x and y, on an edge when within it only with equality.
struct Recount {
  long visited = 0, rows = 0;
  long records = 0, in_cell = 0, in_two = 0, edge = 0, outside = 0, years_out = 0;
  long with_data = 0, written = 0, one_year = 0;
  std::vector<long> edge_lines;
};

Recount recount(const run::Params& p, const std::string& points) {
  std::vector<double> xs, ys;
  for (int i = 0; i == 0 || i * p.pas < p.xetend; ++i) xs.push_back(p.xorig + i * p.pas);
  for (int j = 0; j == 0 || j * p.pas < p.yetend; ++j) ys.push_back(p.yorig + j * p.pas);
  std::map<std::pair<int, int>, std::set<int>> years;
  Recount r;
  r.visited = static_cast<long>(xs.size() * ys.size());
  r.rows = static_cast<long>(ys.size());
  const double half = p.pas / 2;
  long line = 0;
  for (const std::string& text : testutil::lines_of(points)) {
    ++line;
    std::istringstream s(text);
    int year = 0;
    double x = 0, y = 0, z = 0, value = 0;
    if (!(s >> year >> x >> y >> z >> value)) continue;
    ++r.records;
    const bool year_in = year >= p.first_year && year < p.first_year + p.nannee;
    r.years_out += !year_in;
    int cells = 0;
    bool near = false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      for (std::size_t j = 0; j < ys.size(); ++j) {
        const double dx = std::fabs(x - xs[i]), dy = std::fabs(y - ys[j]);
        if (dx < half && dy < half) {
          ++cells;
          if (year_in) years[{static_cast<int>(i), static_cast<int>(j)}].insert(year);
        }
        near |= dx <= half && dy <= half;
      }
    }
    if (cells > 0) {
      ++r.in_cell;
      r.in_two += cells > 1;
    } else if (near) {
      ++r.edge;
      r.edge_lines.push_back(line);
    } else {
      ++r.outside;
    }
  }
  for (const auto& [cell, ys_of] : years) {
    r.with_data += !ys_of.empty();
    r.written += ys_of.size() >= 2;
    r.one_year += ys_of.size() == 1;
  }
  return r;
}

// The shipped examples: nothing misread, and the summary's counts equal the cells file8b
// writes and a plain recount from the rules; --list edge names the recount's edge records.
TEST(Check, ShippedExamplesAgreeWithTheRunAndARecount) {
  for (const char* example : {"alfotbreen", "nigardsbreen"}) {
    SCOPED_TRACE(example);
    TempDir dir;
    for (const char* name : {"input1.txt", "points.dat"}) {
      fs::copy_file(fs::path(RELEVE_EXAMPLES) / example / name, dir.path() / name);
    }
    const Outcome o = check_in(dir);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const std::regex form(
        "^(.*): (\\d+) cells visited in (\\d+) rows, cells of (\\d+), years (\\d+)-(\\d+); "
        "point file (.*)\n"
        "(\\d+) records: (\\d+) in a cell \\((\\d+) in two\\), (\\d+) on a cell edge, (\\d+) "
        "outside the grid, (\\d+) outside (\\d+)-(\\d+); (\\d+) cells with data, (\\d+) "
        "written, (\\d+) with one year only\n$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(o.out, m, form)) << o.out;
    auto n = [&](int i) { return std::stol(m[i + 7].str()); };

    run::Params p;
    std::string error;
    ASSERT_TRUE(run::read_params(dir / "input1.txt", recio::Status::kOld, p, &error)) << error;
    const Recount r = recount(p, testutil::read_file(dir / "points.dat"));
    EXPECT_EQ(m[1].str(), dir / "input1.txt");
    EXPECT_EQ(std::stol(m[2].str()), r.visited);
    EXPECT_EQ(std::stol(m[3].str()), r.rows);
    EXPECT_EQ(std::stod(m[4].str()), p.pas);
    EXPECT_EQ(std::stol(m[5].str()), p.first_year);
    EXPECT_EQ(std::stol(m[6].str()), p.first_year + p.nannee - 1);
    EXPECT_EQ(m[7].str(), dir / "points.dat");
    EXPECT_EQ(n(1), r.records);
    EXPECT_EQ(n(2), r.in_cell);
    EXPECT_EQ(n(3), r.in_two);
    EXPECT_EQ(n(4), r.edge);
    EXPECT_EQ(n(5), r.outside);
    EXPECT_EQ(n(6), r.years_out);
    EXPECT_EQ(n(7), p.first_year);
    EXPECT_EQ(n(8), p.first_year + p.nannee - 1);
    EXPECT_EQ(n(9), r.with_data);
    EXPECT_EQ(n(10), r.written);
    EXPECT_EQ(n(11), r.one_year);

    // file8b itself, and the cells of the massbal it writes.
    const Outcome run = testutil::shell(dir.path(), RELEVE_FILE8B);
    ASSERT_EQ(run.status, 0) << run.err;
    auto sweep = std::make_unique<run::Sweep>();
    ASSERT_TRUE(run::lay_out(p, *sweep, &error)) << error;
    run::Result result;
    ASSERT_TRUE(run::read_result("massbal", testutil::read_file(dir / "massbal"), "input1.txt", p,
                                 *sweep, &result, &error))
        << error;
    EXPECT_EQ(static_cast<long>(result.cells.size()), n(10));

    const Outcome edges = check_in(dir, {"--list", "edge"});
    std::vector<long> listed;
    for (const std::string& line : testutil::lines_of(edges.out)) {
      if (line.rfind("line ", 0) == 0) listed.push_back(std::stol(line.substr(5)));
    }
    EXPECT_EQ(listed, r.edge_lines);
    EXPECT_FALSE(listed.empty());
  }
}

// The run and the check see the same misreading: a record over two lines is noted by file8b
// with its line, and the check names the same line.
TEST(Check, NamesTheLineTheRunNotes) {
  TempDir dir;
  testutil::write_file(dir / "input1.txt", small_grid());
  testutil::write_file(dir / "points.dat",
                       testutil::crlf({"2001 1.2 1.1 100 1.0", "2002 1.3 0.9 100 2.0",
                                       "2003 2.1 1.0 100", "2004 2.2 1.1 100 1.0"}));
  const Outcome run = testutil::shell(dir.path(), RELEVE_FILE8B);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("1 record took its values from more than one line (first at line 3)"),
            std::string::npos)
      << run.err;
  const Outcome o = check_in(dir);
  EXPECT_EQ(o.status, 1);
  const std::vector<std::string> lines = testutil::lines_of(o.out);
  ASSERT_EQ(lines.size(), 3u) << o.out;
  EXPECT_EQ(lines[1].rfind(
                dir / "points.dat" + ", line 3: the record took its values from lines 3 to 4", 0),
            0u)
      << o.out;
}

}  // namespace
}  // namespace releve
