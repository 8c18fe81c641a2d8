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

TEST(Colours, DivergingKeepsZeroInTheMiddleAndClampsTheEnds) {
  EXPECT_EQ(diverging(0, -4, 4), hex(diverging_stops()[2]));
  EXPECT_EQ(diverging(-4, -4, 4), hex(diverging_stops().front()));
  EXPECT_EQ(diverging(-40, -4, 4), hex(diverging_stops().front()));
  EXPECT_EQ(diverging(4, -4, 4), hex(diverging_stops().back()));
  // An asymmetric range stretches each side to its own end.
  EXPECT_EQ(diverging(2, -8, 2), hex(diverging_stops().back()));
  EXPECT_EQ(diverging(0, -8, 2), hex(diverging_stops()[2]));
  // Losses red, gains blue.
  const std::string loss = diverging(-2, -4, 4), gain = diverging(2, -4, 4);
  EXPECT_GT(channel(loss, 0), channel(loss, 2));
  EXPECT_GT(channel(gain, 2), channel(gain, 0));
  EXPECT_EQ(sequential(1990, 1990, 2000), hex(sequential_stops().front()));
  EXPECT_EQ(sequential(2000, 1990, 2000), hex(sequential_stops().back()));
}

TEST(Axes, RoundStepsAndTheirLabels) {
  struct Row {
    double range;
    int parts;
    double step;
  } rows[] = {{2000, 5, 500}, {10, 5, 2}, {1, 6, 0.2}, {0.07, 5, 0.02}, {13.1, 6, 5}};
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(nice_step(r.range, r.parts), r.step) << r.range;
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
