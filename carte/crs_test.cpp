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
      {"option repeating the side file in another form",
       {"--crs", "%wkt"},
       "EPSG:25832\n",
       nullptr},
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
    const testutil::Xml svg(read_file(out + "/1963.svg"));
    const std::vector<std::string> crs_line = svg.texts("//s:text[@class='crs']");
    ASSERT_EQ(crs_line.size(), 1u);
    EXPECT_EQ(crs_line[0].rfind("CRS ", 0), 0u) << crs_line[0];
    EXPECT_EQ(crs_line[0].find("not given"), std::string::npos) << crs_line[0];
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

// The run's CRS is that of crs.txt beside the parameters, else that of the point file's CRS
// file (as the import writes it); --crs may repeat it in any form but not contradict it, and
// no CRS is taken whose area of use does not hold the grid.  The moved run's coordinates are
// a place in UTM zone 32 and in zone 34 alike: only the CRS files tell which.
TEST(Gis, TheRunsCrsIsKeptAndHeldAgainstTheGrid) {
  std::string zone34;
  {
    tool::Crs crs;
    std::string error;
    ASSERT_TRUE(tool::parse_crs("EPSG:25834", "test", tool::CrsForms::kWktOrCode, &crs, &error))
        << error;
    zone34 = tool::crs_file_text(crs);
  }
  // The same CRS in GDAL's WKT 1, which the CRS files do not use.
  std::string wkt1;
  {
    const OGRSpatialReference srs = srs_of("EPSG:25834");
    char* text = nullptr;
    srs.exportToWkt(&text);
    wkt1 = text;
    CPLFree(text);
  }
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* crs_txt;  // crs.txt beside the parameters, when not null
    const char* sidecar;  // points.dat.crs beside it ("%34": the import's text of zone 34)
    const char* message;  // null: carte maps the run in `taken`; else after "carte: "
    const char* taken;    // the CRS the .prj files then hold
  } rows[] = {
      {"the run's crs.txt", {}, "EPSG:25834\n", nullptr, nullptr, "EPSG:25834"},
      {"the point file's CRS file", {}, nullptr, "%34", nullptr, "EPSG:25834"},
      {"crs.txt before the point file's",
       {},
       "EPSG:25834\n",
       "EPSG:25832\n",
       nullptr,
       "EPSG:25834"},
      {"--crs repeating crs.txt",
       {"--crs", "EPSG:25834"},
       "EPSG:25834\n",
       nullptr,
       nullptr,
       "EPSG:25834"},
      {"--crs as WKT 1 repeating the point file's",
       {"--crs", "%wkt1"},
       nullptr,
       "%34",
       nullptr,
       "EPSG:25834"},
      {"--crs contradicting crs.txt",
       {"--crs", "EPSG:25832"},
       "EPSG:25834\n",
       nullptr,
       "--crs: ETRS89 / UTM zone 32N (EPSG:25832) contradicts the run's CRS ETRS89 / UTM zone "
       "34N (EPSG:25834) (@/crs.txt:1): reproject the points (releve import --to-crs) or leave "
       "--crs out",
       nullptr},
      {"--crs contradicting the point file's",
       {"--crs", "EPSG:25832"},
       nullptr,
       "%34",
       "--crs: ETRS89 / UTM zone 32N (EPSG:25832) contradicts the run's CRS ETRS89 / UTM zone "
       "34N (EPSG:25834) (@/points.dat.crs:2): reproject the points (releve import --to-crs) or "
       "leave --crs out",
       nullptr},
      {"degrees for a grid in metres",
       {"--crs", "EPSG:4326"},
       nullptr,
       nullptr,
       "--crs: the grid's point 400095 6800195 lies at longitude 400095, latitude 6800195, "
       "outside the area of use of WGS 84 (EPSG:4326) (World.): the coordinates are in another "
       "CRS",
       nullptr},
      {"crs.txt in degrees for a grid in metres",
       {},
       "EPSG:4326\n",
       nullptr,
       "@/crs.txt:1: the grid's point 400095 6800195 lies at longitude 400095, latitude "
       "6800195, outside the area of use of WGS 84 (EPSG:4326) (World.): the coordinates are in "
       "another CRS",
       nullptr},
      {"another country's grid",
       {"--crs", "EPSG:2056"},
       nullptr,
       nullptr,
       "--crs: the grid's point 400095 6800195 lies at longitude 291.433, latitude 75.733, "
       "outside the area of use of CH1903+ / LV95 (EPSG:2056) (Liechtenstein; Switzerland.): the "
       "coordinates are in another CRS",
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UtmFixture fx;
    const std::string dir = fx.dir.path().string();
    if (row.crs_txt != nullptr) write_file(fx.dir / "crs.txt", row.crs_txt);
    if (row.sidecar != nullptr) {
      write_file(fx.dir / "points.dat.crs",
                 std::string(row.sidecar) == "%34" ? zone34 : std::string(row.sidecar));
    }
    std::vector<std::string> args = row.args;
    for (std::string& a : args) {
      if (a == "%wkt1") a = wkt1;
    }
    const std::string out = fx.dir / "maps";
    args.insert(args.end(), {"--out", out, fx.result});
    const Outcome o = run_carte(args);
    if (row.message == nullptr) {
      ASSERT_EQ(o.status, 0) << o.err;
      OGRSpatialReference prj;
      ASSERT_EQ(prj.importFromWkt(read_file(out + "/1963.prj").c_str()), OGRERR_NONE);
      const OGRSpatialReference expected = srs_of(row.taken);
      EXPECT_TRUE(prj.IsSame(&expected)) << read_file(out + "/1963.prj");
      continue;
    }
    std::string message = row.message;
    if (const auto at = message.find('@'); at != std::string::npos) message.replace(at, 1, dir);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "carte: " + message + "\n");
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace carte
