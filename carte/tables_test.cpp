// Tests of the ESRI ASCII grids and the table of every cell and year.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/test_helpers.hpp"

namespace carte {
namespace {

using namespace carte::test;

// The whole text is compared, so the header's order, the spacing and the line ends are pinned too.
// The origin (100, 200) is the centre of a cell, which puts the corner half a 10 m step lower on
// both axes, at 95 and 195.
TEST(AsciiGrid, WritesTheWholeGridTopRowFirst) {
  const Grid g = small_grid();
  const Result r = parse_ok(crlf(kResult), small_params());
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
  const Result r = parse_ok(crlf(kResult), small_params());
  // Top row (y 210) first.  NODATA for the cell without a line, for code 0, and for the
  // asterisks, NaN and -Inf.
  const std::vector<std::vector<std::string>> expect[] = {
      {{"-9999", "-9999", "-9999"}, {"-9999", "3.12", "-9999"}},
      {{"-9999", "-9999", "-9999"}, {"-9999", "-1.50", "-9999"}},
      {{"-0.25", "-9999", "1.00"}, {"-9999", "-9999", "-9999"}},
  };
  for (int k = 0; k < 3; ++k) {
    // The fields are compared as text after the split, so -1.50 has to keep both decimals; a
    // numeric comparison would accept -1.5 as well.
    const Asc asc = parse_asc(ascii_grid(r, g, k));
    EXPECT_EQ(asc.rows, expect[k]) << "year index " << k;
  }
}

TEST(AsciiGrid, HeaderPlacesTheLowerLeftCorner) {
  // The extent is no multiple of the step: 2500 / 200 = 12.5, so 12 whole steps fit and each axis
  // gets 13 cells.
  const run::Params p = with_grid(small_params(), 321800, 6849900, 200, 2500, 2500);
  const Grid g = grid_for(p);
  const Result r = parse_ok(crlf({"  1963   1964   1965", " 322000.00  6850100.00     1005.00",
                                  "  3.12   2.33   0.00", "  1      1      0"}),
                            p);
  const Asc asc = parse_asc(ascii_grid(r, g, 1));
  EXPECT_EQ(asc.header.at("ncols"), "13");
  EXPECT_EQ(asc.header.at("nrows"), "13");
  EXPECT_EQ(asc.header.at("xllcorner"), "321700");
  EXPECT_EQ(asc.header.at("yllcorner"), "6849800");
  EXPECT_EQ(asc.header.at("cellsize"), "200");
  // This has to stop the test on failure, because rows[11] is indexed next.
  ASSERT_EQ(asc.rows.size(), 13u);
  // The cell is (322000 - 321800) / 200 = 1 step from the origin in x and likewise in y; with the
  // top row first, its row index is 13 - 1 - 1 = 11.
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
  const Result r = parse_ok(crlf(kResult), small_params());
  // Rows keep the order of the result's cells, not that of the grid. A missing z or value leaves
  // its field empty, while the code is still printed, so an empty value can stand beside code 1.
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

}  // namespace
}  // namespace carte
