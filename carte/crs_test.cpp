// Tests of the coordinate reference system: where it comes from and where it goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/test_helpers.hpp"

namespace carte {
namespace {

using namespace carte::test;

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
    UtmFixture fx;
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
  UtmFixture fx;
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

}  // namespace
}  // namespace carte
