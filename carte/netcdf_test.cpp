// Tests of the NetCDF file, read back with GDAL.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/test_helpers.hpp"

namespace carte {
namespace {

using namespace carte::test;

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

}  // namespace
}  // namespace carte
