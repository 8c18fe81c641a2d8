// Tests of the GeoPackage, read back with GDAL and with ogrinfo.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/test_helpers.hpp"

namespace carte {
namespace {

using namespace carte::test;

// Three records of the moved run: two on cells, one off the grid.
constexpr char kStakes[] =
    "1963 400110 6800200 900 3.12\n"
    "1965 400101 6800211 1000 -0.25\n"
    "1964 500000 7000000 5 1.5\n";

// A layer of a GeoPackage taken apart: its features' fields (null ones left out) and the WKT of
// their geometries.
struct Layer {
  std::vector<std::map<std::string, std::string>> features;
  std::vector<std::string> geometries;
  const OGRSpatialReference* srs = nullptr;
};

Layer read_layer(GDALDataset& ds, const char* name) {
  Layer out;
  OGRLayer* layer = ds.GetLayerByName(name);
  EXPECT_NE(layer, nullptr) << name;
  if (layer == nullptr) return out;
  out.srs = layer->GetSpatialRef();
  for (auto& f : *layer) {
    std::map<std::string, std::string> fields;
    for (int i = 0; i < f->GetFieldCount(); ++i) {
      if (f->IsFieldSetAndNotNull(i)) {
        fields[f->GetFieldDefnRef(i)->GetNameRef()] = f->GetFieldAsString(i);
      }
    }
    out.features.push_back(fields);
    out.geometries.push_back(f->GetGeometryRef() != nullptr ? f->GetGeometryRef()->exportToWkt()
                                                            : "(none)");
  }
  return out;
}

TEST(GeoPackage, HoldsTheCellsAndTheStakesWithTheCrs) {
  UtmFixture fx;
  write_file(fx.dir / "points.dat", kStakes);
  const std::string out = fx.dir / "maps";
  const Outcome o = run_carte(
      {"--crs", "EPSG:25832", "--points", fx.dir / "points.dat", "--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(
      o.out.find("carte: wrote the GeoPackage to " + out + "/massbal.gpkg: 3 cells, 3 stakes\n"),
      std::string::npos)
      << o.out;
  tool::start_gdal();
  const Dataset ds(GDALDataset::Open((out + "/massbal.gpkg").c_str(), GDAL_OF_VECTOR));
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->GetLayerCount(), 2);
  const OGRSpatialReference utm = srs_of("EPSG:25832");

  const Layer cells = read_layer(*ds, "cells");
  ASSERT_NE(cells.srs, nullptr);
  EXPECT_TRUE(cells.srs->IsSame(&utm));
  // The cells in the order of the file, each the square the GeoTIFF gives it; a mean z or a
  // value that is no number, and a year with code 0, are null.
  const std::vector<std::map<std::string, std::string>> want_cells = {
      {{"cell", "2"},
       {"x", "400110"},
       {"y", "6800200"},
       {"z", "905.5"},
       {"years", "2"},
       {"year_1963", "3.12"},
       {"year_1964", "-1.5"}},
      {{"cell", "4"}, {"x", "400100"}, {"y", "6800210"}, {"years", "1"}, {"year_1965", "-0.25"}},
      {{"cell", "6"},
       {"x", "400120"},
       {"y", "6800210"},
       {"z", "1012.25"},
       {"years", "1"},
       {"year_1965", "1"}},
  };
  EXPECT_EQ(cells.features, want_cells);
  EXPECT_EQ(cells.geometries,
            (std::vector<std::string>{
                "POLYGON ((400105 6800195,400115 6800195,400115 6800205,400105 6800205,400105 "
                "6800195))",
                "POLYGON ((400095 6800205,400105 6800205,400105 6800215,400095 6800215,400095 "
                "6800205))",
                "POLYGON ((400115 6800205,400125 6800205,400125 6800215,400115 6800215,400115 "
                "6800205))"}));

  // Every record of the point data file, off the grid too.
  const Layer stakes = read_layer(*ds, "stakes");
  ASSERT_NE(stakes.srs, nullptr);
  EXPECT_TRUE(stakes.srs->IsSame(&utm));
  const std::vector<std::map<std::string, std::string>> want_stakes = {
      {{"year", "1963"}, {"x", "400110"}, {"y", "6800200"}, {"z", "900"}, {"value", "3.12"}},
      {{"year", "1965"}, {"x", "400101"}, {"y", "6800211"}, {"z", "1000"}, {"value", "-0.25"}},
      {{"year", "1964"}, {"x", "500000"}, {"y", "7000000"}, {"z", "5"}, {"value", "1.5"}},
  };
  EXPECT_EQ(stakes.features, want_stakes);
  EXPECT_EQ(stakes.geometries,
            (std::vector<std::string>{"POINT (400110 6800200)", "POINT (400101 6800211)",
                                      "POINT (500000 7000000)"}));
}

// What a GIS user runs: ogrinfo opens the file as it is, with no open option, and shows both
// layers in the CRS; without a CRS and without points, one layer in the undefined Cartesian
// system, not in degrees.
TEST(GeoPackage, OpensInOgrinfoWithItsCrs) {
  UtmFixture fx;
  write_file(fx.dir / "points.dat", kStakes);
  const std::string out = fx.dir / "maps";
  ASSERT_EQ(
      run_carte({"--crs", "EPSG:25832", "--points", fx.dir / "points.dat", "--out", out, fx.result})
          .status,
      0);
  const Outcome info = testutil::shell(fx.dir.path(), "ogrinfo -ro -so -al maps/massbal.gpkg");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.err, "");
  for (const char* line :
       {"Layer name: cells\n", "Geometry: Polygon\n", "Feature Count: 3\n", "Layer name: stakes\n",
        "Geometry: Point\n", "PROJCRS[\"ETRS89 / UTM zone 32N\",\n", "year_1963: Real (0.0)\n",
        "value: Real (0.0)\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }
  EXPECT_EQ(count_of(info.out, "ID[\"EPSG\",25832]]\n"), 2) << info.out;

  ASSERT_EQ(run_carte({"--out", out, fx.result}).status, 0);
  const Outcome plain = testutil::shell(fx.dir.path(), "ogrinfo -ro -so -al maps/massbal.gpkg");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(count_of(plain.out, "Layer name: "), 1) << plain.out;
  EXPECT_NE(plain.out.find("Layer SRS WKT:\nENGCRS[\"Undefined Cartesian SRS\",\n"),
            std::string::npos)
      << plain.out;
}

// --gpkg puts the GeoPackage where it says, outside the folder, replaced like any output or
// kept under --no-clobber, in which case the folder is not replaced either.
TEST(GeoPackage, WrittenWhereGpkgNamesIt) {
  UtmFixture fx;
  const std::string out = fx.dir / "maps";
  const std::string gpkg = fx.dir / "cells.gpkg";
  write_file(gpkg, "old");
  const Outcome o = run_carte({"--gpkg", gpkg, "--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(list_dir(out).count("massbal.gpkg"), 0u);
  EXPECT_NE(o.out.find("carte: wrote the GeoPackage to " + gpkg + ": 3 cells, no stakes"),
            std::string::npos)
      << o.out;
  {
    const Dataset ds(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(ds);
    EXPECT_NE(ds->GetLayerByName("cells"), nullptr);
  }
  const std::string before = read_file(gpkg);
  fs::remove_all(out);
  const Outcome kept = run_carte({"--no-clobber", "--gpkg", gpkg, "--out", out, fx.result});
  EXPECT_EQ(kept.status, 2);
  EXPECT_EQ(kept.err.rfind("carte: " + gpkg + ": ", 0), 0u) << kept.err;
  EXPECT_EQ(count_of(kept.err, "\n"), 1) << kept.err;
  EXPECT_EQ(read_file(gpkg), before);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace carte
