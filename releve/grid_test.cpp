// releve grid: the input1.txt it writes, read back by the run, and its messages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"
#include "testutil/run_fixture.hpp"
#include "testutil/testutil.hpp"

namespace releve {
namespace {

using testutil::Outcome;
using TempDir = testutil::TempFolder;

// releve with `args`, called in this process.
Outcome run_releve(const std::vector<std::string>& args) {
  return testutil::call(run, "releve", args);
}

// The parameters and sweep of a written input1.txt, read with the run's own reader.
struct Read {
  run::Params params;
  std::unique_ptr<run::Sweep> sweep = std::make_unique<run::Sweep>();
};
Read read_back(const std::string& path) {
  Read r;
  std::string error;
  EXPECT_TRUE(run::read_params(path, recio::Status::kOld, r.params, &error)) << error;
  EXPECT_TRUE(run::lay_out(r.params, *r.sweep, &error)) << error;
  return r;
}

std::string str(double v) { return recio::shortest(v); }

// The corner is the lower-left corner of the grid, the centre that of its first cell: the
// same numbers given as a corner put every centre half a step higher and to the right.  Both
// give exactly the cells asked for, rows of equal length, whatever the rounding of the
// running sums; awkward steps and far origins are where a tie would show.
TEST(Grid, CornerAndCentreGiveTheCellsAskedFor) {
  struct Row {
    double x, y, step;
    int nx, ny;
  } rows[] = {
      {321700, 6849800, 200, 13, 13},
      {395750, 6838750, 500, 22, 18},
      {0, 0, 0.1, 37, 11},
      {0.3, 0.7, 0.3, 63, 63},
      {1e6 + 0.1, 7e6 + 0.3, 0.7, 80, 50},
      {-1500.5, -20.25, 3.3, 1, 1},
      {12.5, 3.25, 0.01, 4000, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(str(row.x) + " " + str(row.y) + " step " + str(row.step));
    TempDir dir;
    const std::vector<std::string> common = {"--step",
                                             str(row.step),
                                             "--cells",
                                             std::to_string(row.nx),
                                             std::to_string(row.ny),
                                             "--points",
                                             "points.dat",
                                             "--years",
                                             "1962",
                                             "2020"};
    std::vector<Read> read;
    for (const char* origin : {"--corner", "--centre"}) {
      std::vector<std::string> args = {"grid",     origin,
                                       str(row.x), str(row.y),
                                       "--out",    dir / (std::string(origin + 2) + ".txt")};
      args.insert(args.end(), common.begin(), common.end());
      const Outcome o = run_releve(args);
      ASSERT_EQ(o.status, 0) << o.err;
      read.push_back(read_back(dir / (std::string(origin + 2) + ".txt")));
    }
    const Read& corner = read[0];
    const Read& centre = read[1];
    EXPECT_EQ(corner.params.xorig, row.x + row.step / 2);
    EXPECT_EQ(corner.params.yorig, row.y + row.step / 2);
    EXPECT_EQ(centre.params.xorig, row.x);
    EXPECT_EQ(centre.params.yorig, row.y);
    for (const Read* r : {&corner, &centre}) {
      EXPECT_EQ(r->sweep->cells, row.nx * row.ny);
      EXPECT_EQ(r->sweep->rows, row.ny);
      for (int k = 0; k < r->sweep->rows; ++k) {
        EXPECT_EQ(r->sweep->row_first[k + 1] - r->sweep->row_first[k], row.nx) << "row " << k;
      }
      // No tie: the last centre lies half a step inside the extent, the next half a step out.
      const double last_x = r->sweep->xcent[row.nx - 1] - r->params.xorig;
      EXPECT_NEAR(r->params.xetend - last_x, row.step / 2, row.step * 1e-6);
      EXPECT_NEAR(r->params.yetend - (r->sweep->row_y[row.ny - 1] - r->params.yorig), row.step / 2,
                  row.step * 1e-6);
      EXPECT_EQ(r->params.point_file(), "points.dat");
      EXPECT_EQ(r->params.first_year, 1962);
      EXPECT_EQ(r->params.nannee, 59);
      EXPECT_EQ(r->params.coef0, 1);
      EXPECT_EQ(r->params.divis, 1);
    }
    for (int c = 0; c < corner.sweep->cells; ++c) {
      EXPECT_NEAR(corner.sweep->xcent[c] - centre.sweep->xcent[c], row.step / 2, row.step * 1e-6);
      EXPECT_NEAR(corner.sweep->ycent[c] - centre.sweep->ycent[c], row.step / 2, row.step * 1e-6);
    }
  }
}

// What it writes and prints, for the Nigardsbreen grid: a remark after every line, the values
// as the run reads them, and the grid in plain words.
TEST(Grid, WritesRemarksAndPrintsTheGrid) {
  TempDir dir;
  const Outcome o = run_releve(
      {"grid",     "--corner", "395750",   "6838750",    "--step",  "500",   "--cells",
       "22",       "18",       "--points", "points.dat", "--years", "1962",  "2020",
       "--factor", "0",        "1",        "0",          "1000",    "--out", dir / "input1.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(testutil::read_file(dir / "input1.txt"),
            testutil::crlf({
                "0 1 0 1000        coef0 coef1 coef2 divis: factor (coef0 + coef1 z + "
                "coef2 z^2) / divis",
                "396000 6839000    xorig yorig: centre of the lower-left cell, whose "
                "corner is 395750 6838750",
                "500 10750 8750    pas xetend yetend: 22 x 18 cells of 500; extent = (n - "
                "1) * pas + pas / 2",
                "'points.dat'      nomfic: the point data file",
                "1962              first year",
                "59                nannee: years 1962 to 2020",
            }));
  EXPECT_EQ(o.out, "releve grid: wrote " + (dir / "input1.txt") +
                       "\n"
                       "  cells       22 x 18 = 396 of 500 x 500 (22 along x, 18 rows along y)\n"
                       "  corners     lower left 395750 6838750, upper right 406750 6847750\n"
                       "  centres     x 396000 to 406500, y 6839000 to 6847500\n"
                       "  years       1962 to 2020 (59 years)\n"
                       "  point file  points.dat\n"
                       "  factor      (0 + 1 z + 0 z^2) / 1000 of the cell's mean height z\n");
  // --check says the same of the file it wrote.
  const Outcome c = run_releve({"grid", "--check", dir / "input1.txt"});
  EXPECT_EQ(c.status, 1) << c.err;  // no points.dat beside it
  EXPECT_EQ(c.out, dir / "input1.txt" + ":\n" + o.out.substr(o.out.find('\n') + 1) +
                       "  problem     the point file " + (dir / "points.dat") +
                       " does not exist (the run opens points.dat in the folder where it runs)\n");
}

// From the extent of a point file with a margin: the smallest grid from the corner whose
// cells hold every record with the margin around it, and the years of its records.
TEST(Grid, FromThePointFileExtentWithAMargin) {
  struct Row {
    double corner_x, corner_y, step, margin;
  } rows[] = {{99, 199, 10, 0}, {94, 194, 10, 5}, {50, 150, 25, 30}, {99, 199, 2, 0.5}};
  const std::vector<std::array<double, 2>> points = {
      {100, 200}, {137.5, 251}, {120, 203.25}, {159.99, 240}};
  std::string text;
  int year = 1990;
  for (const auto& p : points) {
    text += std::to_string(year) + " " + str(p[0]) + " " + str(p[1]) + " 1000 -1.5\r\n";
    year += 7;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE("corner " + str(row.corner_x) + " margin " + str(row.margin));
    TempDir dir;
    testutil::write_file(dir / "pts.dat", text);
    const Outcome o = run_releve({"grid", "--corner", str(row.corner_x), str(row.corner_y),
                                  "--step", str(row.step), "--margin", str(row.margin), "--points",
                                  "pts.dat", "--out", dir / "input1.txt"});
    ASSERT_EQ(o.status, 0) << o.err;
    const Read r = read_back(dir / "input1.txt");
    EXPECT_EQ(r.params.first_year, 1990);
    EXPECT_EQ(r.params.nannee, 22);  // 1990 to 2011
    const int nx = r.sweep->row_first[1];
    const int ny = r.sweep->rows;
    EXPECT_EQ(r.sweep->cells, nx * ny);
    // Every record with the margin around it lies strictly inside the grid ...
    const double east = row.corner_x + nx * row.step, north = row.corner_y + ny * row.step;
    for (const auto& p : points) {
      EXPECT_LT(p[0] + row.margin, east);
      EXPECT_LT(p[1] + row.margin, north);
      EXPECT_GT(p[0] - row.margin, row.corner_x);
      EXPECT_GT(p[1] - row.margin, row.corner_y);
    }
    // ... and one column or row fewer would leave the farthest one out.
    EXPECT_GE(159.99 + row.margin, east - row.step);
    EXPECT_GE(251 + row.margin, north - row.step);
  }
}

// The messages of grid, word for word, each with its status; none writes a file.
TEST(Grid, RefusesWithOneLine) {
  TempDir dir;
  testutil::write_file(dir / "exists.txt", "keep\r\n");
  testutil::write_file(dir / "pts.dat", "2001 150 250 1000 1.0\r\n");
  const std::string out = dir / "input1.txt";
  const std::vector<std::string> cells = {"--cells", "3",       "2",    "--points",
                                          "p.dat",   "--years", "2001", "2002"};
  auto with = [&](std::vector<std::string> args, bool add_cells = true) {
    args.insert(args.begin(), "grid");
    if (add_cells) args.insert(args.end(), cells.begin(), cells.end());
    return args;
  };
  struct Row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {with({"--corner", "0", "0", "--step", "0", "--out", out}),
       "releve: --step is 0: the step must be above zero\n"},
      {with({"--corner", "0", "0", "--step", "-5", "--out", out}),
       "releve: --step is -5: the step must be above zero\n"},
      {with({"--step", "5", "--out", out}),
       "releve: give either --corner or --centre, the lower-left corner of the grid or the "
       "centre of its lower-left cell\n"},
      {with({"--corner", "0", "0", "--step", "5", "--cells", "100", "41", "--points", "p.dat",
             "--years", "2001", "2002", "--out", out},
            false),
       "releve: 100 x 41 = 4100 cells, above the run's limit of 4000 cells\n"},
      {with({"--corner", "0", "0", "--step", "5", "--cells", "3", "2", "--points",
             "a_long_name.dat", "--years", "2001", "2002", "--out", out},
            false),
       "releve: --points a_long_name.dat: the run reads at most 14 characters of the point "
       "file's name; use a shorter name or path\n"},
      {with({"--corner", "0", "0", "--step", "5", "--cells", "3", "2", "--points", "p.dat",
             "--years", "2001", "1999", "--out", out},
            false),
       "releve: --years 2001 1999: the last year is before the first\n"},
      {with({"--corner", "0", "0", "--step", "5", "--cells", "3", "2", "--points", "p.dat",
             "--years", "1900", "2000", "--out", out},
            false),
       "releve: the years 1900 to 2000 are 101, above the run's limit of 100 years\n"},
      {with({"--corner", "0", "0", "--step", "5", "--out", dir / "exists.txt", "--no-clobber"}),
       "releve: " + (dir / "exists.txt") + ": exists already, and --no-clobber keeps it\n"},
      {with({"--corner", "200", "0", "--step", "10", "--points", "pts.dat", "--out", out}, false),
       "releve: the grid's lower-left corner 200 0 is not below and left of the records of " +
           (dir / "pts.dat") +
           " less the margin (150 250), so some would lie on the grid's edge or outside it; "
           "give a corner below and left of it\n"},
      {with({"--corner", "150", "0", "--step", "10", "--points", "pts.dat", "--out", out}, false),
       "releve: the grid's lower-left corner 150 0 is not below and left of the records of " +
           (dir / "pts.dat") +
           " less the margin (150 250), so some would lie on the grid's edge or outside it; "
           "give a corner below and left of it\n"},
      {with({"--corner", "0", "0", "--step", "1", "--points", "pts.dat", "--out", out}, false),
       "releve: the records of " + (dir / "pts.dat") +
           " with a margin of 0 need 151 x 251 cells of 1, above the run's limit of 4000 "
           "cells; take a larger step\n"},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const auto& a : row.args) joined += " " + a;
    SCOPED_TRACE(joined);
    const Outcome o = run_releve(row.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, row.err);
    EXPECT_EQ(o.out, "");
  }
  EXPECT_EQ(testutil::names_in(dir.path()), (std::vector<std::string>{"exists.txt", "pts.dat"}));
  EXPECT_EQ(testutil::read_file(dir / "exists.txt"), "keep\r\n");
  // --force replaces it, as the default does.
  const Outcome forced = run_releve(
      with({"--corner", "0", "0", "--step", "5", "--out", dir / "exists.txt", "--force"}));
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_back(dir / "exists.txt").sweep->cells, 6);
  testutil::write_file(dir / "exists.txt", "keep\r\n");
  const Outcome replaced =
      run_releve(with({"--corner", "0", "0", "--step", "5", "-o", dir / "exists.txt"}));
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(read_back(dir / "exists.txt").sweep->cells, 6);
}

// grid --check on files the run would refuse or misread: the run's own message, or the
// finding in plain words, with status 1.
TEST(Grid, CheckNamesWhatIsWrong) {
  TempDir dir;
  testutil::write_file(dir / "points.dat", "2001 150 250 1000 1.0\r\n");
  auto params = [](double pas, double xetend, double yetend, int nannee) {
    return run::params_text(testutil::fixture::params_of({.xorig = 100,
                                                          .yorig = 200,
                                                          .pas = pas,
                                                          .xetend = xetend,
                                                          .yetend = yetend,
                                                          .first_year = 2001,
                                                          .nannee = nannee,
                                                          .nomfic = "points.dat"}));
  };
  // The run's own messages for a step of 0 and for a sweep above 4000 cells.
  auto run_message = [&](const std::string& text) {
    testutil::write_file(dir / "run.txt", text);
    run::Params p;
    std::string error;
    EXPECT_TRUE(run::read_params(dir / "run.txt", recio::Status::kOld, p, &error));
    auto sweep = std::make_unique<run::Sweep>();
    EXPECT_FALSE(run::lay_out(p, *sweep, &error));
    return "releve: " + error + "\n";
  };
  struct Row {
    std::string text;
    std::string problem;  // the finding on standard output, or
    std::string err;      // the message on standard error
  } rows[] = {
      {params(10, 20, 30, 5),
       "xetend 20 is a whole number of steps (2 x 10): rounding decides whether the rows have "
       "2 or 3 cells; 15 gives 2 and 25 gives 3 without a tie",
       ""},
      {params(10, 25, 30, 5),
       "yetend 30 is a whole number of steps (3 x 10): rounding decides whether the grid has 3 "
       "or 4 rows; 25 gives 3 and 35 gives 4 without a tie",
       ""},
      {params(10, 0, 35, 5),
       "xetend is 0: the first row, at yorig, holds no cell, and every later row holds one, "
       "taken without a test against xetend; xetend must be above 0",
       ""},
      {params(10, 25, -1, 5),
       "yetend is -1: the first row is never tested against yetend, so the grid still has that "
       "one row; yetend must be above 0",
       ""},
      {params(10, 25, 35, 0), "nannee is 0: the run has no year, so it writes no cell", ""},
      {params(0, 25, 35, 5), "", run_message(params(0, 25, 35, 5))},
      {params(1, 100, 100, 5), "", run_message(params(1, 100, 100, 5))},
      {params(10, 25, 35, 101), "",
       "releve: input1.txt: nannee is 101, above the limit of 100 years\n"},
      {"1 0 0 1\r\n100\r\n'points.dat'\r\n", "",
       "releve: unit 14 (" + (dir / "input1.txt") +
           "), line 3: cannot read a real from \"'points.dat'\" while reading yorig, the second "
           "value of line 2's read\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    testutil::write_file(dir / "input1.txt", row.text);
    const Outcome o = run_releve({"grid", "--check", dir / "input1.txt"});
    EXPECT_EQ(o.status, 1);
    if (!row.problem.empty()) {
      EXPECT_NE(o.out.find("  problem     " + row.problem + "\n"), std::string::npos) << o.out;
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.err, row.err);
    }
  }
  // A sound file gives 0, and a missing one 2.
  testutil::write_file(dir / "input1.txt", params(10, 25, 35, 5));
  EXPECT_EQ(run_releve({"grid", "--check", dir / "input1.txt"}).status, 0);
  const Outcome missing = run_releve({"grid", "--check", dir / "none.txt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "releve: " + (dir / "none.txt") + ": no such file\n");
}

// --help on the program and on each subcommand says what it does, with an example, exits 0
// and creates or touches no file.
TEST(Help, TouchesNothing) {
  TempDir dir;
  for (const std::string sub : {"", "import", "check", "grid"}) {
    SCOPED_TRACE(sub);
    const testutil::Outcome o =
        testutil::shell(dir.path(), std::string(RELEVE_EXE) + " " + sub + " --help");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Example"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(sub.empty() ? "SUBCOMMAND" : "--"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(testutil::names_in(dir.path()).empty());
  }
}

}  // namespace
}  // namespace releve
