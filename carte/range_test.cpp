// Tests of the colour range: its default, the --range option and the values beyond it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "carte/carte.hpp"
#include "carte/test_helpers.hpp"

namespace carte {
namespace {

using namespace carte::test;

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

}  // namespace
}  // namespace carte
