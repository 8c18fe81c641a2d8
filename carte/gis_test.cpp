// Tests of the GeoTIFF stacks, read back with GDAL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/test_helpers.hpp"

namespace carte {
namespace {

using namespace carte::test;

// The kNodata raster of year index k, top row first, with every value carte should write.
std::vector<double> expected_band(const Result& r, const Grid& g, int k) {
  // Cells missing from the result, and cells without a value in year `k`, keep this fill.
  std::vector<double> band(static_cast<std::size_t>(g.ncols) * g.nrows, kNodata);
  for (const Cell& c : r.cells) {
    if (has_value(c, k)) {
      // Grid rows count from the bottom and raster lines from the top. On the 3 x 2 grid, cell (1,
      // 0) lands at (2 - 1 - 0) * 3 + 1 = 4, in the lower line.
      band[static_cast<std::size_t>(g.nrows - 1 - c.row) * g.ncols + c.col] =
          c.values[static_cast<std::size_t>(k)];
    }
  }
  return band;
}

// One run of carte writes both GeoTIFFs. Each is read back through GDAL and held against the
// parsed fixture and against numbers written out by hand, so that a mistake shared with
// expected_band still shows.
TEST(Gis, GeoTiffStackHoldsEveryYearWithItsNameNoDataAndCrs) {
  UtmFixture fx;
  const std::string out = fx.dir / "maps";
  const Outcome o =
      run_carte({"--crs", "EPSG:25832", "--units", "m w.e.", "--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  const Result r = parse_ok(crlf(utm_result()), utm_params());
  const Grid g = grid_for(utm_params());
  const Dataset ds = open_raster(out + "/massbal.tif");
  ASSERT_TRUE(ds);
  ASSERT_EQ(ds->GetRasterCount(), 3);
  EXPECT_EQ(ds->GetRasterXSize(), 3);
  EXPECT_EQ(ds->GetRasterYSize(), 2);
  double t[6];
  ASSERT_EQ(ds->GetGeoTransform(t), CE_None);
  // The origin is the top left corner, so y starts at the upper edge, two rows of 10 above 195,
  // and its step is negative.
  EXPECT_EQ(std::vector<double>(t, t + 6),
            (std::vector<double>{95 + kUtmDx, 10, 0, 215 + kUtmDy, 0, -10}));
  ASSERT_NE(ds->GetSpatialRef(), nullptr);
  const OGRSpatialReference utm = srs_of("EPSG:25832");
  EXPECT_TRUE(ds->GetSpatialRef()->IsSame(&utm));
  EXPECT_STREQ(ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
  for (int k = 0; k < 3; ++k) {
    GDALRasterBand* band = ds->GetRasterBand(k + 1);
    EXPECT_EQ(band->GetDescription(), std::to_string(1963 + k));
    int has_nodata = 0;
    // The flag is checked as well, since GDAL returns a number even for a band with no such value
    // set.
    EXPECT_EQ(band->GetNoDataValue(&has_nodata), kNodata);
    EXPECT_TRUE(has_nodata);
    EXPECT_STREQ(band->GetUnitType(), "m w.e.");
    int bx = 0, by = 0;
    band->GetBlockSize(&bx, &by);
    // The 3 cells of width round up to one tile of 16, whereas a strip would be 3 wide and leave a
    // remainder.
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
  // The band is stored as 16-bit integers; asking for GDT_Int32 makes GDAL convert them to fit the
  // `int` buffer.
  ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, 3, 2, counts.data(), 3, 2, GDT_Int32, 0, 0, nullptr),
            CE_None);
  // Top line first: (0, 1) and (2, 1) have one year each, at indices 0 and 2, and (1, 0) has two,
  // at index 4. The rest hold no data.
  EXPECT_EQ(counts, (std::vector<int>{1, -1, 1, -1, 2, -1}));
  EXPECT_TRUE(years->GetSpatialRef() != nullptr && years->GetSpatialRef()->IsSame(&utm));
}

}  // namespace
}  // namespace carte
