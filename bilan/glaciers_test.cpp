// Whether the data fit a glacier: their mean position in longitude and latitude, and their
// heights against the hypsometry's.
#include <gtest/gtest.h>

#include <string>

#include "bilan/bilan.hpp"
#include "testutil/testutil.hpp"

namespace bilan {
namespace {
TEST(Glaciers, PositionsBecomeLongitudeAndLatitude) {
  Input in;
  in.years = {2000};
  in.samples = {{{1000, 0, 499000, 6839000}, {1200, 0, 501000, 6841000}}};
  double lon = 0, lat = 0;
  std::string error;
  ASSERT_TRUE(mean_lon_lat(in, "EPSG:25832", &lon, &lat, &error)) << error;
  // The central meridian of UTM zone 32 is 9° E; 6840 km north of the equator is 61.69° N.
  EXPECT_NEAR(lon, 9, 1e-9);
  EXPECT_NEAR(lat, 61.693172, 1e-6);
  EXPECT_FALSE(mean_lon_lat(in, "EPSG:999999", &lon, &lat, &error));
  EXPECT_EQ(error, "the CRS of the data does not read: \"EPSG:999999\"");
  in.samples = {{}};
  in.source = "points.dat";
  EXPECT_FALSE(mean_lon_lat(in, "EPSG:25832", &lon, &lat, &error));
  EXPECT_EQ(error, "points.dat: no data to find the glacier from");
}

// The hypsometry runs from 1500 to 1750 m, its end bands 50 and 150 m high: data from 1450 to
// 1900 m fit it.  One sample of 21 beyond (4.8%) is noted; two of 22 (9%) are refused.
TEST(Glaciers, DataBeyondTheHypsometryByMoreThanABandAreRefused) {
  Hypsometry h;
  h.bands = {{1500, 1550, 0.03}, {1550, 1600, 0.03}, {1600, 1750, 0.03}};
  h.source = "RGI60-08.99999 of h.csv";
  Input in;
  in.years = {2000};
  in.samples.resize(1);
  for (int i = 0; i < 20; ++i) in.samples[0].push_back({1450.0 + i * 20, 0});
  in.z_lo = 1450;
  in.z_hi = 1830;
  std::string note, error;
  EXPECT_TRUE(heights_fit(h, in, &note, &error));
  EXPECT_EQ(note, "");
  in.samples[0].push_back({1255, 0});
  in.z_lo = 1255;
  EXPECT_TRUE(heights_fit(h, in, &note, &error));
  EXPECT_EQ(note,
            "1 cell of 21 (their heights 1255-1830 m) stands beyond the hypsometry's 1500-1750 m "
            "(RGI60-08.99999 of h.csv) by more than a band");
  in.samples[0].push_back({1901, 0});
  in.z_hi = 1901;
  in.kind = Input::Kind::kPoints;
  EXPECT_FALSE(heights_fit(h, in, &note, &error));
  EXPECT_EQ(error,
            "2 points of 22 (their heights 1255-1901 m) stand beyond the hypsometry's 1500-1750 m "
            "(RGI60-08.99999 of h.csv) by more than a band: is it the glacier they were measured "
            "on? (--force to go on)");
  h.footprint = true;  // the cells' own heights
  EXPECT_TRUE(heights_fit(h, in, &note, &error));
}

}  // namespace
}  // namespace bilan
