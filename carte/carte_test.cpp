#include "carte/carte.hpp"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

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

#include "plot/plot.hpp"
#include "testutil/run_fixture.hpp"
#include "testutil/testutil.hpp"
#include "tool/tool.hpp"

namespace carte {
namespace {

using namespace testutil::fixture;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Helpers

// A folder of its own for one test, and files read and written whole.
using TempDir = testutil::TempFolder;
using testutil::read_file;
using testutil::write_file;

std::set<std::string> list_dir(const fs::path& dir) {
  const std::vector<std::string> names = testutil::names_in(dir);
  return {names.begin(), names.end()};
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

using testutil::Outcome;

Outcome run_carte(const std::vector<std::string>& args) {
  return testutil::call(run, "carte", args);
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

Grid grid_for(const run::Params& params) { return grid_of(params, sweep_of(params)); }

Grid small_grid() { return grid_for(small_params()); }

Result parse_ok(const std::string& text, const run::Params& params) {
  Result r;
  std::string error;
  EXPECT_TRUE(run::read_result("massbal", text, "input1.txt", params, sweep_of(params), &r, &error))
      << error;
  return r;
}

// ---------------------------------------------------------------------------------------
// Grids and the table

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
    const Asc asc = parse_asc(ascii_grid(r, g, k));
    EXPECT_EQ(asc.rows, expect[k]) << "year index " << k;
  }
}

TEST(AsciiGrid, HeaderPlacesTheLowerLeftCorner) {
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
  const Result r = parse_ok(crlf(kResult), small_params());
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
  run::Params p = small_params();
  // The same values (2.00, 0.00, -2.00) in two years, and a largest |value| of 4 in another.
  const Result r = parse_ok(
      crlf({"  1963   1964   1965", "    100.00      200.00      900.00", "  2.00   2.00  -4.00",
            "  1      1      1", "    110.00      200.00      900.00", "  0.00   0.00   0.00",
            "  1      1      1", "    120.00      200.00      900.00", " -2.00  -2.00   4.00",
            "  1      1      1"}),
      p);
  const double limit = scale_limit(r);
  EXPECT_EQ(limit, 4.0);
  const Range range{-limit, limit};
  const auto y1 = cell_fills(map_svg(r, g, 0, range, {"massbal", "", ""}));
  const auto y2 = cell_fills(map_svg(r, g, 1, range, {"massbal", "", ""}));
  const auto y3 = cell_fills(map_svg(r, g, 2, range, {"massbal", "", ""}));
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
  const std::string svg = map_svg(r, g, 0, range, {"massbal", "", ""});
  EXPECT_NE(svg.find(">-4</text>"), std::string::npos);
  EXPECT_NE(svg.find(">4</text>"), std::string::npos);
  EXPECT_NE(svg.find(">1963</text>"), std::string::npos);
}

TEST(ScaleLimit, IgnoresCellsWithoutValues) {
  // The -0.00 and 0.00 under code 0 and the asterisks do not count; 3.12 is the largest.
  const Result r = parse_ok(crlf(kResult), small_params());
  EXPECT_EQ(scale_limit(r), 3.12);
  run::Params p = small_params();
  p.nannee = 0;
  EXPECT_EQ(scale_limit(parse_ok("\r\n", p)), 1.0);
}

// The default range takes the 95th percentile of |value| by nearest rank: of the twenty
// magnitudes 1..20 it is the 19th; one outlier no longer sets the scale.
TEST(ScaleLimit, DefaultRangeIsSymmetricAtAHighPercentile) {
  run::Params p = small_params();
  p.nannee = 20;
  std::string header, values, codes;
  for (int k = 0; k < 20; ++k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%6d", 1963 + k);
    header += buf + std::string(k == 19 ? "" : " ");
    // Signs alternate; magnitude k + 1, and the last one an outlier of 99.
    std::snprintf(buf, sizeof buf, "%6.2f", (k % 2 ? -1 : 1) * (k == 19 ? 99.0 : k + 1.0));
    values += buf + std::string(k == 19 ? "" : " ");
    codes += std::string(k == 0 ? "  " : "      ") + "1";
  }
  const Result r = parse_ok(crlf({header, "    110.00      200.00      905.50", values, codes}), p);
  EXPECT_EQ(scale_limit(r, 95), 19.0);
  EXPECT_EQ(scale_limit(r, 50), 10.0);
  EXPECT_EQ(scale_limit(r), 99.0);
  const Range range = default_range(r);
  EXPECT_EQ(range.lo, -scale_limit(r, kRangePercentile));
  EXPECT_EQ(range.hi, scale_limit(r, kRangePercentile));
  const Beyond b = beyond(r, -1, {-10, 10});
  EXPECT_EQ(b.below, 5);  // -12, -14, -16, -18 and -99
  EXPECT_EQ(b.above, 5);  // 11 to 19
}

TEST(ParseRange, ReadsTwoNumbersInOrder) {
  struct Row {
    const char* text;
    bool ok;
    double lo, hi;
    const char* error;
  } rows[] = {
      {"-3,3", true, -3, 3, ""},
      {"-2.5,1e1", true, -2.5, 10, ""},
      {"3,-3", false, 0, 0, "--range \"3,-3\": LO must be below HI"},
      {"2,2", false, 0, 0, "--range \"2,2\": LO must be below HI"},
      {"3", false, 0, 0, "--range \"3\": give two numbers LO,HI, e.g. -3,3"},
      {"-3,x", false, 0, 0, "--range \"-3,x\": give two numbers LO,HI, e.g. -3,3"},
      {"-inf,3", false, 0, 0, "--range \"-inf,3\": give two numbers LO,HI, e.g. -3,3"},
  };
  for (const Row& row : rows) {
    Range range;
    std::string error;
    EXPECT_EQ(parse_range(row.text, &range, &error), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(range.lo, row.lo) << row.text;
      EXPECT_EQ(range.hi, row.hi) << row.text;
    } else {
      EXPECT_EQ(error, row.error);
    }
  }
}

// Values beyond the range take the end colours and are counted on the bar; the unit, the
// CRS, the scale bar and the north arrow are on the map; the legend has an entry for each
// kind of cell the map draws and for the points, and the map draws as many as it says.
TEST(MapSvg, DrawsWhatItsLegendSays) {
  const Grid g = small_grid();
  const Result r = parse_ok(crlf(kResult), small_params());
  const std::vector<run::Point> points = {{1965, 101, 211, 1000, -0.3},  // in cell (0, 1)
                                          {1965, 119, 205, 1010, 0.9},   // in cell (2, 1)
                                          {1964, 110, 200, 900, -1.5},   // another year
                                          {1965, 500, 500, 900, 1.0}};   // off the grid
  const MapLabels labels{"massbal", "ETRS89 / UTM zone 32N (EPSG:25832)", "m w.e."};
  const std::string svg = map_svg(r, g, 2, {-0.5, 0.5}, labels, &points);
  // 1965: -0.25 within, 1.00 beyond the top; the cell (1, 0) has code 0; the sweep's three
  // other cells are not written.
  EXPECT_EQ(count_of(svg, "<rect class=\"cell\""), 2);
  EXPECT_EQ(count_of(svg, "<rect class=\"nodata\""), 1);
  EXPECT_EQ(count_of(svg, "<rect class=\"key-nodata\""), 1);
  EXPECT_EQ(count_of(svg, "<path class=\"unwritten\""), 1);
  EXPECT_EQ(count_of(svg, "<rect class=\"key-unwritten\""), 1);
  const auto unwritten = svg.find("<path class=\"unwritten\"");
  EXPECT_EQ(count_of(svg.substr(unwritten, svg.find('\n', unwritten) - unwritten), "M"), 3);
  EXPECT_EQ(count_of(svg, "<circle class=\"point\""), 2);
  EXPECT_NE(svg.find(">points: 2</text>"), std::string::npos);
  EXPECT_EQ(count_of(svg, "class=\"beyond-high\""), 1);
  EXPECT_EQ(count_of(svg, "class=\"beyond-low\""), 0);
  EXPECT_NE(svg.find(">&gt; 0.50: 1</text>"), std::string::npos);
  const auto fills = cell_fills(svg);
  EXPECT_EQ(fills.at("x 120.00, y 210.00: 1.00"), plot::hex(plot::diverging_stops().back()));
  EXPECT_NE(svg.find(">in m w.e.</text>"), std::string::npos);
  EXPECT_NE(svg.find(">CRS ETRS89 / UTM zone 32N (EPSG:25832)</text>"), std::string::npos);
  EXPECT_NE(svg.find("class=\"north\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"scalebar\""), std::string::npos);
  // The 30 m wide grid at 173 px a cell: a round 5 m within the side column's 130 px.
  EXPECT_NE(svg.find(">5 m</text>"), std::string::npos);
  // Without points, without cells of a kind: no legend entry for them.
  const std::string plain = map_svg(r, g, 0, {-4, 4}, {"massbal", "", ""});
  EXPECT_EQ(count_of(plain, "class=\"key-point\""), 0);
  EXPECT_EQ(count_of(plain, "class=\"beyond-"), 0);
  EXPECT_NE(plain.find(">(unit not given)</text>"), std::string::npos);
  EXPECT_NE(plain.find(">CRS not given"), std::string::npos);
  run::Params full = small_params();
  full.xetend = 15;  // two cells a row
  full.yetend = 5;   // one row
  const Grid g2 = grid_for(full);
  const Result r2 = parse_ok(
      crlf({"  1963   1964   1965", "    100.00      200.00      900.00", "  1.00   2.00  -1.00",
            "  1      1      1", "    110.00      200.00      900.00", "  1.00   2.00  -1.00",
            "  1      1      1"}),
      full);
  const std::string all = map_svg(r2, g2, 0, {-4, 4}, {"massbal", "", ""});
  EXPECT_EQ(count_of(all, "class=\"unwritten\""), 0);
  EXPECT_EQ(count_of(all, "class=\"key-unwritten\""), 0);
  EXPECT_EQ(count_of(all, "class=\"key-nodata\""), 0);
}

TEST(AxisTicks, EveryLongSideHasSeveral) {
  const run::Params p = with_grid(small_params(), 396000, 6839000, 500, 10750, 8750);
  const Grid g = grid_for(p);
  const Result r = parse_ok(crlf({"  1963   1964   1965", " 396000.00  6839000.00     1005.00",
                                  "  3.12   2.33   0.00", "  1      1      0"}),
                            p);
  const std::string svg = map_svg(r, g, 0, {-4, 4}, {"massbal", "", ""});
  // Labels of x from 396000 to 406000 by 2000, of y from 6839000 to 6847000 by 1000.
  for (int x = 396000; x <= 406000; x += 2000) {
    EXPECT_NE(svg.find("text-anchor=\"middle\" font-size=\"11.00\">" + std::to_string(x) + "<"),
              std::string::npos)
        << x;
  }
  for (int y = 6839000; y <= 6847000; y += 1000) {
    EXPECT_NE(svg.find("text-anchor=\"end\" font-size=\"11.00\">" + std::to_string(y) + "<"),
              std::string::npos)
        << y;
  }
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
                                   "1965.svg", "cells.csv", "overview.svg", "massbal.tif",
                                   "massbal_years.tif", "massbal.nc"}));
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
                "carte: wrote the stack of 3 years to " +
                out + "/massbal.tif, the years with a value to " + out +
                "/massbal_years.tif and the NetCDF file to " + out +
                "/massbal.nc\n"
                "carte: no CRS given (--crs, or crs.txt beside the parameters): the grids and "
                "stacks carry none\n"
                "carte: colours from -3.12 to 3.12 (the 95th percentile of |value|), 0 values "
                "beyond\n"
                "carte: 3 values printed as asterisks, NaN or Inf: NODATA in the grids, empty in "
                "cells.csv\n"
                "carte: 1 mean z printed as asterisks, NaN or Inf: empty in cells.csv\n");
  const Result r = parse_ok(crlf(kResult), small_params());
  EXPECT_EQ(read_file(out + "/1965.asc"), ascii_grid(r, small_grid(), 2));
  EXPECT_EQ(read_file(out + "/cells.csv"), cells_csv(r));
  // Nothing else beside the output folder: the temporary folder is gone.
  EXPECT_EQ(list_dir(fx.dir.path()), (std::set<std::string>{"input1.txt", "massbal", "maps"}));
}

TEST(Run, EverySvgIsWellFormedWithOneSquarePerCellWithData) {
  ASSERT_TRUE(have_tool("xmllint")) << "xmllint is missing: scripts/setup.sh installs it";
  Fixture fx;
  // The file name goes into the titles: one that needs escaping.
  const std::string odd = fx.dir / "mass&bal<1>";
  fs::copy_file(fx.result, odd);
  const std::string out = fx.dir / "maps";
  // With everything a map can draw: points, values beyond the range, a unit and a CRS that
  // need escaping too.
  write_file(fx.dir / "points.dat", "1963 110 200 900 3.12\n1965 101 211 1000 -0.25\n");
  const Outcome o = run_carte(
      {"--points", fx.dir / "points.dat", "--range", "-1,1", "--units", "kg m<sup>-2</sup> & more",
       "--crs", "+proj=utm +zone=32 +ellps=GRS80 +units=m +no_defs", "--out", out, odd});
  ASSERT_EQ(o.status, 0) << o.err;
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
  EXPECT_EQ(missing.err,
            "carte: unit 14 (" + fx.dir / "input1.txt" + "): cannot open: no such file\n");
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

// --range sets the colours of every map, a value that starts with a minus sign included,
// and the count of the values beyond it is told.
TEST(Run, TheRangeOptionSetsTheColoursOfEveryMap) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  const Outcome o = run_carte({"--range", "-1,1", "--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  // Of 3.12, -1.50, -0.25 and 1.00, two lie beyond -1..1.
  EXPECT_NE(o.out.find("carte: colours from -1.00 to 1.00 (--range), 2 values beyond\n"),
            std::string::npos)
      << o.out;
  const std::string y1963 = read_file(out + "/1963.svg");
  EXPECT_EQ(cell_fills(y1963).at("x 110.00, y 200.00: 3.12"),
            plot::hex(plot::diverging_stops().back()));
  EXPECT_EQ(count_of(y1963, "class=\"beyond-high\""), 1);
  EXPECT_EQ(count_of(read_file(out + "/1964.svg"), "class=\"beyond-low\""), 1);
  const std::string overview = read_file(out + "/overview.svg");
  EXPECT_NE(overview.find(">&gt; 1.00: 1</text>"), std::string::npos);
  EXPECT_NE(overview.find(">&lt; -1.00: 1</text>"), std::string::npos);
}

TEST(Run, FailureToPlaceAFileLeavesNothingNew) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  fs::create_directories(out + "/1964.svg");  // a folder where a map should go
  const Outcome o = run_carte({"--out", out, fx.result});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "carte: " + out +
                       ": cannot replace it: it holds 1964.svg, which is not a file; name a new "
                       "folder or one carte wrote\n");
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
  EXPECT_EQ(list_dir(fx.dir / "new").size(), 11u);
  const Outcome deep = run_carte({"--out", fx.dir / "no/such", fx.result});
  EXPECT_EQ(deep.status, 2);
  EXPECT_EQ(deep.err, "carte: " + fx.dir / "no/such" + ": cannot create it: the folder " +
                          fx.dir / "no" + " does not exist\n");
}

// CLI11's own message for each usage error, in one line with the way to the help.
TEST(Run, UsageErrorsExitTwoWithOneLine) {
  struct Row {
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      {{}, "RESULT_FILE is required"},
      {{"--frob", "massbal"}, "The following argument was not expected: --frob"},
      {{"massbal", "--out"}, "--out: 1 required DIR missing"},
      // "--NAME=" takes the next argument as its value.
      {{"--params=", "massbal"}, "RESULT_FILE is required"},
      {{"massbal", "massbaln"}, "The following argument was not expected: massbaln"},
      {{"massbal", "--points"}, "--points: 1 required FILE missing"},
      {{"--crs=", "massbal"}, "RESULT_FILE is required"},
      {{"--units", "", "massbal"}, "--units: needs a value that is not empty"},
      {{"--", "massbal", "--out"}, "The following arguments were not expected: --out --"},
      {{"-o", "-", "massbal"}, "--out: carte writes a folder of files, not one to standard output"},
  };
  for (const Row& r : rows) {
    const Outcome o = run_carte(r.args);
    EXPECT_EQ(o.status, 2) << r.message;
    EXPECT_EQ(o.err, std::string("carte: ") + r.message + " (see carte --help)\n");
    EXPECT_EQ(o.out, "");
  }
  const Outcome help = run_carte({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Maps a result file of a gridding run (\"massbal\" or \"massbaln\").\n"
                           "\n"
                           "Usage: carte [OPTIONS] RESULT_FILE\n",
                           0),
            0u)
      << help.out;
  EXPECT_EQ(help.err, "");
}

// A result file without a cell, as a run that wrote none leaves it, is reported and not
// mapped: nothing is written.
TEST(Run, AResultFileWithoutCellsIsRefused) {
  struct Row {
    const char* name;
    const char* years;
    const char* result;
  } rows[] = {
      {"no year", "0", "\r\n"},
      {"three years, no cell", "3", "  1963   1964   1965\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    std::string params = kParams;
    params.replace(params.rfind("3\n"), 2, std::string(r.years) + "\n");
    write_file(dir / "input1.txt", params);
    write_file(dir / "massbal", r.result);
    const Outcome o = run_carte({"--out", dir / "maps", dir / "massbal"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "carte: " + dir / "massbal" +
                         ": holds only its header: the last run of file8b wrote no cell (it "
                         "stopped before writing one, or found none with data in two years); its "
                         "message on standard error says which\n");
    EXPECT_FALSE(fs::exists(dir / "maps"));
  }
}

// Parameters of another run are found out: another step whose grid does not hold the cells is
// refused, not mapped at the wrong size; half the step puts every cell on a centre of the finer
// grid, and the maps are made with a warning that the parameters may be another run's.
TEST(Run, ParametersOfAnotherRunAreRefusedOrWarnedOf) {
  struct Row {
    const char* steps;  // line 3 of the parameters
    int status;
    std::string err;  // with DIR for the folder
  } rows[] = {
      {"20.0 60.0 40.0", 2,
       "carte: DIR/massbal:2: the cell at (110.00, 200.00) is not the centre of a cell of the "
       "grid of DIR/input1.txt (pas 20, 6 cells): the result file and the parameters are not of "
       "one run\n"},
      {"5.0 30.0 20.0", 0,
       "carte: warning: DIR/massbal: all 3 cells lie on a lattice of 2 steps of the grid of "
       "DIR/input1.txt (pas 5, so 10 apart): the parameters may be another run's\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.steps);
    TempDir dir;
    std::string params = kParams;
    params.replace(params.find("10.0 30.0 20.0"), 14, r.steps);
    write_file(dir / "input1.txt", params);
    write_file(dir / "massbal", crlf(kResult));
    const Outcome o = run_carte({"--out", dir / "maps", dir / "massbal"});
    EXPECT_EQ(o.status, r.status);
    std::string err = r.err;
    for (std::size_t at; (at = err.find("DIR")) != std::string::npos;) {
      err.replace(at, 3, dir.path().string());
    }
    EXPECT_EQ(o.err, err);
    EXPECT_EQ(fs::exists(dir / "maps"), r.status == 0);
    if (r.status == 0) {
      EXPECT_TRUE(fs::exists(dir / "maps/1963.asc"));
    }
  }
}

// The program as a process: exit statuses, the streams, and stdout flushed before exit.
TEST(Program, ExitStatusAndStreams) {
  Fixture fx;
  auto exec = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {CARTE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    testutil::Launch how;
    how.dir = fx.dir.path();
    return testutil::run(argv, how);
  };
  const Outcome help = exec({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Maps a result file", 0), 0u);
  // CLI11 checks what is required before what is not expected.
  const Outcome nope = exec({"--nope"});
  EXPECT_EQ(nope.status, 2);
  EXPECT_EQ(nope.err, "carte: RESULT_FILE is required (see carte --help)\n");
  // By default into carte/ of the current folder, reading input1.txt beside the result file.
  const Outcome o = exec({"massbal"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("carte: wrote 3 grids to carte/ (YEAR.asc)\n", 0), 0u);
  EXPECT_EQ(count_of(o.out, "\n"), 9);
  EXPECT_EQ(list_dir(fx.dir / "carte").size(), 11u);
}

// ---------------------------------------------------------------------------------------
// The GIS files, read back with GDAL

using tool::Dataset;

Dataset open_raster(const std::string& path, unsigned flags = GDAL_OF_RASTER) {
  tool::start_gdal();
  return Dataset(GDALDataset::Open(path.c_str(), flags | GDAL_OF_READONLY));
}

OGRSpatialReference srs_of(const char* definition) {
  OGRSpatialReference srs;
  EXPECT_EQ(srs.SetFromUserInput(definition), OGRERR_NONE) << definition;
  return srs;
}

// The kNodata raster of year index k, top row first, with every value carte should write.
std::vector<double> expected_band(const Result& r, const Grid& g, int k) {
  std::vector<double> band(static_cast<std::size_t>(g.ncols) * g.nrows, kNodata);
  for (const Cell& c : r.cells) {
    if (has_value(c, k)) {
      band[static_cast<std::size_t>(g.nrows - 1 - c.row) * g.ncols + c.col] =
          c.values[static_cast<std::size_t>(k)];
    }
  }
  return band;
}

TEST(Gis, GeoTiffStackHoldsEveryYearWithItsNameNoDataAndCrs) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  const Outcome o =
      run_carte({"--crs", "EPSG:25832", "--units", "m w.e.", "--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  const Result r = parse_ok(crlf(kResult), small_params());
  const Grid g = small_grid();
  const Dataset ds = open_raster(out + "/massbal.tif");
  ASSERT_TRUE(ds);
  ASSERT_EQ(ds->GetRasterCount(), 3);
  EXPECT_EQ(ds->GetRasterXSize(), 3);
  EXPECT_EQ(ds->GetRasterYSize(), 2);
  double t[6];
  ASSERT_EQ(ds->GetGeoTransform(t), CE_None);
  EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{95, 10, 0, 215, 0, -10}));
  ASSERT_NE(ds->GetSpatialRef(), nullptr);
  const OGRSpatialReference utm = srs_of("EPSG:25832");
  EXPECT_TRUE(ds->GetSpatialRef()->IsSame(&utm));
  EXPECT_STREQ(ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
  for (int k = 0; k < 3; ++k) {
    GDALRasterBand* band = ds->GetRasterBand(k + 1);
    EXPECT_EQ(band->GetDescription(), std::to_string(1963 + k));
    int has_nodata = 0;
    EXPECT_EQ(band->GetNoDataValue(&has_nodata), kNodata);
    EXPECT_TRUE(has_nodata);
    EXPECT_STREQ(band->GetUnitType(), "m w.e.");
    int bx = 0, by = 0;
    band->GetBlockSize(&bx, &by);
    EXPECT_EQ(bx % 16, 0) << "tiles, not strips";
    EXPECT_EQ(by % 16, 0) << "tiles, not strips";
    std::vector<double> got(6);
    ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, 3, 2, got.data(), 3, 2, GDT_Float64, 0, 0, nullptr),
              CE_None);
    EXPECT_EQ(got, expected_band(r, g, k)) << 1963 + k;
  }
  // 1965 holds -0.25 at the top left and 1.00 at the top right.
  EXPECT_EQ(expected_band(r, g, 2),
            (std::vector<double>{-0.25, kNodata, 1, kNodata, kNodata, kNodata}));
  // The count of years with a value: (1, 0) in 1963 and 1964; (0, 1) and (2, 1) in 1965.
  const Dataset years = open_raster(out + "/massbal_years.tif");
  ASSERT_TRUE(years);
  GDALRasterBand* band = years->GetRasterBand(1);
  int has_nodata = 0;
  EXPECT_EQ(band->GetNoDataValue(&has_nodata), -1);
  std::vector<int> counts(6);
  ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, 3, 2, counts.data(), 3, 2, GDT_Int32, 0, 0, nullptr),
            CE_None);
  EXPECT_EQ(counts, (std::vector<int>{1, -1, 1, -1, 2, -1}));
  EXPECT_TRUE(years->GetSpatialRef() != nullptr && years->GetSpatialRef()->IsSame(&utm));
}

// Reads the whole of `name` in the root group of `ds` as doubles.
std::vector<double> read_array(GDALDataset& ds, const std::string& name) {
  auto array = ds.GetRootGroup()->OpenMDArray(name);
  EXPECT_TRUE(array) << name;
  if (!array) return {};
  std::vector<GUInt64> start(array->GetDimensionCount(), 0);
  std::vector<std::size_t> count;
  std::size_t n = 1;
  for (const auto& d : array->GetDimensions()) {
    count.push_back(static_cast<std::size_t>(d->GetSize()));
    n *= count.back();
  }
  std::vector<double> out(n);
  EXPECT_TRUE(array->Read(start.data(), count.data(), nullptr, nullptr,
                          GDALExtendedDataType::Create(GDT_Float64), out.data()));
  return out;
}

std::string text_attribute(const std::shared_ptr<GDALAttribute>& a) {
  return a && a->ReadAsString() ? a->ReadAsString() : "(none)";
}

TEST(Gis, NetCdfHoldsValuesCodesHeightsAndTheCrsOnYearYX) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  const Outcome o =
      run_carte({"--crs", "EPSG:25832", "--units", "m w.e.", "--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  const Result r = parse_ok(crlf(kResult), small_params());
  const run::Params p = small_params();
  const run::Sweep& sweep = sweep_of(p);
  const Dataset ds = open_raster(out + "/massbal.nc", GDAL_OF_MULTIDIM_RASTER);
  ASSERT_TRUE(ds);
  auto root = ds->GetRootGroup();
  EXPECT_EQ(text_attribute(root->GetAttribute("Conventions")), "CF-1.8");
  EXPECT_EQ(text_attribute(root->GetAttribute("source_file")), fx.result);
  EXPECT_EQ(text_attribute(root->GetAttribute("program")), "carte");
  EXPECT_EQ(read_array(*ds, "year"), (std::vector<double>{1963, 1964, 1965}));
  // The centres as the sweep forms them, rows from the south.
  EXPECT_EQ(read_array(*ds, "x"),
            (std::vector<double>{sweep.xcent[0], sweep.xcent[1], sweep.xcent[2]}));
  EXPECT_EQ(read_array(*ds, "y"), (std::vector<double>{sweep.row_y[0], sweep.row_y[1]}));
  const std::vector<double> value = read_array(*ds, "value");
  const std::vector<double> code = read_array(*ds, "code");
  const std::vector<double> z = read_array(*ds, "z");
  ASSERT_EQ(value.size(), 18u);
  ASSERT_EQ(z.size(), 6u);
  std::vector<double> want_value(18, kNodata), want_code(18, -1), want_z(6, kNodata);
  for (const Cell& c : r.cells) {
    const std::size_t at = static_cast<std::size_t>(c.row) * 3 + c.col;
    if (!std::isnan(c.z)) want_z[at] = c.z;
    for (int k = 0; k < 3; ++k) {
      want_code[6 * k + at] = c.codes[static_cast<std::size_t>(k)];
      if (has_value(c, k)) want_value[6 * k + at] = c.values[static_cast<std::size_t>(k)];
    }
  }
  EXPECT_EQ(value, want_value);
  EXPECT_EQ(code, want_code);
  EXPECT_EQ(z, want_z);
  EXPECT_EQ(z[1], 905.5);  // cell (1, 0); the NaN mean z of (0, 1) is missing
  auto v = root->OpenMDArray("value");
  ASSERT_TRUE(v);
  bool has_nodata = false;
  EXPECT_EQ(v->GetNoDataValueAsDouble(&has_nodata), kNodata);
  EXPECT_TRUE(has_nodata);
  EXPECT_EQ(v->GetUnit(), "m w.e.");
  EXPECT_EQ(text_attribute(v->GetAttribute("grid_mapping")), "crs");
  auto crs = root->OpenMDArray("crs");
  ASSERT_TRUE(crs);
  OGRSpatialReference from_wkt;
  ASSERT_EQ(from_wkt.importFromWkt(text_attribute(crs->GetAttribute("crs_wkt")).c_str()),
            OGRERR_NONE);
  const OGRSpatialReference utm = srs_of("EPSG:25832");
  EXPECT_TRUE(from_wkt.IsSame(&utm));
  EXPECT_EQ(text_attribute(crs->GetAttribute("grid_mapping_name")), "transverse_mercator");
  // The raster reader of the same file (what gdalinfo shows) finds the CRS and the grid.
  const Dataset raster = open_raster("NETCDF:\"" + out + "/massbal.nc\":value");
  ASSERT_TRUE(raster);
  ASSERT_NE(raster->GetSpatialRef(), nullptr);
  EXPECT_TRUE(raster->GetSpatialRef()->IsSame(&utm));
  EXPECT_EQ(raster->GetRasterCount(), 3);
  double t[6];
  ASSERT_EQ(raster->GetGeoTransform(t), CE_None);
  EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{95, 10, 0, 215, 0, -10}));
}

// Where the CRS comes from: --crs in each of its forms, or the side file; the .prj beside
// every grid then carries it, and GDAL reads the grid with it.
TEST(Gis, TheCrsComesFromTheOptionOrTheSideFile) {
  struct Row {
    const char* name;
    std::vector<std::string> args;  // with "@" for the fixture's folder, "%wkt" for the WKT
    const char* side_file;          // crs.txt beside the parameters, when not null
    const char* wkt_file;           // a file "utm.wkt" in the fixture's folder holding this
  } rows[] = {
      {"EPSG code", {"--crs", "EPSG:25832"}, nullptr, nullptr},
      {"PROJ string",
       {"--crs", "+proj=utm +zone=32 +ellps=GRS80 +units=m +no_defs"},
       nullptr,
       nullptr},
      {"WKT file", {"--crs", "@/utm.wkt"}, nullptr, "wkt"},
      {"WKT string", {"--crs", "%wkt"}, nullptr, nullptr},
      {"side file", {}, "# the run's CRS\n\nEPSG:25832\n", nullptr},
      {"side file holding a WKT over many lines", {}, "%wkt2", nullptr},
      {"option over side file", {"--crs", "EPSG:25832"}, "EPSG:4326\n", nullptr},
  };
  const OGRSpatialReference utm = srs_of("EPSG:25832");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fx;
    char* exported = nullptr;
    utm.exportToWkt(&exported);
    const std::string wkt = exported;
    CPLFree(exported);
    const char* const wkt2_options[] = {"FORMAT=WKT2_2019", "MULTILINE=YES", nullptr};
    utm.exportToWkt(&exported, wkt2_options);
    const std::string wkt2 = std::string("# as GDAL writes it\n") + exported + "\n";
    CPLFree(exported);
    if (row.side_file != nullptr) {
      write_file(fx.dir / "crs.txt",
                 std::string(row.side_file) == "%wkt2" ? wkt2 : std::string(row.side_file));
    }
    if (row.wkt_file != nullptr) write_file(fx.dir / "utm.wkt", wkt);
    std::vector<std::string> args;
    for (std::string a : row.args) {
      if (a == "%wkt") a = wkt;
      if (a[0] == '@') a = fx.dir.path().string() + a.substr(1);
      args.push_back(a);
    }
    const std::string out = fx.dir / "maps";
    args.insert(args.end(), {"--out", out, fx.result});
    const Outcome o = run_carte(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("carte: CRS "), std::string::npos) << o.out;
    for (const char* year : {"1963", "1964", "1965"}) {
      const std::string prj = read_file(out + "/" + year + ".prj");
      OGRSpatialReference srs;
      ASSERT_EQ(srs.importFromWkt(prj.c_str()), OGRERR_NONE) << prj;
      // The PROJ string names no datum: its CRS has the same projection, not the same name.
      if (std::string(row.name) != "PROJ string") {
        EXPECT_TRUE(srs.IsSame(&utm)) << year;
        const Dataset asc = open_raster(out + "/" + year + ".asc");
        ASSERT_TRUE(asc && asc->GetSpatialRef());
        EXPECT_TRUE(asc->GetSpatialRef()->IsSame(&utm)) << year;
      } else {
        EXPECT_STREQ(srs.GetAttrValue("PROJECTION"), "Transverse_Mercator");
        EXPECT_DOUBLE_EQ(srs.GetNormProjParm(SRS_PP_CENTRAL_MERIDIAN), 9.0);
      }
    }
    const Dataset tif = open_raster(out + "/massbal.tif");
    ASSERT_TRUE(tif && tif->GetSpatialRef());
    EXPECT_NE(read_file(out + "/1963.svg").find("class=\"crs\">CRS "), std::string::npos);
  }
  // Without either, nothing claims a CRS.
  Fixture fx;
  const std::string out = fx.dir / "maps";
  ASSERT_EQ(run_carte({"--out", out, fx.result}).status, 0);
  EXPECT_FALSE(fs::exists(out + "/1963.prj"));
  const Dataset tif = open_raster(out + "/massbal.tif");
  ASSERT_TRUE(tif);
  EXPECT_EQ(tif->GetSpatialRef(), nullptr);
  const Dataset nc = open_raster(out + "/massbal.nc", GDAL_OF_MULTIDIM_RASTER);
  ASSERT_TRUE(nc);
  EXPECT_FALSE(nc->GetRootGroup()->OpenMDArray("crs"));
}

// A CRS, a range or a points file that does not read stops carte with one line naming it,
// before anything is written.
TEST(Gis, BadCrsRangeOrPointsWriteNothing) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* side_file;
    const char* message;  // after "carte: ", with "@" for the fixture's folder
  } rows[] = {
      {"unknown code",
       {"--crs", "EPSG:99999999"},
       nullptr,
       "--crs: not a CRS GDAL knows: \"EPSG:99999999\""},
      {"side file",
       {},
       "\n# none\nnot a crs\n",
       "@/crs.txt:3: \"not a crs\" is not a CRS: give an authority code such as EPSG:25832 "
       "or a WKT"},
      {"side file of an unknown code",
       {},
       "EPSG:99999999\n",
       "@/crs.txt:1: not a CRS GDAL knows: \"EPSG:99999999\""},
      {"empty side file",
       {},
       "# nothing\n",
       "@/crs.txt: names no CRS (every line is blank or a "
       "comment)"},
      {"side file naming a file",
       {},
       "utm.wkt\n",
       "@/crs.txt:1: \"utm.wkt\" is not a CRS: give an authority code such as EPSG:25832 or a "
       "WKT"},
      {"side file naming a file outside the run",
       {},
       "/etc/passwd\n",
       "@/crs.txt:1: \"/etc/passwd\" is not a CRS: give an authority code such as EPSG:25832 "
       "or a WKT"},
      {"side file naming an address",
       {},
       "http://127.0.0.1:9/crs.wkt\n",
       "@/crs.txt:1: \"http://127.0.0.1:9/crs.wkt\" is not a CRS: give an authority code such "
       "as EPSG:25832 or a WKT"},
      {"option naming an address",
       {"--crs", "http://127.0.0.1:9/crs.wkt"},
       nullptr,
       "--crs: \"http://127.0.0.1:9/crs.wkt\" is not a CRS: give an authority code such as "
       "EPSG:25832 or a WKT or a PROJ string (+proj=...)"},
      {"range", {"--range", "2,1"}, nullptr, "--range \"2,1\": LO must be below HI"},
      {"missing points",
       {"--points", "@/none.dat"},
       nullptr,
       "unit 11 (@/none.dat): cannot open: no such file"},
      {"bad points",
       {"--points", "@/points.dat"},
       nullptr,
       "unit 11 (@/points.dat), line 2: cannot read an integer from \"1964.5\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fx;
    const std::string dir = fx.dir.path().string();
    auto at = [&](std::string s) {
      for (auto i = s.find('@'); i != std::string::npos; i = s.find('@', i + dir.size())) {
        s.replace(i, 1, dir);
      }
      return s;
    };
    if (row.side_file != nullptr) write_file(fx.dir / "crs.txt", row.side_file);
    write_file(fx.dir / "points.dat", "1963 110 200 900 1.5\n1964.5 110 200 900 1.5\n");
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(at(a));
    args.insert(args.end(), {"--out", fx.dir / "maps", fx.result});
    const Outcome o = run_carte(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    const std::string message = at(row.message);
    EXPECT_EQ(o.err.substr(0, 7 + message.size()), "carte: " + message) << o.err;
    EXPECT_EQ(count_of(o.err, "\n"), 1) << o.err;
    EXPECT_FALSE(fs::exists(fx.dir / "maps"));
  }
}

// The GIS files go through the temporary folder like the others: one in the way stops the
// run before anything moves.
TEST(Gis, AFolderInTheWayOfAStackLeavesNothingNew) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  fs::create_directories(out + "/massbal.nc");
  const Outcome o = run_carte({"--out", out, fx.result});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "carte: " + out +
                       ": cannot replace it: it holds massbal.nc, which is not a file; name a new "
                       "folder or one carte wrote\n");
  EXPECT_EQ(list_dir(out), std::set<std::string>{"massbal.nc"});
}

// ---------------------------------------------------------------------------------------
// End to end: the run grids a small points file, carte maps its result.

TEST(EndToEnd, GridsMatchTheRunsResultFile) {
  const std::string file8b = CARTE_FILE8B;
  ASSERT_FALSE(file8b.empty()) << "the build has no file8b target";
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
  testutil::Launch in_dir;
  in_dir.dir = dir.path();
  const Outcome run = testutil::run({file8b}, in_dir);
  ASSERT_EQ(run.status, 0) << run.err;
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
