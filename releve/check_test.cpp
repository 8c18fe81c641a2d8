// releve check: each way a point file is silently misread, named with its line; the shipped
// examples against what file8b writes and against a plain recount from the rules.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "tool/tool.hpp"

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
// the values, which is reported but misreads nothing.  Records the run loses give status 1
// unless --allow accepts them.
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
      "one year only (1 record)\n";
  const std::string lost =
      "lost: 1 record on a cell edge, 1 outside the grid, 1 outside 2001-2005, 1 with x below "
      "0.01 (--list edge, --list outside, --list years, --list small-x); releve grid without "
      "--corner places a grid that holds every record; releve grid without --years takes the "
      "years of the records; the run leaves out every x below 0.01; --allow "
      "edge,outside,years,small-x accepts them\n";
  const std::string remark = dir / "points.dat" +
                             ", line 2: a remark after the five values, which the run drops: "
                             "\"stake moved\"\n";
  const std::string head = dir / "input1.txt" +
                           ": 6 cells visited in 2 rows, cells of 1, years 2001-2005; point "
                           "file " +
                           (dir / "points.dat") + "\n";
  const Outcome o = check_in(dir);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, head + remark + summary + lost);
  const Outcome allowed = check_in(dir, {"--allow", "edge,outside", "--allow", "years,small-x"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.out, head + remark + summary);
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
      {"written", "cell 1 at 1 1: data in 2 years, 2001 to 2002 (2 records)\n"},
      {"one-year", "cell 3 at 3 1: data in 1 year, 2003 (1 record)\n"},
      {"two-cells", ""},
      {"zero", ""},
      {"duplicate", ""},  // a kind of the import's, and no findings file
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    const Outcome l = check_in(dir, {"--list", row.kind});
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.out, head + remark + row.listed + summary + lost);
  }
  const Outcome bad = check_in(dir, {"--list", "cells"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "releve: --list cells: not a kind; the kinds are multi-line, long, remark, "
            "not-record, one-cell, two-cells, edge, outside, small-x, years, low-z, zero, "
            "written, one-year, fallback, no-height, empty, duplicate, dates-out-of-order, "
            "nodata-like, implausible, height-outside-glacier, period\n");
  const Outcome bad_allow = check_in(dir, {"--allow", "edge,low-z"});
  EXPECT_EQ(bad_allow.status, 2);
  EXPECT_EQ(bad_allow.err,
            "releve: --allow low-z: not a kind of record the run loses; the kinds are edge, "
            "outside, years, small-x\n");
}

// Each kind of record the run loses alone beside a written cell: status 1 with the line that
// says what mends it, and 0 once --allow accepts that kind.
TEST(Check, LostRecordsGiveStatusOne) {
  TempDir dir;
  testutil::write_file(dir / "input1.txt", small_grid());
  const std::vector<std::string> written = {"2001 1.2 1.1 100 1.0", "2002 1.3 0.9 100 2.0"};
  struct Row {
    const char* kind;
    std::string record;
    std::string lost;
  } rows[] = {
      {"edge", "2001 2.5 1 100 1",
       "lost: 1 record on a cell edge (--list edge); releve grid without --corner places a grid "
       "that holds every record; --allow edge accepts them\n"},
      {"outside", "2001 4 1 100 1",
       "lost: 1 record outside the grid (--list outside); releve grid without --corner places a "
       "grid that holds every record; --allow outside accepts them\n"},
      {"years", "2006 2 1 100 1",
       "lost: 1 record outside 2001-2005 (--list years); releve grid without --years takes the "
       "years of the records; --allow years accepts them\n"},
      {"small-x", "2001 0.0099 1 100 1",
       "lost: 1 record with x below 0.01 (--list small-x); the run leaves out every x below "
       "0.01; --allow small-x accepts them\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    std::vector<std::string> records = written;
    records.push_back(row.record);
    testutil::write_file(dir / "points.dat", testutil::crlf(records));
    const Outcome o = check_in(dir);
    EXPECT_EQ(o.status, 1);
    const std::vector<std::string> lines = testutil::lines_of(o.out);
    ASSERT_EQ(lines.size(), 3u) << o.out;
    EXPECT_EQ(lines[2] + "\n", row.lost);
    const Outcome allowed = check_in(dir, {"--allow", row.kind});
    EXPECT_EQ(allowed.status, 0);
    EXPECT_EQ(testutil::lines_of(allowed.out).size(), 2u) << allowed.out;
  }
}

// The zero rule: a cell-year whose running sum comes back to zero (within 0.001) starts its
// mean again with the next value, so the values before it are left out.  Counted in written
// cells only, listed with the record that started the mean again, and what file8b writes agrees.
TEST(Check, ValuesTheZeroRuleLeavesOut) {
  TempDir dir;
  testutil::write_file(dir / "input1.txt", small_grid());
  // Every case in cell 1, with a 2002 record that makes it written.
  struct Row {
    const char* name;
    std::vector<std::string> values_2001;
    double mean;
    std::string listed;
  } rows[] = {
      {"1, -1, 3",
       {"1", "-1", "3"},
       3,
       "line 1: 2001 1.2 1.1 100 1  ->  cell 1 at 1 1: left out of its 2001 mean, the running sum "
       "being back at zero when line 3 came\n"
       "line 2: 2001 1.2 1.1 100 -1  ->  cell 1 at 1 1: left out of its 2001 mean, the running "
       "sum being back at zero when line 3 came\n"},
      {"0.00, 2",
       {"0.00", "2"},
       2,
       "line 1: 2001 1.2 1.1 100 0.00  ->  cell 1 at 1 1: left out of its 2001 mean, the running "
       "sum being back at zero when line 2 came\n"},
      {"0.0005, 2",
       {"0.0005", "2"},
       2,
       "line 1: 2001 1.2 1.1 100 0.0005  ->  cell 1 at 1 1: left out of its 2001 mean, the "
       "running sum being back at zero when line 2 came\n"},
      {"2, -2: a mean of 0, nothing left out", {"2", "-2"}, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> records;
    for (const std::string& v : row.values_2001) records.push_back("2001 1.2 1.1 100 " + v);
    records.push_back("2002 1.3 0.9 100 2.0");
    // In cell 3, with data in 2001 only, the same sum back at zero is not counted.
    for (const char* v : {"1", "-1", "3"}) records.push_back(std::string("2001 3 1 100 ") + v);
    testutil::write_file(dir / "points.dat", testutil::crlf(records));
    const std::size_t dropped = std::count(row.listed.begin(), row.listed.end(), '\n');
    const Outcome o = check_in(dir, {"--list", "zero"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out,
              dir / "input1.txt" +
                  ": 6 cells visited in 2 rows, cells of 1, years 2001-2005; point file " +
                  (dir / "points.dat") + "\n" + row.listed + std::to_string(records.size()) +
                  " records: " + std::to_string(records.size()) +
                  " in a cell (0 in two), 0 on a cell edge, 0 outside the grid, 0 outside "
                  "2001-2005; 2 cells with data, 1 written, 1 with one year only (3 "
                  "records)" +
                  (dropped == 0
                       ? std::string()
                       : "; " + tool::count_of(static_cast<long long>(dropped), "value", "values") +
                             " left out of a mean by the zero rule") +
                  "\n");
    const Outcome run = testutil::shell(dir.path(), RELEVE_FILE8B);
    ASSERT_EQ(run.status, 0) << run.err;
    run::Params p;
    std::string error;
    ASSERT_TRUE(run::read_params(dir / "input1.txt", recio::Status::kOld, p, &error)) << error;
    run::Result result;
    ASSERT_TRUE(run::read_result("massbal", testutil::read_file(dir / "massbal"), "input1.txt", p,
                                 testutil::fixture::sweep_of(p), &result, &error))
        << error;
    ASSERT_EQ(result.cells.size(), 1u);
    EXPECT_EQ(result.cells[0].values[0], row.mean);
  }
}

// What the import found, from the findings file beside the point file: counted by kind in the
// summary, listed with --list KIND (any kind the file holds), and a file that is not one of
// the import's refused with its line.
TEST(Check, CountsAndListsTheImportsFindings) {
  TempDir dir;
  testutil::write_file(dir / "input1.txt", small_grid());
  testutil::write_file(dir / "points.dat",
                       testutil::crlf({"2001 1.2 1.1 100 1.0", "2002 1.3 0.9 100 2.0"}));
  const std::string findings = dir / "points.dat.findings";
  testutil::write_file(findings,
                       "# releve import of stakes.csv\n"
                       "fallback\t1\tline 2\tutm_east empty: utm_east3 taken\n"
                       "duplicate\t2\tline 3\tthe same record as line 2\n"
                       "fallback\t2\tline 3\tutm_east empty: utm_east3 taken\n"
                       "\n"
                       "empty\t-\tline 4\tbalance_netto empty: row left out\n"
                       "new-kind\t-\trow 9\tsomething\twith a tab\n");
  const std::string head = dir / "input1.txt" +
                           ": 6 cells visited in 2 rows, cells of 1, years 2001-2005; point file " +
                           (dir / "points.dat") + "\n";
  const std::string tail =
      "2 records: 2 in a cell (0 in two), 0 on a cell edge, 0 outside the grid, 0 outside "
      "2001-2005; 1 cell with data, 1 written, 0 with one year only\n"
      "import of stakes.csv: 2 fallback, 1 empty, 1 duplicate, 1 new-kind (" +
      findings + ")\n";
  struct Row {
    const char* kind;
    std::string listed;
  } rows[] = {
      {"", ""},
      {"fallback",
       "line 1: 2001 1.2 1.1 100 1.0  (stakes.csv, line 2: utm_east empty: utm_east3 taken)\n"
       "line 2: 2002 1.3 0.9 100 2.0  (stakes.csv, line 3: utm_east empty: utm_east3 taken)\n"},
      {"empty", "stakes.csv, line 4: balance_netto empty: row left out\n"},
      {"new-kind", "stakes.csv, row 9: something\twith a tab\n"},
      {"nodata-like", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    const Outcome o =
        check_in(dir, row.kind[0] == 0 ? std::vector<std::string>{}
                                       : std::vector<std::string>{"--list", row.kind});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, head + row.listed + tail);
  }

  const std::string not_a_finding =
      ": not a finding: KIND, RECORD (a line number or -), PLACE and DETAIL separated by tabs\n";
  const struct {
    std::string text, err;
  } bad[] = {
      {"fallback\t1\tline 2\tx\n", "releve: " + findings +
                                       ", line 1: \"fallback\\x091\\x09line 2\\x09x\": not a "
                                       "findings file of releve import: it starts with \"# "
                                       "releve import of TABLE\"\n"},
      {"", "releve: " + findings +
               ": empty: a findings file of releve import starts with \"# releve import of "
               "TABLE\"\n"},
      {"# releve import of t.csv\nfallback\t1\tline 2\n",
       "releve: " + findings + ", line 2: \"fallback\\x091\\x09line 2\"" + not_a_finding},
      {"# releve import of t.csv\nfallback\tone\tline 2\tx\n",
       "releve: " + findings + ", line 2: \"fallback\\x09one\\x09line 2\\x09x\"" + not_a_finding},
      {"# releve import of t.csv\n\tx\tline 2\tx\n",
       "releve: " + findings + ", line 2: \"\\x09x\\x09line 2\\x09x\"" + not_a_finding},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    testutil::write_file(findings, b.text);
    const Outcome o = check_in(dir);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, b.err);
    EXPECT_EQ(o.out, "");
  }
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
                "2001-2001; 2 cells with data, 0 written, 2 with one year only (1 record)\n");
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
// half a step of its centre along x and y, on an edge when within it only with equality; a
// cell-year's sum starting again whenever it is within the run's bound of zero.
struct Recount {
  long visited = 0, rows = 0;
  long records = 0, in_cell = 0, in_two = 0, edge = 0, outside = 0, years_out = 0, low_z = 0;
  long with_data = 0, written = 0, one_year = 0, one_year_records = 0, zero = 0;
  std::vector<long> edge_lines;
};

Recount recount(const run::Params& p, const std::string& points) {
  std::vector<double> xs, ys;
  for (int i = 0; i == 0 || i * p.pas < p.xetend; ++i) xs.push_back(p.xorig + i * p.pas);
  for (int j = 0; j == 0 || j * p.pas < p.yetend; ++j) ys.push_back(p.yorig + j * p.pas);
  using Cell = std::pair<int, int>;
  struct Sum {
    double sum = 0;
    long count = 0, left_out = 0;
  };
  std::map<Cell, std::map<int, Sum>> years;  // by cell, by year
  std::vector<std::vector<Cell>> cells_of;   // by record with a year of the run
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
    r.low_z += !(z > 10);
    std::vector<Cell> cells;
    bool near = false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      for (std::size_t j = 0; j < ys.size(); ++j) {
        const double dx = std::fabs(x - xs[i]), dy = std::fabs(y - ys[j]);
        if (dx < half && dy < half) cells.push_back({static_cast<int>(i), static_cast<int>(j)});
        near |= dx <= half && dy <= half;
      }
    }
    for (const Cell& c : cells) {
      if (!year_in) continue;
      Sum& sum = years[c][year];
      if (std::fabs(sum.sum) <= run::kRestartBound) {
        sum.left_out += sum.count;
        sum = {value, 1, sum.left_out};
      } else {
        sum.sum += value;
        ++sum.count;
      }
    }
    if (year_in && !cells.empty()) cells_of.push_back(cells);
    if (!cells.empty()) {
      ++r.in_cell;
      r.in_two += cells.size() > 1;
    } else if (near) {
      ++r.edge;
      r.edge_lines.push_back(line);
    } else {
      ++r.outside;
    }
  }
  for (const auto& [cell, sums] : years) {
    r.with_data += !sums.empty();
    r.written += sums.size() >= 2;
    r.one_year += sums.size() == 1;
    for (const auto& [year, sum] : sums) r.zero += sums.size() >= 2 ? sum.left_out : 0;
  }
  for (const std::vector<Cell>& cells : cells_of) {
    r.one_year_records += std::all_of(cells.begin(), cells.end(),
                                      [&](const Cell& c) { return years[c].size() == 1; });
  }
  return r;
}

// The check of the run in `dir` agrees with a plain recount of its records and with the cells
// file8b writes there; `more` are options of the check, which must give status 0.
void expect_check_agrees(const TempDir& dir, const std::vector<std::string>& more) {
  const Outcome o = check_in(dir, more);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::regex form(
      "^(.*): (\\d+) cells? visited in (\\d+) rows?, cells of (\\d+), years (\\d+)-(\\d+); "
      "point file (.*)\n"
      "(\\d+) records: (\\d+) in a cell \\((\\d+) in two\\), (\\d+) on a cell edge, (\\d+) "
      "outside the grid, (\\d+) outside (\\d+)-(\\d+)(?:, (\\d+) with z not above 10)?; (\\d+) "
      "cells? with data, (\\d+) written, (\\d+) with one year only(?: \\((\\d+) records?\\))?"
      "(?:; (\\d+) values? left out of a mean by the zero rule)?\n$");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(o.out, m, form)) << o.out;
  auto n = [&](int i) { return m[i + 7].matched ? std::stol(m[i + 7].str()) : 0L; };

  run::Params p;
  std::string error;
  ASSERT_TRUE(run::read_params(dir / "input1.txt", recio::Status::kOld, p, &error)) << error;
  const Recount r = recount(p, testutil::read_file(dir / p.point_file()));
  EXPECT_EQ(m[1].str(), dir / "input1.txt");
  EXPECT_EQ(std::stol(m[2].str()), r.visited);
  EXPECT_EQ(std::stol(m[3].str()), r.rows);
  EXPECT_EQ(std::stod(m[4].str()), p.pas);
  EXPECT_EQ(std::stol(m[5].str()), p.first_year);
  EXPECT_EQ(std::stol(m[6].str()), p.first_year + p.nannee - 1);
  EXPECT_EQ(m[7].str(), dir / p.point_file());
  EXPECT_EQ(n(1), r.records);
  EXPECT_EQ(n(2), r.in_cell);
  EXPECT_EQ(n(3), r.in_two);
  EXPECT_EQ(n(4), r.edge);
  EXPECT_EQ(n(5), r.outside);
  EXPECT_EQ(n(6), r.years_out);
  EXPECT_EQ(n(7), p.first_year);
  EXPECT_EQ(n(8), p.first_year + p.nannee - 1);
  EXPECT_EQ(n(9), r.low_z);
  EXPECT_EQ(n(10), r.with_data);
  EXPECT_EQ(n(11), r.written);
  EXPECT_EQ(n(12), r.one_year);
  EXPECT_EQ(n(13), r.one_year_records);
  EXPECT_EQ(n(14), r.zero);

  // file8b itself, and the cells of the massbal it writes.
  const Outcome run = testutil::shell(dir.path(), RELEVE_FILE8B);
  ASSERT_EQ(run.status, 0) << run.err;
  auto sweep = std::make_unique<run::Sweep>();
  ASSERT_TRUE(run::lay_out(p, *sweep, &error)) << error;
  run::Result result;
  ASSERT_TRUE(run::read_result("massbal", testutil::read_file(dir / "massbal"), "input1.txt", p,
                               *sweep, &result, &error))
      << error;
  EXPECT_EQ(static_cast<long>(result.cells.size()), n(11));
}

// The shipped examples: nothing misread, and the summary's counts equal the cells file8b
// writes and a plain recount from the rules.  Their grids leave records on cell edges, which
// --list edge names as the recount does and which give status 1 until --allow edge.
TEST(Check, ShippedExamplesAgreeWithTheRunAndARecount) {
  for (const char* example : {"alfotbreen", "nigardsbreen"}) {
    SCOPED_TRACE(example);
    TempDir dir;
    for (const char* name : {"input1.txt", "points.dat"}) {
      fs::copy_file(fs::path(RELEVE_EXAMPLES) / example / name, dir.path() / name);
    }
    expect_check_agrees(dir, {"--allow", "edge"});

    run::Params p;
    std::string error;
    ASSERT_TRUE(run::read_params(dir / "input1.txt", recio::Status::kOld, p, &error)) << error;
    const Recount r = recount(p, testutil::read_file(dir / "points.dat"));
    const Outcome lost = check_in(dir);
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(testutil::lines_of(lost.out).back(),
              "lost: " + std::to_string(r.edge) +
                  " records on a cell edge (--list edge); releve grid without --corner places a "
                  "grid that holds every record; --allow edge accepts them");
    const Outcome edges = check_in(dir, {"--list", "edge"});
    std::vector<long> listed;
    for (const std::string& line : testutil::lines_of(edges.out)) {
      if (line.rfind("line ", 0) == 0) listed.push_back(std::stol(line.substr(5)));
    }
    EXPECT_EQ(listed, r.edge_lines);
    EXPECT_FALSE(listed.empty());
  }
}

// Every glacier of the NVE stake table: its point file, read from the table here (the stake
// site's coordinates and height when the reading's own are empty), placed on a grid without a
// corner, loses no record: all in a cell, none on an edge, and the check agrees with the
// recount and with file8b.
TEST(Check, EveryGlacierOfTheNveTableGridsWithoutLoss) {
  std::string table = testutil::read_file(std::string(RELEVE_EXAMPLES) +
                                          "/nve/2023-08-28_stake_mb_Hydra2_corrected.csv");
  ASSERT_FALSE(table.empty());
  if (table.rfind("\xEF\xBB\xBF", 0) == 0) table.erase(0, 3);
  // The rows of the table: fields separated by ';', a field between double quotes holding
  // any text, a doubled quote standing for one.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const char c = table[i];
    std::vector<std::string>& row = rows.back();
    if (quoted && c == '"' && i + 1 < table.size() && table[i + 1] == '"') {
      row.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ';') {
      row.emplace_back();
    } else if (!quoted && c == '\n') {
      if (!row.back().empty() && row.back().back() == '\r') row.back().pop_back();
      rows.emplace_back(1);
    } else {
      row.back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  const std::vector<std::string>& header = rows[0];
  auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t glacier = column("glacier_id"), x = column("utm_east"),
                    x3 = column("utm_east3"), y = column("utm_north"), y4 = column("utm_north4"),
                    z = column("altitude"), z5 = column("altitude5"),
                    value = column("balance_netto"), date = column("dt_curr_year_max_date");
  ASSERT_LT(date, header.size());
  std::map<std::string, std::string> points;  // by glacier
  std::map<std::string, long> records;
  EXPECT_EQ(rows.size(), 4202u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& f = rows[i];
    ASSERT_EQ(f.size(), header.size()) << "row " << i;
    auto either = [&](std::size_t a, std::size_t b) { return f[a].empty() ? f[b] : f[a]; };
    const std::string e = either(x, x3), n = either(y, y4), h = either(z, z5);
    if (e.empty() || n.empty() || f[value].empty() || f[date].size() < 10) continue;
    points[f[glacier]] += f[date].substr(6, 4) + " " + e + " " + n + " " + (h.empty() ? "0" : h) +
                          " " + f[value] + "\r\n";
    ++records[f[glacier]];
  }
  EXPECT_EQ(points.size(), 32u);
  for (const auto& [id, text] : points) {
    SCOPED_TRACE("glacier " + id);
    TempDir dir;
    testutil::write_file(dir / "points.dat", text);
    const Outcome grid =
        run_releve({"grid", "--step", "200", "--points", "points.dat", "-o", dir / "input1.txt"});
    ASSERT_EQ(grid.status, 0) << grid.err;
    EXPECT_NE(grid.out.find("\n  records     " + std::to_string(records[id]) +
                            " read: " + std::to_string(records[id]) +
                            " in a cell, 0 on a cell edge, 0 outside the grid\n"),
              std::string::npos)
        << grid.out;
    expect_check_agrees(dir, {});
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

// Every kind of finding the import writes is one that check lists by name and explains.
TEST(Check, ListsEveryKindOfTheImportsFindings) {
  for (int i = 0; i < releve::kFindingKindCount; ++i) {
    const std::string kind = releve::kFindingKinds[i];
    SCOPED_TRACE(kind);
    const auto* end = releve::kListKinds + releve::kListKindCount;
    const auto* found = std::find_if(releve::kListKinds, end,
                                     [&](const releve::ListKind& k) { return kind == k.name; });
    ASSERT_NE(found, end);
    EXPECT_EQ(std::string(found->what).rfind("import: ", 0), 0u) << found->what;
  }
}
