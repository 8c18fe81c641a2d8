// tool: the CRS a user writes, the CRS files beside a run, and a grid against a CRS's area of
// use.
#include <gtest/gtest.h>

#include <string>

#include "testutil/testutil.hpp"
#include "tool/tool.hpp"

namespace tool {
namespace {

// The first line of `text`.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each row gives a text, the forms allowed for it, and either the CRS name expected or the start
// of the refusal. The same kind of text can pass or fail with the forms alone: +proj=utm is read
// under kAlsoProj and refused under kWktOrCode.
TEST(Crs, WhatAUserMayWrite) {
  // The WKT for the multi-line row comes from parsing a code, so that row feeds the parser its own
  // output. The lambda returns a value, which is why it uses EXPECT_TRUE: the ASSERT macros need a
  // function returning void.
  const std::string wkt = [] {
    Crs c;
    std::string error;
    EXPECT_TRUE(parse_crs("EPSG:25833", "x", CrsForms::kWktOrCode, &c, &error)) << error;
    return c.wkt;
  }();
  const char* const refused_file = ": give an authority code such as EPSG:25832 or a WKT";
  // A refusal lists the forms that would have been accepted, so the text for a command-line option
  // is the text for a file with the PROJ form added.
  const std::string refused_option = std::string(refused_file) + " or a PROJ string (+proj=...)";
  const struct {
    const char* name;
    std::string text;
    CrsForms forms;
    const char* crs_name;  // null: refused with `message`
    std::string message;
  } rows[] = {
      {"code", "EPSG:25832", CrsForms::kWktOrCode, "ETRS89 / UTM zone 32N (EPSG:25832)", ""},
      {"code with blanks", "  EPSG:4326 \n", CrsForms::kWktOrCode, "WGS 84 (EPSG:4326)", ""},
      {"WKT over many lines", wkt, CrsForms::kWktOrCode, "ETRS89 / UTM zone 33N (EPSG:25833)", ""},
      {"PROJ string on the command line", "+proj=utm +zone=32 +ellps=GRS80 +units=m",
       CrsForms::kAlsoProj, "unknown", ""},
      {"PROJ string in a file", "+proj=utm +zone=32 +ellps=GRS80", CrsForms::kWktOrCode, nullptr,
       "where: \"+proj=utm +zone=32 +ellps=GRS80\" is not a CRS" + std::string(refused_file)},
      {"PROJ string that reads a file", "+proj=longlat +init=epsg:4326", CrsForms::kAlsoProj,
       nullptr, "where: \"+proj=longlat +init=epsg:4326\" is not a CRS" + refused_option},
      {"a path", "/etc/passwd", CrsForms::kAlsoProj, nullptr,
       "where: \"/etc/passwd\" is not a CRS" + refused_option},
      {"an address", "http://127.0.0.1:9/crs.wkt", CrsForms::kAlsoProj, nullptr,
       "where: \"http://127.0.0.1:9/crs.wkt\" is not a CRS" + refused_option},
      {"nothing", " ", CrsForms::kWktOrCode, nullptr,
       "where: no CRS given" + std::string(refused_file)},
      {"a long text is cut", std::string(70, 'x'), CrsForms::kWktOrCode, nullptr,
       "where: \"" + std::string(40, 'x') + "...\" is not a CRS" + refused_file},
      {"unknown code", "EPSG:99999999", CrsForms::kWktOrCode, nullptr,
       "where: not a CRS GDAL knows: \"EPSG:99999999\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Crs crs;
    std::string error;
    // The label "where" does two jobs: on success it becomes the origin of the CRS, on refusal it
    // starts the message.
    const bool ok = parse_crs(row.text, "where", row.forms, &crs, &error);
    // A mismatch ends the whole test here, so the branches below look at crs or error knowing
    // which of the two the call filled.
    ASSERT_EQ(ok, row.crs_name != nullptr) << error;
    if (ok) {
      EXPECT_EQ(crs.name, row.crs_name);
      EXPECT_EQ(crs.origin, "where");
      // PROJCRS[ and GEOGCRS[ both contain this text, so one check serves projected and geographic
      // rows. Looking at the first line alone ties the match to the outermost keyword, not to one
      // nested deeper.
      EXPECT_NE(first_line(crs.wkt).find("CRS["), std::string::npos) << crs.wkt;
      // PROJCS[ and GEOGCS[ of the older WKT both satisfy this. Here the whole text is searched,
      // not just its first line.
      EXPECT_NE(crs.prj_wkt.find("CS["), std::string::npos) << crs.prj_wkt;
    } else {
      // GDAL's own cause follows the message of a code it does not know.
      EXPECT_EQ(error.substr(0, row.message.size()), row.message);
    }
  }
}

// The rows fix the order of the sources: crs.txt wins over the file beside the points, and with
// neither the CRS is unknown without an error. A crs.txt that is present but names no CRS is an
// error, not a reason to go on as if it were absent.
TEST(Crs, TheFilesBesideARun) {
  testutil::TempFolder dir;
  Crs utm33;
  std::string error;
  // This CRS differs from the 25832 written in the crs.txt rows, so the name that comes back tells
  // which file was used.
  ASSERT_TRUE(parse_crs("EPSG:25833", "x", CrsForms::kWktOrCode, &utm33, &error));
  const struct {
    const char* name;
    const char* crs_txt;   // null: none
    const char* sidecar;   // points.dat.crs; null: none
    const char* crs_name;  // null: unknown
    const char* message;   // when it fails, after the folder
  } rows[] = {
      {"none", nullptr, nullptr, nullptr, nullptr},
      {"crs.txt", "# the run's\n\nEPSG:25832\n", nullptr, "ETRS89 / UTM zone 32N (EPSG:25832)",
       nullptr},
      {"crs.txt over the point file's", "EPSG:25832\n", "%utm33",
       "ETRS89 / UTM zone 32N (EPSG:25832)", nullptr},
      {"the point file's", nullptr, "%utm33", "ETRS89 / UTM zone 33N (EPSG:25833)", nullptr},
      {"comments only", "# none\n\n", nullptr, nullptr,
       "/crs.txt: names no CRS (every line is blank or a comment)"},
      {"two codes", "EPSG:25832\nEPSG:25833\n", nullptr, nullptr,
       "/crs.txt:1: \"EPSG:25832\\x0aEPSG:25833\" is not a CRS: give an authority code such as "
       "EPSG:25832 or a WKT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new folder for each row keeps a crs.txt or points.dat.crs of an earlier row from answering
    // for a later one.
    testutil::TempFolder run;
    if (row.crs_txt != nullptr) testutil::write_file(run.path() / "crs.txt", row.crs_txt);
    // A sidecar value that is not null just switches the file on: its content is the text made
    // from utm33, not the string in the row.
    if (row.sidecar != nullptr) {
      testutil::write_file(run.path() / "points.dat.crs", crs_file_text(utm33));
    }
    Crs crs;
    // No input1.txt is written in the folder: its path serves to say where to look, and the point
    // file is given by name.
    const bool ok = crs_of_run(run / "input1.txt", "points.dat", &crs, &error);
    ASSERT_EQ(ok, row.message == nullptr) << error;
    if (!ok) {
      EXPECT_EQ(error, run.path().string() + row.message);
    } else if (row.crs_name == nullptr) {
      EXPECT_FALSE(crs.known());
    } else {
      EXPECT_EQ(crs.name, row.crs_name);
    }
  }
  // What crs_file_text writes reads back as the same CRS.
  testutil::write_file(dir.path() / "back.crs", crs_file_text(utm33));
  Crs back;
  bool found = false;
  ASSERT_TRUE(read_crs_file(dir / "back.crs", &back, &found, &error)) << error;
  EXPECT_TRUE(found);
  EXPECT_TRUE(same_crs(back, utm33));
  // The origin is the path and the line where the CRS text starts. It is 2 because crs_file_text
  // puts one line ahead of the CRS, so a change to that heading shows up here.
  EXPECT_EQ(back.origin, dir / "back.crs:2");
  // An option may name a CRS file; a file named inside crs.txt is not read (above).
  Crs named;
  // The text given is a path, which parse_crs refuses even under kAlsoProj, so accepting a file
  // name is what crs_from_option adds.
  ASSERT_TRUE(crs_from_option(dir / "back.crs", "--crs", &named, &error)) << error;
  EXPECT_TRUE(same_crs(named, utm33));
}

// Equality has to follow the meaning of a CRS, not the text it was given as.
TEST(Crs, SameCrs) {
  auto crs = [](const char* text) {
    Crs c;
    std::string error;
    EXPECT_TRUE(parse_crs(text, "x", CrsForms::kAlsoProj, &c, &error)) << error;
    return c;
  };
  // One side is read from a code and the other from the WKT that code produced. The inner Crs
  // lives until the full expression ends, so the pointer from c_str() stays valid while the outer
  // call parses it.
  EXPECT_TRUE(same_crs(crs("EPSG:25832"), crs(crs("EPSG:25832").wkt.c_str())));
  // The two are neighbouring UTM zones on the same datum, so comparing the datum or the units
  // alone would wrongly call them the same.
  EXPECT_FALSE(same_crs(crs("EPSG:25832"), crs("EPSG:25833")));
  EXPECT_FALSE(same_crs(crs("EPSG:25832"), crs("EPSG:4326")));
}

TEST(Crs, AGridAgainstTheAreaOfUse) {
  const struct {
    const char* name;
    const char* crs;
    // The bounds are in the units of the row's CRS, metres or degrees. For EPSG:4326 x is the
    // longitude and y the latitude, as in the row from 7.0 61.6 to 7.3 61.8, although the
    // authority lists latitude first.
    double x_min, y_min, x_max, y_max;
    const char* message;  // null: held; else what the message starts with
  } rows[] = {
      {"Nigardsbreen in zone 32", "EPSG:25832", 395750, 6838750, 406750, 6847750, nullptr},
      // 5.6 degrees east, west of the zone's stated area: within the margin a zone serves.
      {"Alfotbreen in zone 32", "EPSG:25832", 321700, 6849800, 324300, 6852400, nullptr},
      {"Langfjordjoekulen in zone 34", "EPSG:25834", 528000, 7778000, 533000, 7783000, nullptr},
      {"metres read as degrees", "EPSG:4326", 395750, 6838750, 406750, 6847750,
       "x: the grid's point 395750 6838750 lies at longitude 395750, latitude 6838750, outside "
       "the area of use of WGS 84 (EPSG:4326)"},
      {"Norway in the Swiss grid", "EPSG:21781", 395750, 6838750, 406750, 6847750,
       "x: the grid's point 395750 6838750 "},
      {"round metres in plain decimals", "EPSG:4326", 500000, 7000000, 510000, 7010000,
       "x: the grid's point 500000 7000000 lies at longitude 500000, latitude 7000000, outside "
       "the area of use of WGS 84 (EPSG:4326)"},
      {"degrees in degrees", "EPSG:4326", 7.0, 61.6, 7.3, 61.8, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Crs crs;
    std::string error;
    ASSERT_TRUE(parse_crs(row.crs, "x", CrsForms::kWktOrCode, &crs, &error)) << error;
    // A refusal names one point of the grid, and in the rows here it is the corner x_min, y_min.
    const bool held = crs_holds(crs, row.x_min, row.y_min, row.x_max, row.y_max, &error);
    ASSERT_EQ(held, row.message == nullptr) << error;
    if (!held) {
      // Just the start is compared, so the Swiss row can leave open which longitude and latitude
      // its point gets. The row with 7000000 needs plain decimals: the default %g form would print
      // 7e+06 and fail.
      EXPECT_EQ(error.substr(0, std::string(row.message).size()), row.message);
      EXPECT_NE(error.find("the coordinates are in another CRS"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace tool
