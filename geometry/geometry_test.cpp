/*
 * Checks the four geometry routines against tables of cases with known results. Each case is
 * written into the failure trace by a describe overload, and each output starts at -1, so a
 * routine that leaves it untouched fails. Bearings are compared with the double-pi value plus the
 * small shift that single-precision pi causes, while sums must match exactly. One table of masks
 * serves both sommt and sommej, by storing the codes in a column for one and in a row for the
 * other. The bounds tests size their spans tightly, so that a stray read changes the sum or
 * overruns a buffer.
 */
#include "geometry/geometry.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using geometry::kRows;

// NaN equals nothing, itself included, so cases that expect it must be checked with same() or
// std::isnan and not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Single-precision pi widened, and the relative amount by which bearings
// computed with it fall short of the double-pi bearings (about 2.8e-8).
const double kPiFloat = static_cast<double>(3.1415927f);
// Positive, because the single-precision pi is slightly larger than the double one. Multiplied by
// a bearing's angle from the x axis in grads it gives the shift: 50 grads give about 1.4e-6.
const double kRel = 1.0 - std::numbers::pi / kPiFloat;

// Sums compare exactly; NaN matches NaN.
::testing::AssertionResult same(double got, double want) {
  // The first test also accepts infinities of equal sign. The second is needed because got == want
  // is false when both are NaN.
  if (got == want || (std::isnan(got) && std::isnan(want))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

// ---------------------------------------------------------------- gisemt

struct BearingCase {
  double x1, y1, z1, x2, y2, z2;
  double ideal;   // bearing in grads with the double pi
  // Zero marks a bearing that must match ideal exactly; any other value is checked within a
  // tolerance.
  double offset;  // what the single-precision pi adds to it
  double dhor, dinc;
};

// There is one overload for each case type, so every table-driven loop can name its failing case
// by the same call.
std::string describe(const BearingCase& c) {
  std::ostringstream os;
  os << "from (" << c.x1 << ", " << c.y1 << ", " << c.z1 << ") to (" << c.x2 << ", " << c.y2 << ", "
     << c.z2 << ")";
  return os.str();
}

// The offsets follow one rule: the angle between the direction and the x axis is too small by the
// factor kRel, so each bearing moves toward 100 or 300, whichever is on its side. Thus 50 moves up
// and 150 moves down, both toward 100, while 250 moves up and 350 down, both toward 300.
TEST(Gisemt, BearingsAndDistances) {
  const double r2 = std::sqrt(2.0);
  // Bearing of a step of 3 in x and 4 in y, about 40.97 grads. atan2 takes x first here because
  // bearings start at +y. The angle left to the x axis is 100 - b34, about 59.03 grads, which is
  // what the offsets of the two triangle cases scale.
  const double b34 = std::atan2(3.0, 4.0) * 200.0 / std::numbers::pi;
  const std::vector<BearingCase> cases = {
      // Diagonals: off by 50 grads times the relative pi difference.
      {0, 0, 0, 1, 1, 0, 50, 50 * kRel, r2, r2},
      {0, 0, 0, 1, -1, 0, 150, -50 * kRel, r2, r2},
      {0, 0, 0, -1, -1, 0, 250, 50 * kRel, r2, r2},
      {0, 0, 0, -1, 1, 0, 350, -50 * kRel, r2, r2},
      // Axes: east and west exact; south and north off by twice as much,
      // north never wrapping to 0 or reaching 400.
      {0, 0, 0, 1, 0, 0, 100, 0, 1, 1},
      {0, 0, 0, -1, 0, 0, 300, 0, 1, 1},
      {0, 0, 0, 0, -1, 0, 200, 100 * kRel, 1, 1},
      {0, 0, 0, 0, 1, 0, 400, -100 * kRel, 1, 1},
      // 3-4-5 and 5-12-13 triangles away from the origin.
      {10, 20, 100, 13, 24, 112, b34, (100 - b34) * kRel, 5, 13},
      {-5, 7, 0, -8, 3, 2, 200 + b34, (100 - b34) * kRel, 5, std::sqrt(29.0)},
      // 60 degrees from the x axis.
      {0, 0, 0, 1, std::sqrt(3.0), 0, 100.0 / 3.0, 200.0 / 3.0 * kRel, 2, 2},
  };
  for (const BearingCase& c : cases) {
    SCOPED_TRACE(describe(c));
    double gis = -1, dhor = -1, dinc = -1;
    geometry::gisemt(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, gis, dhor, dinc);
    // On the x axis there is no angle for pi to scale, so east and west are held to exact
    // equality.
    if (c.offset == 0) {
      EXPECT_EQ(gis, c.ideal);
    } else {
      // The tolerance is far below the offset, so a double-pi bearing fails.
      EXPECT_NEAR(gis - c.ideal, c.offset, 1e-9);
    }
    // A few units in the last place are allowed, since the expected values include rounded square
    // roots.
    EXPECT_DOUBLE_EQ(dhor, c.dhor);
    EXPECT_DOUBLE_EQ(dinc, c.dinc);
  }
}

// The ideal and offset columns are only placeholders in this table and are not compared. The
// distances still have to be right: heights 5 and -1 over the same plan point give dhor 0 and dinc
// 6.
TEST(Gisemt, PointsEqualInPlanGiveNaNBearing) {
  const std::vector<BearingCase> cases = {
      {2, 3, 5, 2, 3, 5, kNaN, 0, 0, 0},
      {2, 3, 5, 2, 3, -1, kNaN, 0, 0, 6},
      {-1e3, 4, 0, -1e3, 4, 2.5, kNaN, 0, 0, 2.5},
  };
  for (const BearingCase& c : cases) {
    SCOPED_TRACE(describe(c));
    double gis = -1, dhor = -1, dinc = -1;
    geometry::gisemt(c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, gis, dhor, dinc);
    EXPECT_TRUE(std::isnan(gis)) << gis;
    EXPECT_EQ(dhor, 0.0);
    EXPECT_EQ(dinc, c.dinc);
  }
}

// Each plan is measured once level and once with a height difference, and the two results are
// compared with each other, so no bearing has to be written out here.
TEST(Gisemt, HeightChangesOnlySpatialDistance) {
  struct Plan {
    double x1, y1, x2, y2;
  };
  const std::vector<Plan> plans = {
      {0, 0, 1, 1}, {0, 0, 1, -1}, {0, 0, -1, -1}, {0, 0, -1, 1}, {0, 0, 0, 1}, {3.5, -2, -7, 11},
  };
  for (const Plan& p : plans) {
    // One rise and one drop, so a sign error in the height difference would show in dinc or
    // disturb the bearing.
    for (const double dz : {12.5, -1e3}) {
      SCOPED_TRACE(::testing::Message() << "plan (" << p.x1 << ", " << p.y1 << ") to (" << p.x2
                                        << ", " << p.y2 << "), dz " << dz);
      double gis0, dhor0, dinc0, gis, dhor, dinc;
      geometry::gisemt(p.x1, p.y1, 0.0, p.x2, p.y2, 0.0, gis0, dhor0, dinc0);
      // The first point also moves from height 0 to 4, which shows that only the difference of the
      // heights matters and not their level.
      geometry::gisemt(p.x1, p.y1, 4.0, p.x2, p.y2, 4.0 + dz, gis, dhor, dinc);
      EXPECT_EQ(gis, gis0);
      EXPECT_EQ(dhor, dhor0);
      // With no height difference the spatial distance has to equal the horizontal one to the last
      // bit.
      EXPECT_EQ(dinc0, dhor0);
      EXPECT_DOUBLE_EQ(dinc, std::sqrt(dhor0 * dhor0 + dz * dz));
    }
  }
}

// The inputs are passed by const reference, so writing an output that shares storage changes an
// input in mid-call. A routine that still read coordinates after its first write would give other
// results. The reference values come from a call with separate outputs, and equality is exact
// because the arithmetic should be the same.
TEST(Gisemt, OutputsMayShareStorageWithInputs) {
  double gis, dhor, dinc;
  geometry::gisemt(10, 20, 100, 13, 24, 112, gis, dhor, dinc);

  // Outputs over the first point.
  double x1 = 10, y1 = 20, z1 = 100;
  // The bearing lands in x1, the horizontal distance in y1 and the spatial distance in z1, so the
  // checks below read the coordinates as results.
  geometry::gisemt(x1, y1, z1, 13, 24, 112, x1, y1, z1);
  EXPECT_EQ(x1, gis);
  EXPECT_EQ(y1, dhor);
  EXPECT_EQ(z1, dinc);

  // Outputs over the second point.
  double x2 = 13, y2 = 24, z2 = 112;
  geometry::gisemt(10, 20, 100, x2, y2, z2, x2, y2, z2);
  EXPECT_EQ(x2, gis);
  EXPECT_EQ(y2, dhor);
  EXPECT_EQ(z2, dinc);

  // Outputs rotated over the second point, so each is written before a
  // coordinate of another axis would be read again.
  double x3 = 13, y3 = 24, z3 = 112;
  // Here gis goes to z3, dhor to x3 and dinc to y3. Writing the bearing first would spoil the
  // height that dinc still needs.
  geometry::gisemt(10, 20, 100, x3, y3, z3, z3, x3, y3);
  EXPECT_EQ(z3, gis);
  EXPECT_EQ(x3, dhor);
  EXPECT_EQ(y3, dinc);
}

// ------------------------------------------------------ sommt and sommej

// Column-major tables of kRows rows; cells are 1-based (row, col).
std::vector<int> code_table(int cols) { return std::vector<int>(std::size_t(cols) * kRows, 0); }
// Row and col must be at least 1 and inside the table, as nothing is checked here. Cell (7, 1) is
// element 6, while (1, 7) is element 6 * 4000 = 24000. The cast makes the product a std::size_t.
int& at(std::vector<int>& t, int row, int col) {
  return t[std::size_t(col - 1) * kRows + (row - 1)];
}
double& at(std::vector<double>& t, int row, int col) {
  return t[std::size_t(col - 1) * kRows + (row - 1)];
}

// Entries not named in codes keep the code 0 of a fresh table and so count toward the sum.
struct MaskCase {
  const char* what;
  int n;
  std::vector<std::pair<int, int>> codes;  // (entry i, code) for entry i
  std::vector<double> val;
  double expected;
};

std::string describe(const MaskCase& c) {
  std::ostringstream os;
  os << c.what << ": n " << c.n << ", codes";
  for (const auto& [i, code] : c.codes) os << " [" << i << "]=" << code;
  os << ", val";
  for (const double v : c.val) os << ' ' << v;
  return os.str();
}

// The table is built on the first call and shared by both mask tests. With values 1 to 6 the full
// sum is 21; leaving out entries 3 and 5 gives 13, and stopping at n = 4 with entry 3 left out
// gives 1 + 2 + 4 = 7. The left-out Inf cases expect NaN because 0 * Inf is NaN.
const std::vector<MaskCase>& mask_cases() {
  static const std::vector<MaskCase> cases = {
      {"no entries", 0, {}, {1, 2, 3, 4, 5, 6}, 0},
      {"negative count", -3, {}, {1, 2, 3, 4, 5, 6}, 0},
      {"all counted", 6, {}, {1, 2, 3, 4, 5, 6}, 21},
      {"-1 leaves out", 6, {{3, -1}, {5, -1}}, {1, 2, 3, 4, 5, 6}, 13},
      {"other codes count",
       6,
       {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 7}, {6, -2}},
       {1, 2, 3, 4, 5, 6},
       21},
      {"n stops early", 4, {{3, -1}}, {1, 2, 3, 4, 5, 6}, 7},
      {"all left out", 3, {{1, -1}, {2, -1}, {3, -1}}, {1, 2, 3}, 0},
      {"left-out Inf", 3, {{2, -1}}, {1, kInf, 3}, kNaN},
      {"left-out -Inf", 3, {{2, -1}}, {1, -kInf, 3}, kNaN},
      {"left-out NaN", 3, {{2, -1}}, {1, kNaN, 3}, kNaN},
      {"left-out entry past n unread", 2, {{3, -1}}, {1, 2, kInf}, 3},
  };
  return cases;
}

// Both routines use index 7 (column for sommt, row for sommej) and get -1 at
// the transposed cells, which would change every sum if rows and columns were
// swapped.
constexpr int kInd = 7;
// Must be at least kInd, so that sommt has its column 7, and at least 6, so that sommej has a
// column for every entry of the cases.
constexpr int kMaskCols = 8;

TEST(Sommt, MasksByRowOfColumnInd) {
  for (const MaskCase& c : mask_cases()) {
    SCOPED_TRACE(describe(c));
    std::vector<int> icod = code_table(kMaskCols);
    // The planted cells (7, i) and the real ones (i, 7) would coincide only at i = 7. With i at
    // most 6, the codes written next never overwrite a planted -1.
    for (int i = 1; i <= 6; ++i) at(icod, kInd, i) = -1;
    for (const auto& [i, code] : c.codes) at(icod, i, kInd) = code;
    double som = -1;
    // The table tab is passed as an empty span, so the sums are reached without any entry from it.
    geometry::sommt(kInd, c.n, c.val, {}, icod, som);
    EXPECT_TRUE(same(som, c.expected));
  }
}

TEST(Sommej, MasksByColumnOfRowInd) {
  for (const MaskCase& c : mask_cases()) {
    SCOPED_TRACE(describe(c));
    std::vector<int> icod = code_table(kMaskCols);
    // The mirror image of the sommt test: the -1 cells go into column 7, and the real codes into
    // row 7.
    for (int i = 1; i <= 6; ++i) at(icod, i, kInd) = -1;
    for (const auto& [i, code] : c.codes) at(icod, kInd, i) = code;
    double som = -1;
    geometry::sommej(kInd, c.n, c.val, {}, icod, som);
    EXPECT_TRUE(same(som, c.expected));
  }
}

// All codes count and all values are 1, so a sum is the number of entries
// read. Spans are sized exactly, so any read outside them is an overflow.
struct BoundsCase {
  const char* what;
  int ind, n;
  std::size_t icod_size, val_size;
  double expected;
};

std::string describe(const BoundsCase& c) {
  std::ostringstream os;
  os << c.what << ": ind " << c.ind << ", n " << c.n << ", icod size " << c.icod_size
     << ", val size " << c.val_size;
  return os.str();
}

// Routine is a template parameter so that sommt and sommej, which take the same arguments, can
// share this loop.
template <typename Routine>
void run_bounds(Routine routine, const std::vector<BoundsCase>& cases) {
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(describe(c));
    const std::vector<int> icod(c.icod_size, 0);
    const std::vector<double> val(c.val_size, 1.0);
    double som = -1;
    routine(c.ind, c.n, val, {}, icod, som);
    EXPECT_TRUE(same(som, c.expected));
  }
}

// In the partial-column case icod has 8010 elements, so the start of column 3, element 8000, does
// exist; it must still be refused because 8010 / 4000 gives 2 columns. With n = 5000 and 5000
// values the sum stops at 4000, where the rows end.
TEST(Sommt, ReadsNothingOutsideItsSpans) {
  run_bounds(geometry::sommt, {
                                  {"column 0", 0, 6, 2 * kRows, 6, 0},
                                  {"negative column", -4, 6, 2 * kRows, 6, 0},
                                  {"column past the table", 3, 6, 2 * kRows, 6, 0},
                                  {"partial column is no column", 3, 6, 2 * kRows + 10, 6, 0},
                                  {"n past val", 2, 10, 2 * kRows, 6, 6},
                                  {"n past the rows", 2, 5000, 2 * kRows, 5000, kRows},
                                  {"largest n", 1, INT_MAX, kRows, 3, 3},
                              });
}

// A bad row can still land inside the table: row 4001 of column 1 is element 4000, which is really
// row 1 of column 2. The row itself therefore has to be checked, and not just the element's
// position. With the largest n, the loop must end at the data and not count up to n.
TEST(Sommej, ReadsNothingOutsideItsSpans) {
  run_bounds(geometry::sommej, {
                                   {"row 0", 0, 3, 3 * kRows, 3, 0},
                                   {"negative row", -1, 3, 3 * kRows, 3, 0},
                                   {"row past the rows", kRows + 1, 3, 3 * kRows, 3, 0},
                                   {"last row", kRows, 3, 3 * kRows, 3, 3},
                                   {"n past the columns", 1, 20, 8 * kRows, 20, 8},
                                   {"n past val", 1, 8, 8 * kRows, 6, 6},
                                   {"largest n", 1, INT_MAX, 3 * kRows, 3, 3},
                               });
}

// ------------------------------------------------------------------ sommtt

struct Cell {
  int row, col;
  // Serves for codes too, which are cast to int when they are stored.
  double v;
};

// Because val(c) is a power of ten, the expected sum shows which columns gave shares: 1e4 / 3 +
// 1e3 / 3 means columns 4 and 3, each divided by 3.
struct SpreadCase {
  const char* what;
  int ind, n;
  int cols;      // columns of tab (and of icod unless icod_cols is set)
  int val_size;  // val(c) = 10^c
  std::vector<Cell> tab;
  std::vector<Cell> codes;
  double expected;
  // Zero gives icod as many columns as tab. Only the last case sets it, to test a column that tab
  // has and icod lacks.
  int icod_cols = 0;
};

std::string describe(const SpreadCase& c) {
  std::ostringstream os;
  os << c.what << ": ind " << c.ind << ", n " << c.n << ", " << c.cols << " columns, val size "
     << c.val_size << ", tab";
  for (const Cell& t : c.tab) os << " (" << t.row << "," << t.col << ")=" << t.v;
  os << ", codes";
  for (const Cell& t : c.codes) os << " (" << t.row << "," << t.col << ")=" << t.v;
  return os.str();
}

constexpr double kBig = 2147483647.0;  // largest usable count

TEST(Sommtt, SpreadsSharesOverColumns) {
  // The largest double below 400. Its quotient by 100 still rounds to a value under 4, so the
  // count is 3, as the expected shares show.
  const double below400 = std::nextafter(400.0, 0.0);
  // An entry of 300 at ind 5 gives k = 3 and columns 5, 4 and 3; column 5 is skipped, leaving 1e4
  // / 3 + 1e3 / 3. If column 5 holds 99.9 and column 6 holds 300, the span is 6, 5 and 4, giving
  // 1e6 / 3 + 1e4 / 3. The comparison is exact, so each expected value adds its shares singly, in
  // the routine's own order from the highest column down.
  const std::vector<SpreadCase> cases = {
      {"k = 3", 5, 1, 8, 8, {{1, 5, 300}}, {}, 1e4 / 3 + 1e3 / 3},
      {"k = 2", 5, 1, 8, 8, {{1, 5, 250}}, {}, 1e4 / 2},
      {"k = 1 adds nothing", 5, 1, 8, 8, {{1, 5, 100}}, {}, 0},
      {"negative entry", 5, 1, 8, 8, {{1, 5, -250}}, {}, 1e4 / 2},
      {"just below 400", 5, 1, 8, 8, {{1, 5, below400}}, {}, 1e4 / 3 + 1e3 / 3},
      {"just above -400", 5, 1, 8, 8, {{1, 5, -399.9}}, {}, 1e4 / 3 + 1e3 / 3},
      {"k = 4", 5, 1, 8, 8, {{1, 5, 400}}, {}, 1e4 / 4 + 1e3 / 4 + 1e2 / 4},
      {"99.9 counts 0", 5, 1, 8, 8, {{1, 5, 99.9}, {1, 6, 300}}, {}, 1e6 / 3 + 1e4 / 3},
      {"search past 50 to -350",
       5,
       1,
       8,
       8,
       {{1, 5, 0}, {1, 6, 50}, {1, 7, -350}},
       {},
       1e7 / 3 + 1e6 / 3},
      {"search finds k = 1", 5, 1, 8, 8, {{1, 6, 100}}, {}, 1e6},
      {"search finds k = 2", 5, 1, 8, 8, {{1, 6, 200}}, {}, 1e6 / 2},
      {"search to the last column", 5, 1, 8, 8, {{1, 8, 200}}, {}, 1e8 / 2 + 1e7 / 2},
      {"code -1 at ind", 5, 1, 8, 8, {{1, 5, 300}}, {{1, 5, -1}}, 0},
      {"code -1 elsewhere in the row", 5, 1, 8, 8, {{1, 5, 300}}, {{1, 6, -1}}, 1e4 / 3 + 1e3 / 3},
      {"search ignores codes", 5, 1, 8, 8, {{1, 6, 200}}, {{1, 6, -1}}, 1e6 / 2},
      {"other codes count", 5, 1, 8, 8, {{1, 5, 250}}, {{1, 5, -2}}, 1e4 / 2},
      // Searches with no non-zero count must stop at the last column.
      {"no later count", 5, 1, 8, 8, {}, {}, 0},
      {"zero in the last column", 3, 1, 3, 3, {}, {}, 0},
      {"no later count, 100 columns", 5, 1, 100, 100, {}, {}, 0},
      // Spans reaching below column 1 or past val's end keep the shares that exist.
      {"ind 1 finds k = 3", 1, 1, 3, 3, {{1, 2, 300}}, {}, 1e2 / 3},
      {"ind 1 with k = 3", 1, 1, 3, 3, {{1, 1, 300}}, {}, 0},
      {"ind 2 with k = 4", 2, 1, 3, 3, {{1, 2, 400}}, {}, 1e1 / 4},
      {"span past val", 5, 1, 8, 6, {{1, 8, 400}}, {}, 1e6 / 4},
      // Entries without a usable count.
      {"NaN", 5, 1, 8, 8, {{1, 5, kNaN}}, {}, 0},
      {"Inf", 5, 1, 8, 8, {{1, 5, -kInf}}, {}, 0},
      {"1e12", 5, 1, 8, 8, {{1, 5, 1e12}}, {}, 0},
      {"-1e12", 5, 1, 8, 8, {{1, 5, -1e12}}, {}, 0},
      {"count 2^31", 5, 1, 8, 8, {{1, 5, 214748364800.0}}, {}, 0},
      {"count 2^31 - 1",
       5,
       1,
       8,
       8,
       {{1, 5, kBig * 100}},
       {},
       1e4 / kBig + 1e3 / kBig + 1e2 / kBig + 1e1 / kBig},
      {"NaN ends the search", 5, 1, 8, 8, {{1, 6, kNaN}, {1, 7, 300}}, {}, 0},
      {"1e12 ends the search", 5, 1, 8, 8, {{1, 6, 1e12}, {1, 7, 300}}, {}, 0},
      // Several rows; column ind and n outside the tables.
      {"rows 1..n only",
       5,
       2,
       8,
       8,
       {{1, 5, 300}, {2, 6, 200}, {3, 5, 250}},
       {},
       1e4 / 3 + 1e3 / 3 + 1e6 / 2},
      {"code -1 on one row",
       5,
       3,
       8,
       8,
       {{1, 5, 300}, {2, 5, 250}, {3, 6, 100}},
       {{2, 5, -1}},
       1e4 / 3 + 1e3 / 3 + 1e6},
      {"no rows", 5, 0, 8, 8, {{1, 5, 300}}, {}, 0},
      {"negative n", 5, -3, 8, 8, {{1, 5, 300}}, {}, 0},
      {"column 0", 0, 1, 8, 8, {{1, 5, 300}}, {}, 0},
      {"column past tab", 9, 1, 8, 9, {{1, 8, 300}}, {}, 0},
      {"column past icod", 5, 1, 8, 8, {{1, 5, 300}}, {}, 0, 4},
  };
  for (const SpreadCase& c : cases) {
    SCOPED_TRACE(describe(c));
    std::vector<double> tab(std::size_t(c.cols) * kRows, 0.0);
    std::vector<int> icod = code_table(c.icod_cols > 0 ? c.icod_cols : c.cols);
    std::vector<double> val(c.val_size);
    double power = 1;
    // The factor is applied before storing, so val[0] is 10, which is val(1) = 10^1.
    for (double& v : val) v = power *= 10;
    for (const Cell& t : c.tab) at(tab, t.row, t.col) = t.v;
    for (const Cell& t : c.codes) at(icod, t.row, t.col) = static_cast<int>(t.v);
    double som = -1;
    geometry::sommtt(c.ind, c.n, val, tab, icod, som);
    EXPECT_TRUE(same(som, c.expected));
  }
}

TEST(Sommtt, RowsPastTheTableAreNotRead) {
  // Column ind is the last one, so reading a row past kRows overflows tab.
  std::vector<double> tab(2 * std::size_t(kRows), 0.0);
  // Every row has count 2 at column 2, which is skipped itself, so column 1 gives 10 / 2 = 5 per
  // row and 4000 * 5 = 20000 in all, whatever n is at or above kRows.
  for (int row = 1; row <= kRows; ++row) at(tab, row, 2) = 200;
  const std::vector<int> icod = code_table(2);
  const std::vector<double> val = {10, 20};
  for (const int n : {kRows, kRows + 1, 5000, INT_MAX}) {
    SCOPED_TRACE(::testing::Message() << "n " << n);
    double som = -1;
    geometry::sommtt(2, n, val, tab, icod, som);
    EXPECT_EQ(som, kRows * (10.0 / 2));
  }
}

}  // namespace
