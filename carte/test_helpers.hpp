// What the tests of carte share: the small run of testutil's fixture in a folder of its own,
// carte called in this process, and the readers of its grids.
#ifndef FILE8B_CARTE_TEST_HELPERS_HPP_
#define FILE8B_CARTE_TEST_HELPERS_HPP_

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "testutil/run_fixture.hpp"
#include "testutil/svg.hpp"
#include "testutil/testutil.hpp"
#include "tool/tool.hpp"

namespace carte::test {

namespace fs = std::filesystem;

using namespace testutil::fixture;
using testutil::Outcome;
using testutil::read_file;
using testutil::write_file;
using TempDir = testutil::TempFolder;
using tool::Dataset;

inline std::set<std::string> list_dir(const fs::path& dir) {
  const std::vector<std::string> names = testutil::names_in(dir);
  return {names.begin(), names.end()};
}

// How often `what` occurs in `text`.
inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// carte called in this process.
inline Outcome run_carte(const std::vector<std::string>& args) {
  return testutil::call(run, "carte", args);
}

// The raster of `params`' sweep.
inline Grid grid_for(const run::Params& params) { return grid_of(params, sweep_of(params)); }

// The raster of the fixture's run: 3 by 2 cells of 10 m from (100, 200).
inline Grid small_grid() { return grid_for(small_params()); }

// The result file `text` of a run of `params`, read as carte reads it.
inline Result parse_ok(const std::string& text, const run::Params& params) {
  Result r;
  std::string error;
  EXPECT_TRUE(run::read_result("massbal", text, "input1.txt", params, sweep_of(params), &r, &error))
      << error;
  return r;
}

// The fixture's parameters and result file in a temporary folder.
struct Fixture {
  TempDir dir;
  std::string result;
  Fixture() {
    write_file(dir / "input1.txt", kParams);
    result = dir / "massbal";
    write_file(result, crlf(kResult));
  }
};

// The fixture's run moved into the area of ETRS89 / UTM zone 32N (EPSG:25832), where a CRS
// can hold it: every x kUtmDx and every y kUtmDy further.
inline constexpr double kUtmDx = 400000, kUtmDy = 6800000;

inline run::Params utm_params() {
  return with_grid(small_params(), 100 + kUtmDx, 200 + kUtmDy, 10, 30, 20);
}

// The fixture's result file moved as utm_params() moves its grid: the x and y of each
// position line (f10.2, 2x, f10.2) moved, the rest of the line as it is.
inline std::vector<std::string> utm_result() {
  std::vector<std::string> lines = kResult;
  for (std::size_t i = 1; i < lines.size(); i += 3) {
    char moved[32];
    std::snprintf(moved, sizeof moved, "%10.2f  %10.2f", std::stod(lines[i].substr(0, 10)) + kUtmDx,
                  std::stod(lines[i].substr(12, 10)) + kUtmDy);
    lines[i] = moved + lines[i].substr(22);
  }
  return lines;
}

// The moved run in a temporary folder.
struct UtmFixture {
  TempDir dir;
  std::string result;
  UtmFixture() {
    std::string params = kParams;
    params.replace(params.find("100.0 200.0"), 11, "400100.0 6800200.0");
    write_file(dir / "input1.txt", params);
    result = dir / "massbal";
    write_file(result, crlf(utm_result()));
  }
};

// An ESRI ASCII grid taken apart: the header keys and the value rows, top row first.
struct Asc {
  std::map<std::string, std::string> header;
  std::vector<std::vector<std::string>> rows;
};

inline Asc parse_asc(const std::string& text) {
  Asc asc;
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 6 && std::getline(in, line); ++i) {
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    asc.header[key] = value;
  }
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    asc.rows.push_back(row);
  }
  return asc;
}

// The fill of every cell square of a map, keyed by its title ("x 110.00, y 200.00: 3.12").
inline std::map<std::string, std::string> cell_fills(const testutil::Xml& svg) {
  std::map<std::string, std::string> fills;
  for (const testutil::Element& cell : svg.find("//s:rect[@class='cell']")) {
    fills[cell.text] = cell["fill"];
  }
  return fills;
}
inline std::map<std::string, std::string> cell_fills(const std::string& svg) {
  const testutil::Xml doc(svg);
  EXPECT_TRUE(doc.ok()) << doc.error();
  return cell_fills(doc);
}

// A dataset opened read-only by GDAL.
inline Dataset open_raster(const std::string& path, unsigned flags = GDAL_OF_RASTER) {
  tool::start_gdal();
  return Dataset(GDALDataset::Open(path.c_str(), flags | GDAL_OF_READONLY));
}

inline OGRSpatialReference srs_of(const char* definition) {
  OGRSpatialReference srs;
  EXPECT_EQ(srs.SetFromUserInput(definition), OGRERR_NONE) << definition;
  return srs;
}

}  // namespace carte::test

#endif  // FILE8B_CARTE_TEST_HELPERS_HPP_
