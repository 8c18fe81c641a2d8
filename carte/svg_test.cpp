// Tests of the SVG maps, read back as documents.
#include "testutil/svg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/test_helpers.hpp"
#include "plot/plot.hpp"

namespace carte {
namespace {

using namespace carte::test;
using testutil::Xml;

int channel(const std::string& colour, int i) {
  return std::stoi(colour.substr(1 + 2 * static_cast<std::size_t>(i), 2), nullptr, 16);
}

// A map parsed, failing the test when it is not well-formed.
struct Map {
  std::string text;
  Xml svg;
  explicit Map(std::string t) : text(std::move(t)), svg(text) {
    EXPECT_TRUE(svg.ok()) << svg.error();
  }
};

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
  const auto y1 = cell_fills(map_svg(r, g, 0, range, {"massbal", "", "", ""}));
  const auto y2 = cell_fills(map_svg(r, g, 1, range, {"massbal", "", "", ""}));
  const auto y3 = cell_fills(map_svg(r, g, 2, range, {"massbal", "", "", ""}));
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
  const Map map(map_svg(r, g, 0, range, {"massbal", "", "", ""}));
  EXPECT_TRUE(map.svg.has_text("-4"));
  EXPECT_TRUE(map.svg.has_text("4"));
  EXPECT_TRUE(map.svg.has_text("1963"));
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
  const MapLabels labels{"massbal", "ETRS89 / UTM zone 32N (EPSG:25832)", "m w.e.", "Nigardsbreen"};
  const Map map(map_svg(r, g, 2, {-0.5, 0.5}, labels, &points));
  const Xml& svg = map.svg;
  // 1965: -0.25 within, 1.00 beyond the top; the cell (1, 0) has code 0; the sweep's three
  // other cells are not written.
  EXPECT_EQ(svg.count("//s:rect[@class='cell']"), 2);
  EXPECT_EQ(svg.count("//s:rect[@class='nodata']"), 1);
  EXPECT_EQ(svg.count("//s:rect[@class='key-nodata']"), 1);
  const std::vector<testutil::Element> unwritten = svg.find("//s:path[@class='unwritten']");
  ASSERT_EQ(unwritten.size(), 1u);
  EXPECT_EQ(count_of(unwritten[0]["d"], "M"), 3);
  EXPECT_EQ(svg.count("//s:rect[@class='key-unwritten']"), 1);
  EXPECT_EQ(svg.count("//s:circle[@class='point']"), 2);
  EXPECT_TRUE(svg.has_text("points: 2"));
  // The stakes in the colour of their value on the range (the one beyond it in the end
  // colour), each outlined so that it stands out from a cell of the same colour.
  const std::vector<testutil::Element> stakes = svg.find("//s:circle[@class='point']");
  ASSERT_EQ(stakes.size(), 2u);
  EXPECT_EQ(stakes[0]["fill"], plot::diverging(-0.3, -0.5, 0.5));
  EXPECT_GT(channel(stakes[0]["fill"], 0), channel(stakes[0]["fill"], 2)) << "a loss is red";
  EXPECT_EQ(stakes[1]["fill"], plot::hex(plot::diverging_stops().back()));
  for (const testutil::Element& stake : stakes) {
    EXPECT_EQ(stake["stroke"], "#111111");
    EXPECT_EQ(stake["stroke-width"], "1.2");
  }
  // The heading names the glacier and the result file.
  EXPECT_TRUE(svg.has_text("Nigardsbreen (massbal): 2 of 3 cells with data, cells of 10 m"));
  EXPECT_EQ(svg.count("//*[@class='beyond-high']"), 1);
  EXPECT_EQ(svg.count("//*[@class='beyond-low']"), 0);
  EXPECT_TRUE(svg.has_text("> 0.50: 1"));
  EXPECT_EQ(cell_fills(svg).at("x 120.00, y 210.00: 1.00"),
            plot::hex(plot::diverging_stops().back()));
  EXPECT_TRUE(svg.has_text("in m w.e."));
  EXPECT_EQ(svg.texts("//s:text[@class='crs']"),
            std::vector<std::string>{"CRS ETRS89 / UTM zone 32N (EPSG:25832)"});
  EXPECT_EQ(svg.count("//s:g[@class='north']"), 1);
  EXPECT_EQ(svg.count("//s:g[@class='scalebar']"), 1);
  // The 30 m wide grid at 173 px a cell: a round 5 m within the side column's 130 px.
  EXPECT_EQ(svg.texts("//s:g[@class='scalebar']/s:text"), (std::vector<std::string>{"0", "5 m"}));
  // Without points, without cells of a kind: no legend entry for them.
  const Map plain(map_svg(r, g, 0, {-4, 4}, {"massbal", "", "", ""}));
  EXPECT_EQ(plain.svg.count("//*[@class='key-point']"), 0);
  EXPECT_EQ(plain.svg.count("//*[starts-with(@class, 'beyond-')]"), 0);
  EXPECT_TRUE(plain.svg.has_text("(unit not given)"));
  EXPECT_TRUE(plain.svg.has_text("massbal: 1 of 3 cells with data, cells of 10 m"));
  const std::vector<std::string> crs = plain.svg.texts("//s:text[@class='crs']");
  ASSERT_EQ(crs.size(), 1u);
  EXPECT_EQ(crs[0].rfind("CRS not given", 0), 0u) << crs[0];
  run::Params full = small_params();
  full.xetend = 15;  // two cells a row
  full.yetend = 5;   // one row
  const Grid g2 = grid_for(full);
  const Result r2 = parse_ok(
      crlf({"  1963   1964   1965", "    100.00      200.00      900.00", "  1.00   2.00  -1.00",
            "  1      1      1", "    110.00      200.00      900.00", "  1.00   2.00  -1.00",
            "  1      1      1"}),
      full);
  const Map all(map_svg(r2, g2, 0, {-4, 4}, {"massbal", "", "", ""}));
  EXPECT_EQ(all.svg.count("//*[@class='unwritten']"), 0);
  EXPECT_EQ(all.svg.count("//*[@class='key-unwritten']"), 0);
  EXPECT_EQ(all.svg.count("//*[@class='key-nodata']"), 0);
}

TEST(AxisTicks, EveryLongSideHasSeveral) {
  const run::Params p = with_grid(small_params(), 396000, 6839000, 500, 10750, 8750);
  const Grid g = grid_for(p);
  const Result r = parse_ok(crlf({"  1963   1964   1965", " 396000.00  6839000.00     1005.00",
                                  "  3.12   2.33   0.00", "  1      1      0"}),
                            p);
  const Map map(map_svg(r, g, 0, {-4, 4}, {"massbal", "", "", ""}));
  // Labels of x from 396000 to 406000 by 2000 below the map, of y from 6839000 to 6847000 by
  // 1000 beside it.
  const std::vector<std::string> below =
      map.svg.texts("//s:text[@text-anchor='middle'][@font-size='11.00']");
  const std::vector<std::string> beside =
      map.svg.texts("//s:text[@text-anchor='end'][@font-size='11.00']");
  for (int x = 396000; x <= 406000; x += 2000) {
    EXPECT_EQ(std::count(below.begin(), below.end(), std::to_string(x)), 1) << x;
  }
  for (int y = 6839000; y <= 6847000; y += 1000) {
    EXPECT_EQ(std::count(beside.begin(), beside.end(), std::to_string(y)), 1) << y;
  }
}

}  // namespace
}  // namespace carte
