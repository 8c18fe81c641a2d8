// Reading a hypsometry: the RGI regional file, plain bands, and the values refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bilan/bilan.hpp"
#include "testutil/testutil.hpp"

namespace bilan {
namespace {

// Reads four glacier rows from the example files and compares the total area and the height range.
// RGI60-08.01126 is read from both files and must give the same values from each.
TEST(Hypsometry, ReadsTheRgiRowsOfTheExamples) {
  struct Row {
    const char* file;
    const char* id;
    // low and high are band edges, half a spacing outside the centres: with centres 50 m apart, an
    // edge at 350 m belongs to the centre 375.
    double area, low, high;
  } rows[] = {{"hypsometry.csv", "RGI60-08.01126", 41.872, 350, 1950},
              {"hypsometry.csv", "RGI60-08.02666", 3.972, 900, 1400},
              {"08_rgi60_Scandinavia_hypso.csv", "RGI60-08.01126", 41.872, 350, 1950},
              {"08_rgi60_Scandinavia_hypso.csv", "RGI60-08.01657", 36.049, 150, 1550}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " " + r.id);
    Hypsometry h;
    std::string error;
    ASSERT_TRUE(read_rgi(std::string(BILAN_EXAMPLES) + "/rgi/" + r.file, r.id, &h, &error))
        << error;
    // The total is a sum of share times Area over 1000, so it is compared with a tolerance; the
    // edges are whole numbers without rounding and are compared exactly.
    EXPECT_NEAR(h.total_area(), r.area, 1e-9);
    EXPECT_EQ(h.z_low(), r.low);
    EXPECT_EQ(h.z_high(), r.high);
    EXPECT_EQ(h.area_unit, "km2");
  }
}

// Each row is a file with one fault and the full message it must give. Together they pin down the
// order of the checks as well: an infinite Area fails as a number before it can be compared with
// the Earth's surface.
TEST(Hypsometry, BadInputIsNamedWithFileLineAndProblem) {
  testutil::TempFolder dir;
  const std::string head = "RGIId   ,GLIMSId ,  Area,  25,  75, 125\n";
  struct Row {
    const char* name;
    std::string text;
    // This pointer also chooses the reader under test: with an id the file goes to read_rgi,
    // without one to read_bands.
    const char* glacier;  // nullptr: a plain table of bands
    std::string message;  // after the file's path
  } rows[] = {
      {"an unknown RGIId", head + "RGI60-08.00001,G1, 1.0, 500, 500, 0\n", "RGI60-08.99999",
       ": no glacier RGI60-08.99999 in it"},
      {"shares that do not add up", head + "RGI60-08.00001,G1, 1.0, 500, 400, 0\n",
       "RGI60-08.00001", ":2: the bands of RGI60-08.00001 add up to 900 per mille, not 1000"},
      {"no band with area", head + "RGI60-08.00001,G1, 1.0,  -9,  -9,  -9\n", "RGI60-08.00001",
       ":2: RGI60-08.00001 has no band with area (-9 in every band: RGI has no elevation model "
       "of it)"},
      {"a share that is no number", head + "RGI60-08.00001,G1, 1.0, 500, x, 500\n",
       "RGI60-08.00001", ":2: cannot read the share of band 75 from \"x\""},
      {"a negative share", head + "RGI60-08.00001,G1, 1.0, 600, -3, 400\n", "RGI60-08.00001",
       ":2: the share of band 75 is -3, negative (-9 stands for none only in every band)"},
      {"-9 beside shares", head + "RGI60-08.00001,G1, 1.0, 600, -9, 400\n", "RGI60-08.00001",
       ":2: the share of band 75 is -9, negative (-9 stands for none only in every band)"},
      {"a share that is NaN", head + "RGI60-08.00001,G1, 1.0, 500, nan, 500\n", "RGI60-08.00001",
       ":2: the share of band 75 \"nan\" is not a finite number"},
      {"an Area of 1e308", head + "RGI60-08.00001,G1, 1e308, 500, 500, 0\n", "RGI60-08.00001",
       ":2: the glacier's Area 1e+308 km2 is more than the Earth's surface"},
      {"an infinite Area", head + "RGI60-08.00001,G1, inf, 500, 500, 0\n", "RGI60-08.00001",
       ":2: the glacier's Area \"inf\" is not a finite number"},
      {"a negative Area", head + "RGI60-08.00001,G1, -2.5, 500, 500, 0\n", "RGI60-08.00001",
       ":2: the glacier's Area -2.5 km2 is negative"},
      {"overlapping bands", "z_min,z_max,area\n1000,1100,2\n1050,1150,1\n", nullptr,
       ":3: the band 1050-1150 overlaps the band 1000-1100 of line 2"},
      {"a band upside down", "1100,1000,2\n", nullptr,
       ":1: the band's z_min 1100 is not below its z_max 1000"},
      {"a number that is not one", "1000,1100,two\n", nullptr, ":1: cannot read area from \"two\""},
      {"an area that is infinite", "1000,1100,-inf\n", nullptr,
       ":1: area \"-inf\" is not a finite number"},
      {"a negative area", "1000,1100,-1\n", nullptr, ":1: the band's area -1 is negative"},
      {"areas beyond a number", "1000,1100,1e308\n1100,1200,1e308\n", nullptr,
       ":2: the areas add up to more than a number holds (this band's 1e+308)"},
      {"no band with area, plain", "1000,1100,0\n", nullptr, ": no band with area"},
      {"two fields", "1000,1100\n", nullptr, ":1: expected z_min,z_max,area, found \"1000,1100\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // One path serves all rows, and each row writes its own text there before reading.
    const std::string path = (dir.path() / "h.csv").string();
    testutil::write_file(path, r.text);
    Hypsometry h;
    std::string error;
    const bool ok =
        r.glacier ? read_rgi(path, r.glacier, &h, &error) : read_bands(path, &h, &error);
    EXPECT_FALSE(ok);
    // The whole message is compared, so a change of wording in the readers, or in the CSV helpers
    // they use, has to be made here too.
    EXPECT_EQ(error, path + r.message);
  }
}

// One band of 1e308 (in whatever unit) is a number, and the balance over it is one too.
TEST(Hypsometry, AHugeAreaStillGivesANumber) {
  // The sum of the areas, 1.1e308, is still below the largest double, about 1.8e308, so read_bands
  // accepts it. An area this large times a height of 1000 m would be infinite, so a balance that
  // formed such products would fail here.
  testutil::TempFolder dir;
  const std::string path = dir / "h.csv";
  testutil::write_file(path, "1000,1100,1e308\n1100,1200,1e307\n");
  Hypsometry h;
  std::string error;
  ASSERT_TRUE(read_bands(path, &h, &error)) << error;
  // The line is b = -11 + 0.01 z, which gives -0.5 at 1050 m and +0.5 at 1150 m, the middles of
  // the two bands.
  Profile p;
  p.intercept = -11;
  p.gradient = 0.01;
  const double b = glacier_balance(p, h);
  EXPECT_TRUE(std::isfinite(b));
  // The areas stand as 10 to 1, so the balance is (-5 + 0.5) / 11, about -0.409.
  EXPECT_NEAR(b, (10 * -0.5 + 1 * 0.5) / 11, 1e-12);
}

}  // namespace
}  // namespace bilan
