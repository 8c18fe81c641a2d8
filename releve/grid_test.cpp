// releve grid: the input1.txt it writes, read back by the run, and its messages.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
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

using testutil::Outcome;
using TempDir = testutil::TempFolder;

// releve with `args`, called in this process.
Outcome run_releve(const std::vector<std::string>& args) {
  // The bare name run is the function releve::run here. In run::Params the same word is the global
  // namespace, because a name before :: is looked up among namespaces and types and passes over
  // functions.
  return testutil::call(run, "releve", args);
}

// The parameters and sweep of a written input1.txt, read with the run's own reader.
struct Read {
  // The unique_ptr makes a Read movable but not copyable, so it is returned by value and moved
  // into vectors. The sweep is allocated by the member initializer, so lay_out can fill it without
  // a null test.
  run::Params params;
  std::unique_ptr<run::Sweep> sweep = std::make_unique<run::Sweep>();
};
// Reads in two steps, the parameters and then the sweep laid out from them, so a failure names the
// step that refused. The checks are EXPECT because gtest's ASSERT macros need a function returning
// void; after a failure the caller still gets a Read, filled as far as the reader came.
Read read_back(const std::string& path) {
  Read r;
  std::string error;
  EXPECT_TRUE(run::read_params(path, recio::Status::kOld, r.params, &error)) << error;
  EXPECT_TRUE(run::lay_out(r.params, *r.sweep, &error)) << error;
  return r;
}

// Arguments and expected texts go through the same formatter as the messages under test, so a
// number such as 6849800 is spelled alike on both sides and comparisons of whole lines can hold.
std::string str(double v) { return recio::plain(v); }

// A point file of one record a line at each of `at`, year 2001, z 1000 and value -1.5.
std::string records_at(const std::vector<std::array<double, 2>>& at) {
  // For {400000, 6840000} this appends "2001 400000 6840000 1000 -1.5" and a CR LF. With one year
  // in the whole file, a grid made without --years has a single year.
  std::string text;
  for (const auto& [x, y] : at) text += "2001 " + str(x) + " " + str(y) + " 1000 -1.5\r\n";
  return text;
}

// The lines "  records ...", "  crs ..." and "  periods ..." of a summary without a point
// file, CRS or periods beside `points`.
std::string nothing_beside(const std::string& points) {
  // The point file's path comes in three times, once in each line, so callers pass it as the
  // program prints it, folder included. The three lines are in the order of the summary and end
  // it.
  return "  records     not counted: " + points +
         " is not there yet (releve check counts them once it is)\n"
         "  crs         none beside the point file (no " +
         points + ".crs): carte and bilan take one with --crs\n" +
         "  periods     none beside the point file (no " + points +
         ".periods): carte and bilan take calendar years\n";
}

// The corner is the lower-left corner of the grid, the centre that of its first cell: the
// same numbers given as a corner put every centre half a step higher and to the right.  Both
// give exactly the cells asked for, rows of equal length, whatever the rounding of the
// running sums; awkward steps and far origins are where a tie would show.
TEST(Grid, CornerAndCentreGiveTheCellsAskedFor) {
  // The table mixes round steps with ones that have no exact binary value (0.1, 0.3, 0.7, 3.3,
  // 0.01), whose running sums drift. Two rows reach the run's limit of 4000 cells exactly, 80 x 50
  // and 4000 x 1, and the 1 x 1 row has the shortest extent, half a step.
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
    // Cells and years are given outright, so nothing has to be read from points.dat, which does
    // not exist in the folder. The two runs below share these arguments and differ in the origin
    // option and the output name.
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
    // origin + 2 skips the two dashes, which gives corner.txt and centre.txt in one folder. The
    // order of this list fixes the order in read: index 0 is the corner run, index 1 the centre
    // run.
    for (const char* origin : {"--corner", "--centre"}) {
      std::vector<std::string> args = {"grid",     origin,
                                       str(row.x), str(row.y),
                                       "--out",    dir / (std::string(origin + 2) + ".txt")};
      args.insert(args.end(), common.begin(), common.end());
      const Outcome o = run_releve(args);
      // Fatal, because without a written file the reading back and the indexing of read below
      // would have nothing to work on.
      ASSERT_EQ(o.status, 0) << o.err;
      read.push_back(read_back(dir / (std::string(origin + 2) + ".txt")));
    }
    const Read& corner = read[0];
    const Read& centre = read[1];
    // Compared without a tolerance: the origin must come back from the text of the file as the
    // very same double. For the first row the corner 321700 with step 200 gives xorig 321800,
    // while the centre run keeps 321700.
    EXPECT_EQ(corner.params.xorig, row.x + row.step / 2);
    EXPECT_EQ(corner.params.yorig, row.y + row.step / 2);
    EXPECT_EQ(centre.params.xorig, row.x);
    EXPECT_EQ(centre.params.yorig, row.y);
    for (const Read* r : {&corner, &centre}) {
      EXPECT_EQ(r->sweep->cells, row.nx * row.ny);
      EXPECT_EQ(r->sweep->rows, row.ny);
      // Row k owns the cells from row_first[k] up to but not including row_first[k + 1], so the
      // index reaches one past the last row. Checking the rows one by one catches a short row made
      // up for by a long one, which the total above would miss.
      for (int k = 0; k < r->sweep->rows; ++k) {
        EXPECT_EQ(r->sweep->row_first[k + 1] - r->sweep->row_first[k], row.nx) << "row " << k;
      }
      // No tie: the last centre lies half a step inside the extent, the next half a step out.
      const double last_x = r->sweep->xcent[row.nx - 1] - r->params.xorig;
      // In the first row the extent is 12 * 200 + 100 = 2500 and the last centre lies 2400 from
      // the origin, so 100 remains, half a step. The tolerance scales with the step, since the
      // centres are running sums that carry rounding.
      EXPECT_NEAR(r->params.xetend - last_x, row.step / 2, row.step * 1e-6);
      EXPECT_NEAR(r->params.yetend - (r->sweep->row_y[row.ny - 1] - r->params.yorig), row.step / 2,
                  row.step * 1e-6);
      EXPECT_EQ(r->params.point_file(), "points.dat");
      EXPECT_EQ(r->params.first_year, 1962);
      // Both end years count: 2020 - 1962 + 1 = 59.
      EXPECT_EQ(r->params.nannee, 59);
      // No --factor was given, so the default terms 1 0 0 1 must have been written; coef0 and
      // divis are the two that are not zero.
      EXPECT_EQ(r->params.coef0, 1);
      EXPECT_EQ(r->params.divis, 1);
    }
    // Both grids have the same shape, so index c is the same cell in each and the two centres can
    // be subtracted. The first file takes the origin as a corner, hence the positive difference.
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
  // Uses the factor 0 1 0 1000 instead of the default, so the long remark on the factor and the
  // line with the cell's mean height are both exercised. No point file is made, which gives the
  // "not counted" ending and a finding for --check.
  const Outcome o = run_releve(
      {"grid",     "--corner", "395750",   "6838750",    "--step",  "500",   "--cells",
       "22",       "18",       "--points", "points.dat", "--years", "1962",  "2020",
       "--factor", "0",        "1",        "0",          "1000",    "--out", dir / "input1.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The whole file is compared, CR LF line ends included. The origin is 395750 + 250 and 6838750 +
  // 250, and the extents are 21 * 500 + 250 = 10750 and 17 * 500 + 250 = 8750. The values are
  // padded to 18 characters, so the remarks line up.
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
  // The upper right corner is 395750 + 22 * 500 = 406750 and 6838750 + 18 * 500 = 6847750. The
  // last centres are one step less far from the first, 396000 + 21 * 500 = 406500 and 6839000 + 17
  // * 500 = 6847500.
  EXPECT_EQ(o.out, "releve grid: wrote " + (dir / "input1.txt") +
                       "\n"
                       "  cells       22 x 18 = 396 of 500 x 500 (22 along x, 18 rows along y)\n"
                       "  corners     lower left 395750 6838750, upper right 406750 6847750\n"
                       "  centres     x 396000 to 406500, y 6839000 to 6847500\n"
                       "  years       1962 to 2020 (59 years)\n"
                       "  point file  points.dat\n"
                       "  factor      (0 + 1 z + 0 z^2) / 1000 of the cell's mean height z\n" +
                       nothing_beside(dir / "points.dat"));
  // --check says the same of the file it wrote.
  const Outcome c = run_releve({"grid", "--check", dir / "input1.txt"});
  EXPECT_EQ(c.status, 1) << c.err;  // no points.dat beside it
  // Drops the first line, which names the file written. What follows, up to the records line, is
  // the description that both commands share.
  const std::string described = o.out.substr(o.out.find('\n') + 1);
  // The shared part ends before the records line, because --check does not count records; its own
  // CRS line and the finding on the absent point file come after. Comparing the two outputs ties
  // them together, so a change of wording in one alone fails here.
  EXPECT_EQ(c.out, dir / "input1.txt" + ":\n" + described.substr(0, described.find("  records")) +
                       "  crs         none (no " + (dir / "crs.txt") + ", no " +
                       (dir / "points.dat.crs") + ")\n" + "  problem     the point file " +
                       (dir / "points.dat") +
                       " does not exist (the run opens points.dat in the folder where it runs)\n");
}

// Numbers in the summary, the values and the remarks are in plain decimal notation, however
// round they are.
TEST(Grid, NumbersInPlainDecimals) {
  TempDir dir;
  // Values such as 7000000 are the ones that default stream formatting turns into 7e+06. The -o
  // spelling of --out is used here too.
  const Outcome o =
      run_releve({"grid", "--corner", "500000", "7000000", "--step", "1000", "--cells", "2", "3",
                  "--points", "p.dat", "--years", "2001", "2002", "-o", dir / "input1.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Without --factor the first line is 1 0 0 1 and its remark is the short one. The extents are 1
  // * 1000 + 500 = 1500 and 2 * 1000 + 500 = 2500.
  EXPECT_EQ(testutil::read_file(dir / "input1.txt"),
            testutil::crlf({
                "1 0 0 1           coef0 coef1 coef2 divis: factor 1, so massbaln equals massbal",
                "500500 7000500    xorig yorig: centre of the lower-left cell, whose corner is "
                "500000 7000000",
                "1000 1500 2500    pas xetend yetend: 2 x 3 cells of 1000; extent = (n - 1) * pas "
                "+ pas / 2",
                "'p.dat'           nomfic: the point data file",
                "2001              first year",
                "2                 nannee: years 2001 to 2002",
            }));
  EXPECT_EQ(o.out, "releve grid: wrote " + (dir / "input1.txt") +
                       "\n"
                       "  cells       2 x 3 = 6 of 1000 x 1000 (2 along x, 3 rows along y)\n"
                       "  corners     lower left 500000 7000000, upper right 502000 7003000\n"
                       "  centres     x 500500 to 501500, y 7000500 to 7002500\n"
                       "  years       2001 to 2002 (2 years)\n"
                       "  point file  p.dat\n"
                       "  factor      1\n" +
                       nothing_beside(dir / "p.dat"));
}

// From the extent of a point file with a margin: the smallest grid from the corner whose
// cells hold every record with the margin around it, and the years of its records.
TEST(Grid, FromThePointFileExtentWithAMargin) {
  // The corners lie below and left of the least x and y (100 and 200) less the margin, as the
  // command demands. In the first row 159.99 is 60.99 from the corner, so 7 columns of 10 are
  // needed, and 251 is 52 from it, so 6 rows: 42 cells.
  struct Row {
    double corner_x, corner_y, step, margin;
  } rows[] = {{99, 199, 10, 0}, {94, 194, 10, 5}, {50, 150, 25, 30}, {99, 199, 2, 0.5}};
  const std::vector<std::array<double, 2>> points = {
      {100, 200}, {137.5, 251}, {120, 203.25}, {159.99, 240}};
  std::string text;
  // The records are 7 years apart: 1990, 1997, 2004 and 2011. The run years must therefore come
  // from the first and last record and include the years between that have none.
  int year = 1990;
  for (const auto& p : points) {
    text += std::to_string(year) + " " + str(p[0]) + " " + str(p[1]) + " 1000 -1.5\r\n";
    year += 7;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE("corner " + str(row.corner_x) + " margin " + str(row.margin));
    TempDir dir;
    testutil::write_file(dir / "pts.dat", text);
    // Neither --cells nor --years is given, so both have to come from the records. The file is
    // named pts.dat without a folder, and is found beside the --out file.
    const Outcome o = run_releve({"grid", "--corner", str(row.corner_x), str(row.corner_y),
                                  "--step", str(row.step), "--margin", str(row.margin), "--points",
                                  "pts.dat", "--out", dir / "input1.txt"});
    ASSERT_EQ(o.status, 0) << o.err;
    const Read r = read_back(dir / "input1.txt");
    EXPECT_EQ(r.params.first_year, 1990);
    EXPECT_EQ(r.params.nannee, 22);  // 1990 to 2011
    // Takes the length of the first row as the number of columns. The comparison of cells with nx
    // * ny then fails if the later rows do not add up to the same length.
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
    // 159.99 and 251 are the greatest x and y of the four points. In the first row the north edge
    // is 199 + 6 * 10 = 259, and one row fewer would end at 249, short of 251. GE is used because
    // a record on the reduced edge would be lost as well.
    EXPECT_GE(251 + row.margin, north - row.step);
  }
}

// Without a corner the grid is placed on the records: the corner half a unit below a multiple
// of the step when the records and the step are whole multiples of a unit, mid-way in the
// widest gap otherwise.  The run's own reading (releve check) finds every record in a cell,
// and each lies as far from an edge as the summary says.
TEST(Grid, PlacedOnTheRecordsNoneOnAnEdge) {
  // The common start of the expected lines. The case of the widest gap begins with it too,
  // although no unit is found there.
  const std::string half_unit = "  placed      on the records";
  // xll and yll are the expected corner, nx and ny the expected cells. In the first case 445450
  // rounds down to the multiple 445400 and the corner goes to 445399.5; 446000 is 600.5 from it,
  // so 4 columns of 200 hold it. The record at 445600 is 200.5 from the corner, which makes 0.5
  // the nearest distance.
  struct Row {
    const char* name;
    std::vector<std::array<double, 2>> at;
    double step, margin;
    // In the last case x modulo 1 is 0.0078125 and 0.5. The wider gap runs from 0.5 round to
    // 1.0078125, and its middle, 0.75390625, puts the corner at 9.75390625. For y the gap from
    // 0.25 round to 1.0078125 has its middle at 0.62890625. Such fractions are exact in binary.
    double xll, yll;
    int nx, ny;
    std::string placed;
  } rows[] = {
      {"whole metres on multiples of 50 and 200",
       {{445450, 7390050}, {445600, 7390200}, {446000, 7390400}},
       200,
       0,
       445399.5,
       7389999.5,
       4,
       3,
       half_unit + ", the corner 0.5 below a multiple of the step 200: the records' x and y and "
                   "the step are whole numbers, so no record can lie on a cell edge; the nearest "
                   "lies 0.5 from one\n"},
      {"the same with a margin",
       {{445450, 7390050}, {445600, 7390200}, {446000, 7390400}},
       200,
       100,
       445199.5,
       7389799.5,
       5,
       4,
       half_unit + " with a margin of 100 around them, the corner 0.5 below a multiple of the "
                   "step 200: the records' x and y and the step are whole numbers, so no record "
                   "can lie on a cell edge; the nearest lies 0.5 from one\n"},
      {"centimetres",
       {{1000.25, 2000.5}, {1003.75, 2001.01}},
       1,
       0,
       999.995,
       1999.995,
       4,
       2,
       half_unit + ", the corner 0.005 below a multiple of the step 1: the records' x and y and "
                   "the step are whole multiples of 0.01, so no record can lie on a cell edge; "
                   "the nearest lies 0.015 from one\n"},
      {"a step finer than the records' unit",
       {{101, 203}, {102, 204}},
       0.25,
       0,
       100.995,
       202.995,
       5,
       5,
       half_unit + ", the corner 0.005 below a multiple of the step 0.25: the records' x and y "
                   "and the step are whole multiples of 0.01, so no record can lie on a cell "
                   "edge; the nearest lies 0.005 from one\n"},
      {"no unit: the widest gap",
       {{10.0078125, 20.25}, {10.5, 20.0078125}},
       1,
       0,
       9.75390625,
       19.62890625,
       1,
       1,
       half_unit + ", the corner mid-way in the widest gap between their x and y modulo the step "
                   "1, so none lies on a cell edge; the nearest lies 0.25390625 from one\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    testutil::write_file(dir / "pts.dat", records_at(row.at));
    // No --corner or --centre, which is what makes the command place the grid itself. The margin
    // is passed even when it is 0, and the expected line then leaves it out.
    const Outcome o = run_releve({"grid", "--step", str(row.step), "--margin", str(row.margin),
                                  "--points", "pts.dat", "-o", dir / "input1.txt"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = testutil::lines_of(o.out);
    ASSERT_GE(lines.size(), 9u) << o.out;
    // lines_of has cut the line end off, while the expected text carries one.
    EXPECT_EQ(lines[7] + "\n", row.placed);
    EXPECT_EQ(lines[8], "  records     " + std::to_string(row.at.size()) +
                            " read: " + std::to_string(row.at.size()) +
                            " in a cell, 0 on a cell edge, 0 outside the grid");
    const Read r = read_back(dir / "input1.txt");
    // The file holds the centre of the first cell, so half a step is taken off to get back to the
    // corner. The small tolerance is for corners such as 999.995, which have no exact double.
    EXPECT_NEAR(r.params.xorig - row.step / 2, row.xll, 1e-9);
    EXPECT_NEAR(r.params.yorig - row.step / 2, row.yll, 1e-9);
    EXPECT_EQ(r.sweep->cells, row.nx * row.ny);
    EXPECT_EQ(r.sweep->rows, row.ny);
    // Every record lies inside the grid with the margin, and off every edge.
    for (const auto& [x, y] : row.at) {
      // fmod gives the distance from the cell's left or lower edge, and the smaller of it and the
      // rest of the step is the distance to the nearest edge. For 445450 that is 50.5 of 200. x is
      // above xll, so the remainder is not negative.
      const double dx = std::fmod(x - row.xll, row.step), dy = std::fmod(y - row.yll, row.step);
      // The bound is far under the least distance in the table, 0.005 with a step of 0.25, and
      // still above the rounding of the subtraction.
      EXPECT_GT(std::min(dx, row.step - dx), row.step * 1e-6) << x;
      EXPECT_GT(std::min(dy, row.step - dy), row.step * 1e-6) << y;
      EXPECT_GE(x - row.margin, row.xll);
      EXPECT_GE(y - row.margin, row.yll);
      // The far edge is the corner plus whole steps. In the case with a margin of 100, 446000 +
      // 100 has to stay within 445199.5 + 5 * 200 = 446199.5; 4 columns would end at 445999.5.
      EXPECT_LE(x + row.margin, row.xll + row.nx * row.step);
      EXPECT_LE(y + row.margin, row.yll + row.ny * row.step);
    }
    // check reads the file just written and counts again from it, so the summary is held against a
    // second reading. The records are all of 2001, so no cell has two years, and the status must
    // be 0 all the same.
    const Outcome c = run_releve({"check", "--params", dir / "input1.txt"});
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_NE(c.out.find(": " + std::to_string(row.at.size()) +
                         " in a cell (0 in two), 0 on a "
                         "cell edge, 0 outside the grid"),
              std::string::npos)
        << c.out;
  }
}

// With a corner given, the summary says where the run puts every record, and what to do about
// one on an edge.
TEST(Grid, SaysWhereTheRecordsGo) {
  TempDir dir;
  // The grid given below covers x 100 to 200 and y 200 to 400, with edges at multiples of 10. Each
  // line of the point file is meant to meet one fate, except the last, which is in a cell and also
  // outside the run's years.
  testutil::write_file(dir / "pts.dat", testutil::crlf({
                                            "2001 155 255 1000 1",    // in a cell
                                            "2001 160 255 1000 1",    // on the edge x = 160
                                            "2001 500 500 1000 1",    // outside
                                            "2001 0.005 255 1000 1",  // x below 0.01
                                            "1990 155 265 1000 1",    // in a cell, another year
                                        }));
  const Outcome o =
      run_releve({"grid", "--corner", "100", "200", "--step", "10", "--cells", "10", "20",
                  "--points", "pts.dat", "--years", "2001", "2002", "-o", dir / "input1.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = testutil::lines_of(o.out);
  // Eleven lines: the seven on the file and its grid, then records, groups, crs and periods. There
  // is no "placed" line because a corner was given, so the records line comes at index 7.
  ASSERT_EQ(lines.size(), 11u) << o.out;
  // The places add up to the 5 records: 2 + 1 + 1 + 1. The count outside 2001-2002 is made apart
  // from them, since the 1990 record is already among the 2 in a cell.
  EXPECT_EQ(lines[7],
            "  records     5 read: 2 in a cell, 1 on a cell edge, 1 outside the grid, 1 with x "
            "below 0.01, 1 outside 2001-2002; a record on a cell edge is in no cell: without "
            "--corner releve grid places the corner off every record");
  // The record far from the others is a group of its own.
  EXPECT_EQ(lines[8],
            "  groups      2 groups far apart (3 records in x 155 to 160 and y 255 to 265; 1 "
            "record in x 500 to 500 and y 500 to 500): records of several glaciers, or records "
            "far from the others");
  // What check makes of the same files.
  const Outcome c = run_releve({"check", "--params", dir / "input1.txt"});
  // The counts must agree with the summary of grid. Of the two records in a cell, the 1990 one
  // falls outside the years, so a single cell has data, from one year, and none is written.
  EXPECT_EQ(testutil::lines_of(c.out)[1],
            "5 records: 2 in a cell (0 in two), 1 on a cell edge, 1 outside the grid, 1 with x "
            "below 0.01, 1 outside 2001-2002; 1 cell with data, 0 written, 1 with one year only "
            "(1 record)");
}

// Records of glaciers far apart: too many cells for one grid is refused with the groups, and a
// grid that holds them all names them; one glacier's records too far spread for the step get
// the smallest step that fits.
TEST(Grid, RecordsOfSeveralGlaciers) {
  TempDir dir;
  std::vector<std::array<double, 2>> two, line;
  // Five x by three y give the 15 records of the first group, and the two loops below give the 4
  // of the second, about 100 km away on both axes.
  for (const double x : {400000, 400250, 400500, 400750, 401000}) {
    for (const double y : {6840000, 6840250, 6840500}) two.push_back({x, y});
  }
  for (const double x : {500000, 500250}) {
    for (const double y : {6940000, 6940250}) two.push_back({x, y});
  }
  // 51 records on a diagonal, 200 apart on each axis, from 400000 to 410000 in x. They spread wide
  // without a break, so they form one group however far the ends are from each other.
  for (int i = 0; i <= 50; ++i) line.push_back({400000.0 + 200 * i, 6840000.0 + 200 * i});
  testutil::write_file(dir / "two.dat", records_at(two));
  testutil::write_file(dir / "line.dat", records_at(line));
  // Both the refusal and the summary of a grid that fits must carry this same text, so it is
  // written once.
  const std::string groups =
      "2 groups far apart (15 records in x 400000 to 401000 and y 6840000 to 6840500; 4 records "
      "in x 500000 to 500250 and y 6940000 to 6940250)";

  // The corner is at 399999.5, and 500250 is 100250.5 from it, so 1003 columns of 100 are needed,
  // and as many rows. Because the records form two groups, the message asks for separate files and
  // proposes no larger step.
  const Outcome too_many =
      run_releve({"grid", "--step", "100", "--points", "two.dat", "-o", dir / "input1.txt"});
  EXPECT_EQ(too_many.status, 2);
  EXPECT_EQ(too_many.err, "releve: the records of " + (dir / "two.dat") + " lie in " + groups +
                              ", as records of several glaciers do; one grid over them all "
                              "needs 1003 x 1003 cells of 100, above the run's limit of 4000 "
                              "cells: import each glacier into a point file of its own and grid "
                              "it\n");
  // With a step of 5000 the same span takes 21 x 21 = 441 cells, under the limit. The grid is then
  // written with status 0, and the groups are a remark in the summary.
  const Outcome held =
      run_releve({"grid", "--step", "5000", "--points", "two.dat", "-o", dir / "input1.txt"});
  ASSERT_EQ(held.status, 0) << held.err;
  EXPECT_NE(held.out.find("\n  groups      " + groups +
                          ": records of several glaciers, or records far from the others\n"),
            std::string::npos)
      << held.out;

  // From 399999.5 to 410000 a step of 10 needs 1001 columns. The step proposed, 200, gives 51 x 51
  // = 2601 cells; a step of 100 would still need 101 x 101 = 10201.
  const Outcome spread =
      run_releve({"grid", "--step", "10", "--points", "line.dat", "-o", dir / "line.txt"});
  EXPECT_EQ(spread.status, 2);
  EXPECT_EQ(spread.err, "releve: the records of " + (dir / "line.dat") +
                            " with a margin of 0 need 1001 x 1001 cells of 10, above the run's "
                            "limit of 4000 cells; take a larger step; a step of 200 fits\n");
  // Takes the step from the message above and checks that it does fit. The records form one group,
  // so the summary must not have a line on groups.
  const Outcome fits =
      run_releve({"grid", "--step", "200", "--points", "line.dat", "-o", dir / "line.txt"});
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.out.find("groups"), std::string::npos) << fits.out;
}

// The point file's CRS file and periods file go beside input1.txt byte for byte, as crs.txt and
// periods.txt; without them the files there are left alone and the summary says what applies.
TEST(Grid, CarriesTheCrsAndThePeriods) {
  tool::Crs zone32;
  std::string error;
  // Fatal, because both the CRS file written beside the points and the comparison with the carried
  // file are built from zone32.
  ASSERT_TRUE(tool::parse_crs("EPSG:25832", "test", tool::CrsForms::kWktOrCode, &zone32, &error))
      << error;
  const std::string crs = tool::crs_file_text(zone32);
  // A periods file with a tab between columns, for the one year the records have. It is compared
  // as bytes after the run, so its exact spacing matters.
  const std::string periods = "# year\tbegin\tend\trecords\n2001\t2000-09-28\t2001-09-20\t2\n";
  const std::string records = records_at({{400000, 6840000}, {400600, 6840700}});
  const std::vector<std::string> grid = {"grid", "--step", "500", "--points", "pts.dat"};
  // The same command with a changing output path. --points stays pts.dat in every call, because
  // the name is resolved from the folder of --out; more adds options at the end.
  auto grid_to = [&](const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args = grid;
    args.insert(args.end(), {"-o", out});
    args.insert(args.end(), more.begin(), more.end());
    return run_releve(args);
  };
  // Takes the last two lines, which are those on the CRS and the periods. Output and error are
  // joined so the helper does not depend on the stream that carries the summary. With fewer than
  // two lines it returns nothing rather than index below zero.
  auto tail = [](const Outcome& o) {
    const std::vector<std::string> lines = testutil::lines_of(o.out + o.err);
    return lines.size() < 2 ? std::string()
                            : lines[lines.size() - 2] + "\n" + lines[lines.size() - 1] + "\n";
  };
  {
    TempDir dir;
    testutil::write_file(dir / "pts.dat", records);
    testutil::write_file(dir / "pts.dat.crs", crs);
    testutil::write_file(dir / "pts.dat.periods", periods);
    const Outcome o = grid_to(dir / "input1.txt");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(testutil::read_file(dir / "crs.txt"), crs);
    EXPECT_EQ(testutil::read_file(dir / "periods.txt"), periods);
    // Each line names both the source and the copy, so a user can see where the CRS and the
    // periods came from and which files were written.
    EXPECT_EQ(tail(o), "  crs         ETRS89 / UTM zone 32N (EPSG:25832), from " +
                           (dir / "pts.dat.crs") + ", written to " + (dir / "crs.txt") +
                           "\n  periods     balance years from " + (dir / "pts.dat.periods") +
                           ", written to " + (dir / "periods.txt") + "\n");
    // carte and bilan read the carried file as the same CRS.
    tool::Crs carried;
    bool found = false;
    // Reads the copy with the reader itself, in addition to the byte comparison above: the name
    // crs.txt must work for a file that was written as pts.dat.crs.
    ASSERT_TRUE(tool::read_crs_file(dir / "crs.txt", &carried, &found, &error)) << error;
    EXPECT_TRUE(found && tool::same_crs(carried, zone32));

    // Under --no-clobber an output that differs stops everything before it is written.
    testutil::write_file(dir / "crs.txt", "EPSG:25833\n");
    // With input1.txt gone, crs.txt is the output in the way. If the refusal came after the first
    // write, input1.txt would be back, which the test for its absence below would show.
    std::filesystem::remove(dir / "input1.txt");
    const Outcome kept = grid_to(dir / "input1.txt", {"--no-clobber"});
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.err, "releve: " + (dir / "crs.txt") +
                            ": exists already, and --no-clobber "
                            "keeps it\n");
    EXPECT_EQ(testutil::read_file(dir / "crs.txt"), "EPSG:25833\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "input1.txt"));

    // To standard output, nothing is carried; the point file is named from the current folder.
    std::filesystem::remove(dir / "crs.txt");
    // Both copies are removed so that the existence test after the run shows whether this run
    // wrote one.
    std::filesystem::remove(dir / "periods.txt");
    // Starts the real executable, because the point file is looked for in the current folder when
    // the output is -, and the child process can be given a folder of its own without moving the
    // test process.
    std::vector<std::string> args = {RELEVE_EXE};
    args.insert(args.end(), grid.begin(), grid.end());
    args.insert(args.end(), {"-o", "-"});
    testutil::Launch in_dir;
    in_dir.dir = dir.path();
    const Outcome piped = testutil::run(args, in_dir);
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The sources are named without a folder here, as the current folder is the one they are in.
    // Each line also says that no copy was made, and why.
    EXPECT_EQ(tail(piped),
              "  crs         ETRS89 / UTM zone 32N (EPSG:25832), from pts.dat.crs; no crs.txt "
              "written, input1.txt going to standard output\n"
              "  periods     balance years from pts.dat.periods; no periods.txt written, "
              "input1.txt going to standard output\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "crs.txt"));
  }
  {
    // No files beside the point file: those beside input1.txt stay as they are.
    TempDir dir;
    testutil::write_file(dir / "pts.dat", records);
    testutil::write_file(dir / "crs.txt", "EPSG:25833\n");
    testutil::write_file(dir / "periods.txt", periods);
    // The records are valid, but there is no pts.dat.crs or pts.dat.periods, so there is nothing
    // to carry and nothing to replace the two files with.
    const Outcome o = grid_to(dir / "input1.txt");
    ASSERT_EQ(o.status, 0) << o.err;
    // The summary reads the crs.txt it leaves alone and names its CRS, here zone 33N, so a file
    // left from another grid is noticed instead of silently applying.
    EXPECT_EQ(tail(o), "  crs         none beside the point file (no " + (dir / "pts.dat.crs") +
                           "); " + (dir / "crs.txt") +
                           ", left as it is, says ETRS89 / UTM zone 33N (EPSG:25833)\n"
                           "  periods     none beside the point file (no " +
                           (dir / "pts.dat.periods") + "); " + (dir / "periods.txt") +
                           ", left as it is, gives them\n");
    EXPECT_EQ(testutil::read_file(dir / "crs.txt"), "EPSG:25833\n");
    EXPECT_EQ(testutil::read_file(dir / "periods.txt"), periods);
  }
  {
    // A CRS whose area of use does not hold the records: they are in another CRS.
    TempDir dir;
    // The y values 100 and 700 lie almost on the equator. With a step of 500 the corner is half a
    // unit below the multiples 400000 and 0, which is the point 399999.5 -0.5 that the message
    // names.
    testutil::write_file(dir / "pts.dat", records_at({{400000, 100}, {400600, 700}}));
    testutil::write_file(dir / "pts.dat.crs", crs);
    const Outcome o = grid_to(dir / "input1.txt");
    EXPECT_EQ(o.status, 2);
    const std::string start = "releve: " + (dir / "pts.dat.crs") +
                              ":2: the grid's point 399999.5 -0.5 lies at longitude 8.101, "
                              "latitude 0, outside the area of use of ETRS89 / UTM zone 32N "
                              "(EPSG:25832) (";
    // The start and the end are compared and the area of use between the brackets is left open.
    // The last 38 characters are the closing bracket, the sentence after it and its line end; the
    // length must follow that text if it changes.
    EXPECT_EQ(o.err.substr(0, start.size()), start) << o.err;
    EXPECT_EQ(o.err.substr(o.err.size() - 38), "): the coordinates are in another CRS\n");
    // The folder still holds just the two files put there, so the refusal came before input1.txt
    // or crs.txt was created.
    EXPECT_EQ(testutil::names_in(dir.path()), (std::vector<std::string>{"pts.dat", "pts.dat.crs"}));
  }
}

// The empty input1.txt that file8b leaves when it finds none counts as no file: grid writes
// one even under --no-clobber, and grid --check and check say it is empty.
TEST(Grid, TheEmptyParametersFileOfFile8bIsNone) {
  TempDir dir;
  // Runs file8b itself in an empty folder, so the test depends on what it really leaves there and
  // not on a file made to look like it. The local name run hides the function of that name;
  // run_releve is not affected.
  const Outcome run = testutil::shell(dir.path(), RELEVE_FILE8B);
  EXPECT_NE(run.status, 0);
  // These two are fatal because the rest of the test is about this empty file. If file8b stopped
  // leaving one, the messages below would have no cause.
  ASSERT_TRUE(std::filesystem::exists(dir / "input1.txt"));
  ASSERT_EQ(std::filesystem::file_size(dir / "input1.txt"), 0u);
  const std::string empty = "releve: " + (dir / "input1.txt") +
                            ": empty, as file8b leaves a parameters file it does not find; "
                            "releve grid writes one\n";
  const Outcome check = run_releve({"grid", "--check", dir / "input1.txt"});
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.err, empty);
  // check needs the grid as well, so it stops with the same message and with status 2, for work it
  // could not do, and not 1, for a finding.
  const Outcome records = run_releve({"check", "--params", dir / "input1.txt"});
  EXPECT_EQ(records.status, 2);
  EXPECT_EQ(records.err, empty);

  testutil::write_file(dir / "pts.dat", records_at({{150, 250}}));
  // One record at 150 250 with a step of 10 puts the corner at 149.5 249.5, and one cell holds it.
  // The option --no-clobber is given on purpose: the empty file must not count as one to keep.
  const Outcome o = run_releve(
      {"grid", "--step", "10", "--points", "pts.dat", "--no-clobber", "-o", dir / "input1.txt"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_back(dir / "input1.txt").sweep->cells, 1);
  // Once it holds a grid, --no-clobber keeps it.
  const Outcome again = run_releve(
      {"grid", "--step", "20", "--points", "pts.dat", "--no-clobber", "-o", dir / "input1.txt"});
  EXPECT_EQ(again.status, 2);
  // The second run asked for a step of 20, so a pas of 10 proves that the file of the first run is
  // still in place.
  EXPECT_EQ(read_back(dir / "input1.txt").params.pas, 10);
}

// The messages of grid, word for word, each with its status; none writes a file.
TEST(Grid, RefusesWithOneLine) {
  TempDir dir;
  // The files serve different rows: exists.txt has contents to keep, smallx.dat has x of 0 and
  // 0.005, both under 0.01, and crs.txt holds a proper record, so that it can be refused for its
  // name alone.
  testutil::write_file(dir / "exists.txt", "keep\r\n");
  testutil::write_file(dir / "pts.dat", "2001 150 250 1000 1.0\r\n");
  testutil::write_file(dir / "empty.dat", "");
  testutil::write_file(dir / "smallx.dat", "2001 0 250 1000 1.0\r\n2002 0.005 250 1000 1.0\r\n");
  testutil::write_file(dir / "crs.txt", "2001 150 250 1000 1.0\r\n");
  const std::string out = dir / "input1.txt";
  // Enough to make a grid of 3 x 2 cells with any corner and step. There is no p.dat in the
  // folder, so rows that use it are not refused for its contents.
  const std::vector<std::string> cells = {"--cells", "3",       "2",    "--points",
                                          "p.dat",   "--years", "2001", "2002"};
  // Puts the subcommand first and, unless told otherwise, the common cells, points and years last.
  // Rows that test one of those options, or the grid made from the records, pass false so that the
  // options are not given twice.
  auto with = [&](std::vector<std::string> args, bool add_cells = true) {
    args.insert(args.begin(), "grid");
    if (add_cells) args.insert(args.end(), cells.begin(), cells.end());
    return args;
  };
  // Three rows share this sentence and differ in the advice after it: a shorter name, the point
  // file's folder, or both. The length counts the folder too, so data/points.dat is 15 characters
  // although points.dat is 10.
  const std::string runs_at_most =
      "the run reads at most 14 characters of the point file's name, and this one has ";
  // The numbers in the messages follow from the arguments. The years 1900 to 2000 are 101 with
  // both ends. The record at 150 250 must lie strictly inside, so from a corner at 0 0 a step of 1
  // needs 151 x 251 cells. A step of 5 needs 31 x 51 = 1581, while 2 would need 76 x 126 = 9576.
  struct Row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {with({"--corner", "0", "0", "--step", "0", "--out", out}),
       "releve: --step is 0: the step must be above zero\n"},
      {with({"--corner", "0", "0", "--step", "-5", "--out", out}),
       "releve: --step is -5: the step must be above zero\n"},
      {with({"--corner", "0", "0", "--centre", "5", "5", "--step", "5", "--out", out}),
       "releve: give --corner or --centre, not both: the lower-left corner of the grid or the "
       "centre of its lower-left cell\n"},
      {with({"--step", "5", "--out", out}),
       "releve: --cells needs --corner or --centre: without them the grid is placed on the "
       "records of --points, which give its cells\n"},
      {with({"--corner", "0", "0", "--step", "5", "--cells", "100", "41", "--points", "p.dat",
             "--years", "2001", "2002", "--out", out},
            false),
       "releve: 100 x 41 = 4100 cells, above the run's limit of 4000 cells\n"},
      {with({"--corner", "0", "0", "--step", "5", "--cells", "3", "2", "--points",
             "a_long_name.dat", "--years", "2001", "2002", "--out", out},
            false),
       "releve: --points a_long_name.dat: " + runs_at_most +
           "15; give the file a name of at most 14 characters (points.dat, say)\n"},
      {with({"--step", "5", "--points", "data/points.dat", "--out", out}, false),
       "releve: --points data/points.dat: " + runs_at_most +
           "15; write input1.txt in the point file's folder and run file8b there (-o " +
           (dir / "data/input1.txt") + " --points points.dat), or give the file a shorter name\n"},
      {with({"--step", "5", "--points", "d/a_long_name.dat", "--out", out}, false),
       "releve: --points d/a_long_name.dat: " + runs_at_most +
           "17; give the file a name of at most 14 characters (points.dat, say) and write "
           "input1.txt in its folder, where file8b runs (-o " +
           (dir / "d/input1.txt") + ")\n"},
      {with({"--corner", "0", "0", "--step", "5", "--cells", "3", "2", "--points", "p.dat",
             "--years", "2001", "1999", "--out", out},
            false),
       "releve: --years 2001 1999: the last year is before the first\n"},
      {with({"--corner", "0", "0", "--step", "5", "--cells", "3", "2", "--points", "p.dat",
             "--years", "1900", "2000", "--out", out},
            false),
       "releve: the years 1900 to 2000 are 101, above the run's limit of 100 years\n"},
      {with({"--step", "5", "--points", "pts.dat", "--margin", "-1", "--out", out}, false),
       "releve: --margin must be 0 or above\n"},
      {with({"--corner", "0", "0", "--step", "5", "--out", dir / "exists.txt", "--no-clobber"}),
       "releve: " + (dir / "exists.txt") + ": exists already, and --no-clobber keeps it\n"},
      {with({"--corner", "0", "0", "--step", "5", "--out", dir / "exists.txt", "--no-clobber",
             "--force"}),
       "releve: --force and --no-clobber: give one, to replace an existing file or to keep it\n"},
      {with({"--corner", "200", "0", "--step", "10", "--points", "pts.dat", "--out", out}, false),
       "releve: the grid's lower-left corner 200 0 is not below and left of the records of " +
           (dir / "pts.dat") +
           " less the margin (150 250), so some would lie on the grid's edge or outside it; "
           "give a corner below and left of it, or none\n"},
      {with({"--corner", "150", "0", "--step", "10", "--points", "pts.dat", "--out", out}, false),
       "releve: the grid's lower-left corner 150 0 is not below and left of the records of " +
           (dir / "pts.dat") +
           " less the margin (150 250), so some would lie on the grid's edge or outside it; "
           "give a corner below and left of it, or none\n"},
      {with({"--corner", "0", "0", "--step", "1", "--points", "pts.dat", "--out", out}, false),
       "releve: the records of " + (dir / "pts.dat") +
           " with a margin of 0 need 151 x 251 cells of 1, above the run's limit of 4000 "
           "cells; take a larger step; a step of 5 fits\n"},
      {with({"--corner", "1000", "1000", "--step", "10", "--cells", "2", "2", "--points", "pts.dat",
             "--years", "2001", "2002", "--out", out},
            false),
       "releve: no record of " + (dir / "pts.dat") +
           " lies in a cell of this grid (of its 1 record, 0 on a cell edge, 1 outside the "
           "grid, 0 with x below 0.01); releve grid without --corner places a grid on them\n"},
      {with({"--corner", "0", "0", "--step", "10", "--cells", "2", "2", "--points", "empty.dat",
             "--years", "2001", "2002", "--out", out},
            false),
       "releve: " + (dir / "empty.dat") + " holds no record, so the grid would hold none\n"},
      {with({"--step", "10", "--points", "none.dat", "--out", out}, false),
       "releve: unit 11 (" + (dir / "none.dat") +
           "): cannot open: no such file; --points names the file as file8b opens it, from the "
           "folder of --out (" +
           dir.path().string() + ")\n"},
      {with({"--step", "10", "--points", "empty.dat", "--out", out}, false),
       "releve: " + (dir / "empty.dat") + ": holds no record\n"},
      {with({"--step", "10", "--points", "smallx.dat", "--out", out}, false),
       "releve: " + (dir / "smallx.dat") +
           ": none of its 2 records has a finite y and a finite x of 0.01 or more, which the run "
           "needs to put a record in a cell\n"},
      {with({"--step", "10", "--points", "crs.txt", "--out", out}, false),
       "releve: --points crs.txt: the point file would be overwritten by " + (dir / "crs.txt") +
           ", which releve grid writes beside input1.txt; give it another name\n"},
  };
  for (const Row& row : rows) {
    // The arguments joined into one line name the row in a failure report, as the rows have no
    // title of their own.
    std::string joined;
    for (const auto& a : row.args) joined += " " + a;
    SCOPED_TRACE(joined);
    const Outcome o = run_releve(row.args);
    // Status 2 and empty standard output go together here: nothing of the summary may be printed
    // before the refusal.
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, row.err);
    EXPECT_EQ(o.out, "");
  }
  // Done once after the loop, so it covers the rows together: the folder holds the five files made
  // above and no input1.txt. The contents of exists.txt are compared next, since the list of names
  // would not show an overwrite.
  EXPECT_EQ(
      testutil::names_in(dir.path()),
      (std::vector<std::string>{"crs.txt", "empty.dat", "exists.txt", "pts.dat", "smallx.dat"}));
  EXPECT_EQ(testutil::read_file(dir / "exists.txt"), "keep\r\n");
  // --force replaces it, as the default does.
  const Outcome forced = run_releve(
      with({"--corner", "0", "0", "--step", "5", "--out", dir / "exists.txt", "--force"}));
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_back(dir / "exists.txt").sweep->cells, 6);
  // Puts the old contents back. Otherwise the grid left by the --force run would satisfy the last
  // check even if the run without an option wrote nothing.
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
  // The point file exists in this test, so the finding on an absent one does not come in, and the
  // sound file at the end can reach status 0.
  testutil::write_file(dir / "points.dat", "2001 150 250 1000 1.0\r\n");
  // Builds a parameters file with the run's own writer, from the four values the rows vary. The
  // first centre is fixed at 100 200, and the point file is the one made above.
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
    // The text goes into run.txt, while --check later reads input1.txt, so the comparison suits
    // messages of lay_out that do not name the file. The parameters must read and the sweep must
    // fail; either one going otherwise is reported here.
    testutil::write_file(dir / "run.txt", text);
    run::Params p;
    std::string error;
    EXPECT_TRUE(run::read_params(dir / "run.txt", recio::Status::kOld, p, &error));
    auto sweep = std::make_unique<run::Sweep>();
    EXPECT_FALSE(run::lay_out(p, *sweep, &error));
    return "releve: " + error + "\n";
  };
  // A row fills either problem or err. An empty problem tells the loop to compare standard error,
  // so a row cannot test both.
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
    // Status 1 holds for both kinds of row: a file that reads but would surprise, and one the run
    // refuses, are findings.
    EXPECT_EQ(o.status, 1);
    if (!row.problem.empty()) {
      // Looks for the finding as a whole line among the others, since a file can have more than
      // one: the first row also gets a line on yetend 30.
      EXPECT_NE(o.out.find("  problem     " + row.problem + "\n"), std::string::npos) << o.out;
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.err, row.err);
    }
  }
  // A sound file gives 0, and a missing one 2.
  testutil::write_file(dir / "input1.txt", params(10, 25, 35, 5));
  // 25 and 35 are half steps past 2 and 3 steps of 10, so neither extent ties and the grid is 3 x
  // 4. It reaches x 125 and y 235, so the record at 150 250 is outside; --check still gives 0, as
  // it does not look at where the records go.
  EXPECT_EQ(run_releve({"grid", "--check", dir / "input1.txt"}).status, 0);
  const Outcome missing = run_releve({"grid", "--check", dir / "none.txt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "releve: " + (dir / "none.txt") + ": no such file\n");
}

// --help on the program and on each subcommand says what it does, with an example, exits 0
// and creates or touches no file.
TEST(Help, TouchesNothing) {
  TempDir dir;
  // The empty string stands for the program without a subcommand. The commands go through a shell
  // in the temporary folder, where a file created by mistake would be seen.
  for (const std::string sub : {"", "import", "check", "grid"}) {
    SCOPED_TRACE(sub);
    const testutil::Outcome o =
        testutil::shell(dir.path(), std::string(RELEVE_EXE) + " " + sub + " --help");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Example"), std::string::npos) << o.out;
    // The program's own help must show that it takes a subcommand; that of a subcommand must list
    // at least one option.
    EXPECT_NE(o.out.find(sub.empty() ? "SUBCOMMAND" : "--"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(testutil::names_in(dir.path()).empty());
  }
}

// The help of the program, of check and of grid, whole: it is the manual a user reads (and the
// man pages are made from it).
TEST(Help, WholeTexts) {
  // The texts are compared whole, so a changed option, default or line break has to be changed
  // here as well. Adjacent string literals are joined by the compiler: a line split over two
  // literals is one line of output, and the \n marks its end.
  const struct {
    std::vector<std::string> args;
    std::string text;
  } rows[] = {
      {{"--help"},
       "releve: from a stake table to a point data file that file8b reads, what a run will make\n"
       "of each record, and an input1.txt without arithmetic.\n"
       "\n"
       "Usage: releve [OPTIONS] [SUBCOMMAND]\n"
       "\n"
       "Options:\n"
       "  -h,--help               this help\n"
       "  --version               the version of releve\n"
       "  -q,--quiet              say nothing but errors on standard error\n"
       "\n"
       "Subcommands:\n"
       "  import                  a table to a point data file\n"
       "  check                   what the run will make of each record of a point file\n"
       "  grid                    an input1.txt placed on the records, or from a corner\n"
       "\n"
       "Examples (in examples/nigardsbreen):\n"
       "  releve import ../nve/2023-08-28_stake_mb_Hydra2_corrected.csv --map nve --glacier 2297 "
       "\\\n"
       "      --out points.dat\n"
       "  releve grid --step 500 --points points.dat\n"
       "  releve check\n"
       "\n"
       "Each subcommand's --help says more.  Exit status: 0 done; 1 (check, grid --check) "
       "something\n"
       "the run would misread, lose or refuse; 2 the subcommand could not do its work.\n"},
      {{"check", "--help"},
       "what the run will make of each record of a point file\n"
       "\n"
       "Usage: releve check [OPTIONS] [POINT_FILE]\n"
       "\n"
       "Positionals:\n"
       "  POINT_FILE              the point file (default: the one input1.txt names)\n"
       "\n"
       "Options:\n"
       "  -h,--help               this help\n"
       "  -q,--quiet              say nothing but errors on standard error\n"
       "  --params FILE           the parameters file (default: input1.txt)\n"
       "  --list KIND             print the records, cells or findings of one KIND\n"
       "  --allow KINDS ...       accept the lost records of these kinds\n"
       "                          (edge,outside,years,small-x)\n"
       "\n"
       "Reads the parameters and the point file with the run's own reader, sweep and cell tests,\n"
       "and reports: records whose values came from more than one line, lines with more than five\n"
       "values, a last record cut short, lines that are not records (a header, a byte-order\n"
       "mark, CR-only line ends); then a summary of where the records go and which cells are\n"
       "written, what the import found (P.findings beside the point file P), and the records the\n"
       "run loses on a cell edge, outside the grid or its years, or with x below 0.01.  Exit\n"
       "status 0 when nothing would be misread or lost, 1 when something would (--allow accepts\n"
       "the kinds of lost records it names), 2 when the check cannot run.\n"
       "\n"
       "Kinds of --list:\n"
       "  multi-line              records whose values came from more than one line\n"
       "  long                    lines holding more than five values, the rest dropped\n"
       "  remark                  lines with a remark after their five values, which the run "
       "drops\n"
       "  not-record              lines that are not records (a header, a byte-order mark, a bad "
       "value)\n"
       "  one-cell                records in one cell\n"
       "  two-cells               records in two cells or more (on a shared edge within rounding)\n"
       "  edge                    records on a cell edge, and so in no cell\n"
       "  outside                 records outside the grid\n"
       "  small-x                 records with x below 0.01, left out\n"
       "  years                   records with a year outside the run's years\n"
       "  low-z                   records with z not above 10, left out of the cell's mean height\n"
       "  zero                    values a written cell's mean leaves out: its year's sum came "
       "back to zero\n"
       "  written                 cells written to the result files\n"
       "  one-year                cells left out for data in one year only\n"
       "  fallback                import: fields taken from a fall-back column\n"
       "  no-height               import: rows kept with z 0, their height empty\n"
       "  empty                   import: rows left out for an empty field\n"
       "  duplicate               import: records the same as an earlier one\n"
       "  dates-out-of-order      import: readings whose dates do not follow each other\n"
       "  nodata-like             import: values that look like a no-data code (9.99, -9999)\n"
       "  implausible             import: values outside a plausible range for the season\n"
       "  height-outside-glacier  import: heights outside the glacier's range of heights\n"
       "  period                  import: periods that do not fit the season's length\n"
       "\n"
       "Example:\n"
       "  releve check --list edge        (in the folder of input1.txt)\n"},
      {{"grid", "--help"},
       "an input1.txt placed on the records, or from a corner\n"
       "\n"
       "Usage: releve grid [OPTIONS]\n"
       "\n"
       "Options:\n"
       "  -h,--help               this help\n"
       "  -q,--quiet              say nothing but errors on standard error\n"
       "  --corner X Y x 2        the lower-left corner of the grid\n"
       "  --centre X Y x 2        the centre of the lower-left cell\n"
       "  --step S                the cell side and grid step (pas)\n"
       "  --cells NX NY x 2       cells along x and y (default: from --points)\n"
       "  --margin M              room around the records when --cells is not given\n"
       "  --points FILE           the point file, at most 14 characters\n"
       "  --years FIRST LAST x 2  the first and last year (default: those of --points)\n"
       "  --factor coef0 coef1 coef2 divis x 4\n"
       "                          the factor's terms (default: 1 0 0 1)\n"
       "  -o,--out FILE           the file to write (default: input1.txt; -: standard\n"
       "                          output)\n"
       "  --no-clobber            keep an existing FILE: refuse instead of replacing it\n"
       "  --check [FILE]          say what grid FILE (default input1.txt) makes\n"
       "\n"
       "\n"
       "Without --corner or --centre the grid is placed on the records of --points: its\n"
       "lower-left corner lies half a unit below a multiple of the step when the records' x and\n"
       "y are whole numbers (or whole multiples of 0.1, 0.01 ...), else mid-way in the widest gap\n"
       "between them modulo the step, so that no record lies on a cell edge, where the run puts\n"
       "it in no cell, and --margin keeps that much room around them.  With a corner or centre\n"
       "and without --cells the grid is the smallest from it that holds them.  Without --years\n"
       "the years are those of the records.  The extents are (n - 1) * pas + pas / 2, which give\n"
       "exactly NX x NY cells with no tie, checked with the run's own sweep, and a remark follows\n"
       "each line.  The summary says where the records go, and which CRS and periods apply: the\n"
       "point file's P.crs and P.periods are carried beside FILE as crs.txt and periods.txt.\n"
       "The point file is named as the run opens it, from the folder of --out, in at most 14\n"
       "characters.  An existing FILE is replaced (--no-clobber: refused; an empty one, as\n"
       "file8b leaves it, counts as none); -o - writes to standard output.  --check [FILE] reads\n"
       "an existing input1.txt and says what grid it makes, with the run's own message when it\n"
       "refuses it.\n"
       "\n"
       "Examples:\n"
       "  releve grid --step 500 --points points.dat\n"
       "  releve grid --corner 395750 6838750 --step 500 --cells 22 18 --points points.dat \\\n"
       "      --years 1962 2020\n"
       "  releve grid --check examples/nigardsbreen/input1.txt\n"},
  };
  for (const auto& row : rows) {
    // The first argument differs between the three rows, which is enough to tell them apart in a
    // failure report.
    SCOPED_TRACE(row.args[0]);
    const Outcome o = run_releve(row.args);
    EXPECT_EQ(o.status, 0);
    // The help goes to standard output with status 0, and standard error stays empty, so it can be
    // piped or saved like any other result.
    EXPECT_EQ(o.out, row.text);
    EXPECT_EQ(o.err, "");
  }
}

}  // namespace
}  // namespace releve
