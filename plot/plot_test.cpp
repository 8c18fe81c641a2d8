#include "plot/plot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plot {
namespace {

int channel(const std::string& colour, int i) {
  return std::stoi(colour.substr(1 + 2 * static_cast<std::size_t>(i), 2), nullptr, 16);
}

// The ramps hold the published values: every class of ColorBrewer's RdBu (11 classes) in
// turn along the diverging scale, and entries of the viridis table along the sequential one
// (entry k at k of 0..255).
TEST(Colours, TheRampsHoldThePublishedValues) {
  struct Row {
    double v;
    const char* published;
  };
  const Row rdbu[] = {{-5, "#67001f"}, {-4, "#b2182b"}, {-3, "#d6604d"}, {-2, "#f4a582"},
                      {-1, "#fddbc7"}, {0, "#f7f7f7"},  {1, "#d1e5f0"},  {2, "#92c5de"},
                      {3, "#4393c3"},  {4, "#2166ac"},  {5, "#053061"}};
  ASSERT_EQ(diverging_stops().size(), std::size(rdbu));
  for (const Row& r : rdbu) EXPECT_EQ(diverging(r.v, -5, 5), r.published) << r.v;

  const Row viridis[] = {{0, "#440154"},   {17, "#481a6c"},  {51, "#414487"},
                         {85, "#31688e"},  {119, "#23888e"}, {170, "#35b779"},
                         {204, "#7ad151"}, {238, "#d2e21b"}, {255, "#fde725"}};
  ASSERT_EQ(sequential_stops().size(), 256u);
  for (const Row& r : viridis) EXPECT_EQ(sequential(r.v, 0, 255), r.published) << r.v;
}

TEST(Colours, DivergingKeepsZeroInTheMiddleAndClampsTheEnds) {
  EXPECT_EQ(diverging(0, -4, 4), "#f7f7f7");
  EXPECT_EQ(diverging(-4, -4, 4), hex(diverging_stops().front()));
  EXPECT_EQ(diverging(-40, -4, 4), hex(diverging_stops().front()));
  EXPECT_EQ(diverging(4, -4, 4), hex(diverging_stops().back()));
  // An asymmetric range stretches each side to its own end.
  EXPECT_EQ(diverging(2, -8, 2), hex(diverging_stops().back()));
  EXPECT_EQ(diverging(0, -8, 2), "#f7f7f7");
  // Losses red, gains blue; the bars of one colour per sign take a class of each side.
  const std::string loss = diverging(-2, -4, 4), gain = diverging(2, -4, 4);
  EXPECT_GT(channel(loss, 0), channel(loss, 2));
  EXPECT_GT(channel(gain, 2), channel(gain, 0));
  EXPECT_EQ(sign_colour(-0.1), "#d6604d");
  EXPECT_EQ(sign_colour(0), "#4393c3");
  EXPECT_EQ(sign_colour(2), "#4393c3");
  // The sequential scale clamps as well, and a range of one value takes its middle.
  EXPECT_EQ(sequential(1980, 1990, 2000), "#440154");
  EXPECT_EQ(sequential(2010, 1990, 2000), "#fde725");
  EXPECT_EQ(sequential(1990, 1990, 1990), hex(along(sequential_stops(), 0.5)));
}

// A colour bar of the stops spaced evenly places each value where `diverging` takes its
// colour from; beyond the ends it stays at the ends.
TEST(Colours, PositionAlongTheScaleMatchesTheColour) {
  struct Row {
    double v, lo, hi, t;
  } rows[] = {{0, -4, 4, 0.5},   {-4, -4, 4, 0}, {4, -4, 4, 1},     {-40, -4, 4, 0},
              {40, -4, 4, 1},    {2, -8, 2, 1},  {-4, -8, 2, 0.25}, {1, -8, 2, 0.75},
              {15, 10, 20, 0.5}, {5, 10, 20, 0}};
  for (const Row& r : rows) {
    EXPECT_DOUBLE_EQ(diverging_position(r.v, r.lo, r.hi), r.t)
        << r.v << " on " << r.lo << ".." << r.hi;
    EXPECT_EQ(diverging(r.v, r.lo, r.hi), hex(along(diverging_stops(), r.t))) << r.v;
  }
}

TEST(Axes, RoundStepsAndTheirLabels) {
  struct Row {
    double range;
    int parts;
    double step;
  } rows[] = {{2000, 5, 500}, {10, 5, 2}, {1, 6, 0.2}, {0.07, 5, 0.02}, {13.1, 6, 5}};
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(nice_step(r.range, r.parts), r.step) << r.range;
  // Steps for the pixels an axis has: about one tick per `spacing` pixels, two parts at least.
  EXPECT_DOUBLE_EQ(step_for(11000, 506, 80), 2000);  // 6 parts of 1833
  EXPECT_DOUBLE_EQ(step_for(9000, 414, 45), 1000);   // 9 parts
  EXPECT_DOUBLE_EQ(step_for(100, 10, 80), 50);       // 2 parts, not 0
  EXPECT_EQ(ticks(-1, 1, 0.5), (std::vector<double>{-1, -0.5, 0, 0.5, 1}));
  EXPECT_TRUE(ticks(0, 1000, 1).empty());  // more than a hundred
  EXPECT_EQ(tick_label(-1e-17, 0.2), "0.0");
  EXPECT_EQ(tick_label(321500, 500), "321500");
}

TEST(Svg, EscapesTextAndPutsDefsFirst) {
  Svg svg(100, 50);
  svg.text(1, 2, "start", 10, "a < b & \"c\"\x01");
  svg.defs("<pattern id=\"p\"/>");
  const std::string doc = svg.finish();
  EXPECT_NE(doc.find(">a &lt; b &amp; &quot;c&quot;?</text>"), std::string::npos);
  EXPECT_LT(doc.find("<defs>"), doc.find("<text"));
  EXPECT_EQ(doc.rfind("</svg>\n"), doc.size() - 7);
}

}  // namespace
}  // namespace plot
