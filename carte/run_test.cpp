// Tests of the program: its inputs, its outputs as a whole, its messages and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/test_helpers.hpp"
#include "plot/plot.hpp"
#include "testutil/svg.hpp"

namespace carte {
namespace {

using namespace carte::test;

TEST(Run, WritesEveryOutputAndSaysSo) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  const Outcome o = run_carte({"--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(list_dir(out),
            (std::set<std::string>{"1963.asc", "1964.asc", "1965.asc", "1963.svg", "1964.svg",
                                   "1965.svg", "cells.csv", "overview.svg", "massbal.tif",
                                   "massbal_years.tif", "massbal.nc", "massbal.gpkg"}));
  EXPECT_EQ(o.out,
            "carte: wrote 3 grids to " + out +
                "/ (YEAR.asc)\n"
                "carte: wrote 3 maps to " +
                out +
                "/ (YEAR.svg)\n"
                "carte: wrote the overview of 3 years to " +
                out +
                "/overview.svg\n"
                "carte: wrote 9 rows to " +
                out +
                "/cells.csv\n"
                "carte: wrote the stack of 3 years to " +
                out + "/massbal.tif, the years with a value to " + out +
                "/massbal_years.tif and the NetCDF file to " + out +
                "/massbal.nc\n"
                "carte: balance years of the NetCDF file: calendar years (no periods.txt beside "
                "the parameters)\n"
                "carte: wrote the GeoPackage to " +
                out +
                "/massbal.gpkg: 3 cells, no stakes (--points)\n"
                "carte: no CRS given (--crs, or crs.txt beside the parameters): the grids and "
                "stacks carry none\n"
                "carte: colours from -3.12 to 3.12 (the 95th percentile of |value|), 0 values "
                "beyond\n"
                "carte: 3 values printed as asterisks, NaN or Inf: NODATA in the grids, empty in "
                "cells.csv\n"
                "carte: 1 mean z printed as asterisks, NaN or Inf: empty in cells.csv\n");
  const Result r = parse_ok(crlf(kResult), small_params());
  EXPECT_EQ(read_file(out + "/1965.asc"), ascii_grid(r, small_grid(), 2));
  EXPECT_EQ(read_file(out + "/cells.csv"), cells_csv(r));
  // Nothing else beside the output folder: the temporary folder is gone.
  EXPECT_EQ(list_dir(fx.dir.path()), (std::set<std::string>{"input1.txt", "massbal", "maps"}));
}

TEST(Run, EverySvgIsWellFormedWithOneSquarePerCellWithData) {
  UtmFixture fx;
  // The file name goes into the titles: one that needs escaping.
  const std::string odd = fx.dir / "mass&bal<1>";
  fs::copy_file(fx.result, odd);
  const std::string out = fx.dir / "maps";
  // With everything a map can draw: points, values beyond the range, a unit, and a title and a
  // CRS that need escaping too.
  write_file(fx.dir / "points.dat",
             "1963 400110 6800200 900 3.12\n1965 400101 6800211 1000 -0.25\n");
  const Outcome o =
      run_carte({"--points", fx.dir / "points.dat", "--range", "-1,1", "--units", "m w.e.",
                 "--title", "\"\xC3\x85lfot\" & <bre>", "--crs",
                 "+proj=utm +zone=32 +ellps=GRS80 +units=m +no_defs", "--out", out, odd});
  ASSERT_EQ(o.status, 0) << o.err;
  // Cells with data: 1963 one, 1964 one, 1965 two; three accepted cells.
  const std::map<std::string, int> data = {
      {"1963.svg", 1}, {"1964.svg", 1}, {"1965.svg", 2}, {"overview.svg", 4}};
  for (const auto& [name, cells] : data) {
    const testutil::Xml svg(read_file(out + "/" + name));
    EXPECT_TRUE(svg.ok()) << name << ": " << svg.error();
    EXPECT_EQ(svg.count("//s:rect[@class='cell']"), cells) << name;
    const int accepted = name == "overview.svg" ? 9 : 3;
    EXPECT_EQ(svg.count("//s:rect[@class='cell' or @class='nodata']"), accepted) << name;
  }
}

TEST(Run, ReadsTheParametersBesideTheResultFileOrNamedByParams) {
  Fixture fx;
  TempDir elsewhere;
  write_file(elsewhere / "run.txt", kParams);
  fs::remove(fx.dir / "input1.txt");
  const Outcome missing = run_carte({"--out", fx.dir / "maps", fx.result});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "carte: unit 14 (" + fx.dir / "input1.txt" + "): cannot open: no such file\n");
  const Outcome named =
      run_carte({"--params=" + elsewhere / "run.txt", "--out=" + fx.dir / "maps", fx.result});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(fs::exists(fx.dir / "maps/1963.asc"));
}

TEST(Run, MalformedFileLeavesTheOutputFolderAsItWas) {
  Fixture fx;
  std::vector<std::string> lines = kResult;
  lines[5] = "******  1.2x4  -0.25";
  write_file(fx.result, crlf(lines));
  const std::string out = fx.dir / "maps";
  fs::create_directory(out);
  write_file(out + "/1963.asc", "old");
  const Outcome o = run_carte({"--out", out, fx.result});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "carte: " + fx.result + ":6: cannot read a value from \"1.2x4\"\n");
  EXPECT_EQ(list_dir(out), std::set<std::string>{"1963.asc"});
  EXPECT_EQ(read_file(out + "/1963.asc"), "old");
  EXPECT_EQ(list_dir(fx.dir.path()), (std::set<std::string>{"input1.txt", "massbal", "maps"}));
}

// --range sets the colours of every map, a value that starts with a minus sign included,
// and the count of the values beyond it is told.
TEST(Run, TheRangeOptionSetsTheColoursOfEveryMap) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  const Outcome o = run_carte({"--range", "-1,1", "--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  // Of 3.12, -1.50, -0.25 and 1.00, two lie beyond -1..1.
  EXPECT_NE(o.out.find("carte: colours from -1.00 to 1.00 (--range), 2 values beyond\n"),
            std::string::npos)
      << o.out;
  const testutil::Xml y1963(read_file(out + "/1963.svg"));
  EXPECT_EQ(cell_fills(y1963).at("x 110.00, y 200.00: 3.12"),
            plot::hex(plot::diverging_stops().back()));
  EXPECT_EQ(y1963.count("//*[@class='beyond-high']"), 1);
  EXPECT_EQ(testutil::Xml(read_file(out + "/1964.svg")).count("//*[@class='beyond-low']"), 1);
  const testutil::Xml overview(read_file(out + "/overview.svg"));
  EXPECT_TRUE(overview.has_text("> 1.00: 1"));
  EXPECT_TRUE(overview.has_text("< -1.00: 1"));
}

TEST(Run, FailureToPlaceAFileLeavesNothingNew) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  fs::create_directories(out + "/1964.svg");  // a folder where a map should go
  const Outcome o = run_carte({"--out", out, fx.result});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "carte: " + out +
                       ": cannot replace it: it holds 1964.svg, which is not a file; name a new "
                       "folder or one carte wrote\n");
  EXPECT_EQ(list_dir(out), std::set<std::string>{"1964.svg"});
  EXPECT_TRUE(fs::is_empty(out + "/1964.svg"));
}

TEST(Run, MissingOutputFolderIsCreatedOnlyOnSuccess) {
  Fixture fx;
  std::vector<std::string> lines = kResult;
  lines[0] = "  1963   1964   1966";
  write_file(fx.dir / "bad", crlf(lines));
  const Outcome bad = run_carte({"--out", fx.dir / "new", fx.dir / "bad"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_FALSE(fs::exists(fx.dir / "new"));
  EXPECT_EQ(list_dir(fx.dir.path()), (std::set<std::string>{"input1.txt", "massbal", "bad"}));
  const Outcome good = run_carte({"--out", fx.dir / "new/", fx.result});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(list_dir(fx.dir / "new").size(), 12u);
  const Outcome deep = run_carte({"--out", fx.dir / "no/such", fx.result});
  EXPECT_EQ(deep.status, 2);
  EXPECT_EQ(deep.err, "carte: " + fx.dir / "no/such" + ": cannot create it: the folder " +
                          fx.dir / "no" + " does not exist\n");
}

// CLI11's own message for each usage error, in one line with the way to the help.
TEST(Run, UsageErrorsExitTwoWithOneLine) {
  struct Row {
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      {{}, "RESULT_FILE is required"},
      {{"--frob", "massbal"}, "The following argument was not expected: --frob"},
      {{"massbal", "--out"}, "--out: 1 required DIR missing"},
      // "--NAME=" takes the next argument as its value.
      {{"--params=", "massbal"}, "RESULT_FILE is required"},
      {{"massbal", "massbaln"}, "The following argument was not expected: massbaln"},
      {{"massbal", "--points"}, "--points: 1 required FILE missing"},
      {{"--crs=", "massbal"}, "RESULT_FILE is required"},
      {{"--units", "", "massbal"}, "--units: needs a value that is not empty"},
      {{"--", "massbal", "--out"}, "The following arguments were not expected: --out --"},
      {{"-o", "-", "massbal"}, "--out: carte writes a folder of files, not one to standard output"},
  };
  for (const Row& r : rows) {
    const Outcome o = run_carte(r.args);
    EXPECT_EQ(o.status, 2) << r.message;
    EXPECT_EQ(o.err, std::string("carte: ") + r.message + " (see carte --help)\n");
    EXPECT_EQ(o.out, "");
  }
  const Outcome help = run_carte({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Maps a result file of a gridding run (\"massbal\" or \"massbaln\").\n"
                           "\n"
                           "Usage: carte [OPTIONS] RESULT_FILE\n",
                           0),
            0u)
      << help.out;
  EXPECT_EQ(help.err, "");
}

// A result file without a cell, as a run that wrote none leaves it, is reported and not
// mapped: nothing is written.
TEST(Run, AResultFileWithoutCellsIsRefused) {
  struct Row {
    const char* name;
    const char* years;
    const char* result;
  } rows[] = {
      {"no year", "0", "\r\n"},
      {"three years, no cell", "3", "  1963   1964   1965\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    std::string params = kParams;
    params.replace(params.rfind("3\n"), 2, std::string(r.years) + "\n");
    write_file(dir / "input1.txt", params);
    write_file(dir / "massbal", r.result);
    const Outcome o = run_carte({"--out", dir / "maps", dir / "massbal"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "carte: " + dir / "massbal" +
                         ": holds only its header: the last run of file8b wrote no cell (it "
                         "stopped before writing one, or found none with data in two years); its "
                         "message on standard error says which\n");
    EXPECT_FALSE(fs::exists(dir / "maps"));
  }
}

// Parameters of another run are found out: another step whose grid does not hold the cells is
// refused, not mapped at the wrong size; half the step puts every cell on a centre of the finer
// grid, and the maps are made with a warning that the parameters may be another run's.
TEST(Run, ParametersOfAnotherRunAreRefusedOrWarnedOf) {
  struct Row {
    const char* steps;  // line 3 of the parameters
    int status;
    std::string err;  // with DIR for the folder
  } rows[] = {
      {"20.0 60.0 40.0", 2,
       "carte: DIR/massbal:2: the cell at (110.00, 200.00) is not the centre of a cell of the "
       "grid of DIR/input1.txt (pas 20, 6 cells): the result file and the parameters are not of "
       "one run\n"},
      {"5.0 30.0 20.0", 0,
       "carte: warning: DIR/massbal: all 3 cells lie on a lattice of 2 steps of the grid of "
       "DIR/input1.txt (pas 5, so 10 apart): the parameters may be another run's\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.steps);
    TempDir dir;
    std::string params = kParams;
    params.replace(params.find("10.0 30.0 20.0"), 14, r.steps);
    write_file(dir / "input1.txt", params);
    write_file(dir / "massbal", crlf(kResult));
    const Outcome o = run_carte({"--out", dir / "maps", dir / "massbal"});
    EXPECT_EQ(o.status, r.status);
    std::string err = r.err;
    for (std::size_t at; (at = err.find("DIR")) != std::string::npos;) {
      err.replace(at, 3, dir.path().string());
    }
    EXPECT_EQ(o.err, err);
    EXPECT_EQ(fs::exists(dir / "maps"), r.status == 0);
    if (r.status == 0) {
      EXPECT_TRUE(fs::exists(dir / "maps/1963.asc"));
    }
  }
}

// The program as a process: exit statuses, the streams, and stdout flushed before exit.
TEST(Program, ExitStatusAndStreams) {
  Fixture fx;
  auto exec = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {CARTE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    testutil::Launch how;
    how.dir = fx.dir.path();
    return testutil::run(argv, how);
  };
  const Outcome help = exec({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Maps a result file", 0), 0u);
  // CLI11 checks what is required before what is not expected.
  const Outcome nope = exec({"--nope"});
  EXPECT_EQ(nope.status, 2);
  EXPECT_EQ(nope.err, "carte: RESULT_FILE is required (see carte --help)\n");
  // By default into carte/ of the current folder, reading input1.txt beside the result file.
  const Outcome o = exec({"massbal"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("carte: wrote 3 grids to carte/ (YEAR.asc)\n", 0), 0u);
  EXPECT_EQ(count_of(o.out, "\n"), 11);
  EXPECT_EQ(list_dir(fx.dir / "carte").size(), 12u);
}

// The order in which carte writes its files into the folder: the grids, projections and maps
// year by year, the table, the overview, the stacks, the NetCDF file and the GeoPackage.
std::vector<std::string> written_order(const std::vector<std::string>& years) {
  std::vector<std::string> names;
  for (const std::string& y : years) {
    for (const char* kind : {".asc", ".prj", ".svg"}) names.push_back(y + kind);
  }
  for (const char* name : {"cells.csv", "overview.svg", "massbal.tif", "massbal_years.tif",
                           "massbal.nc", "massbal.gpkg"}) {
    names.push_back(name);
  }
  return names;
}

// carte run on a small file system of its own: a tmpfs of `kib` KiB mounted in a mount
// namespace of the child's, so that nothing else sees it and it goes with the child.  What was
// left on it is listed in left.txt.  Needs the right to mount (CI runs as root): without it
// the child ends with status 99 and the test fails.
Outcome carte_on_small_disk(const UtmFixture& fx, long kib) {
  const std::string script =
      "mount -t tmpfs -o size=" + std::to_string(kib) +
      "k tmpfs disk || exit 99\n"
      "\"$1\" --crs EPSG:25832 --units 'm w.e.' --points points.dat -o disk/maps massbal\n"
      "s=$?\n"
      "ls -A disk > left.txt\n"
      "exit $s\n";
  fs::create_directories(fx.dir / "disk");
  testutil::Launch how;
  how.dir = fx.dir.path();
  return testutil::run({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                        script, "sh", CARTE_EXE},
                       how);
}

// A disk that fills up while carte writes ends it with one line that names the file and the
// system's cause, and status 2, never a signal; nothing is left on the disk.  The sizes put the
// end of the space in the NetCDF file, then in the GeoPackage, then in the first files.
TEST(Program, AFullDiskEndsWithOneLineNamingTheFile) {
  UtmFixture fx;
  write_file(fx.dir / "points.dat",
             "1963 400110 6800200 900 3.12\n1965 400101 6800211 1000 -0.25\n");
  // How much the files take on a file system of 4 KiB pages, written as carte writes them.
  testutil::Launch how;
  how.dir = fx.dir.path();
  const Outcome whole = testutil::run({CARTE_EXE, "--crs", "EPSG:25832", "--units", "m w.e.",
                                       "--points", "points.dat", "-o", "whole", "massbal"},
                                      how);
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::map<std::string, long> pages_before;  // KiB taken by the files written before it
  long kib = 0;
  for (const std::string& name : written_order({"1963", "1964", "1965"})) {
    pages_before[name] = kib;
    kib += static_cast<long>((fs::file_size(fx.dir.path() / "whole" / name) + 4095) / 4096) * 4;
  }
  ASSERT_EQ(list_dir(fx.dir / "whole").size(), pages_before.size());
  const struct {
    long kib;
    const char* file;
  } rows[] = {
      {pages_before["massbal.nc"] + 4, "massbal.nc"},
      {pages_before["massbal.gpkg"] + 4, "massbal.gpkg"},
      {4, nullptr},
      {pages_before["cells.csv"], "cells.csv"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.kib) + " KiB");
    const Outcome o = carte_on_small_disk(fx, row.kib);
    ASSERT_NE(o.status, 99) << "cannot mount a tmpfs: " << o.err;
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(count_of(o.err, "\n"), 1) << o.err;
    const std::string tail = ": No space left on device\n";
    EXPECT_EQ(o.err.rfind("carte: disk/maps/", 0), 0u) << o.err;
    EXPECT_EQ(o.err.substr(o.err.size() - std::min(o.err.size(), tail.size())), tail) << o.err;
    if (row.file != nullptr) {
      EXPECT_EQ(o.err, std::string("carte: disk/maps/") + row.file + ": cannot write it" + tail);
    }
    EXPECT_EQ(read_file(fx.dir / "left.txt"), "");
  }
}

// ---------------------------------------------------------------------------------------
// End to end: the run grids a small points file, carte maps its result.

TEST(EndToEnd, GridsMatchTheRunsResultFile) {
  const std::string file8b = CARTE_FILE8B;
  ASSERT_FALSE(file8b.empty()) << "the build has no file8b target";
  TempDir dir;
  // 3 by 2 cells of 100 m from (1000, 2000); years 2001 to 2003.
  write_file(dir / "input1.txt",
             "1.0 0.0 0.0 2.0      factor 1/2\n"
             "1000.0 2000.0\n"
             "100.0 300.0 200.0\n"
             "'points.dat'\n"
             "2001\n"
             "3\n");
  write_file(dir / "points.dat",
             // cell (1, 0): 2001 mean of 2 and 4, 2002 -1.5
             "2001 1110 1990 500 2.0\n"
             "2001 1090 2010 520 4.0\n"
             "2002 1100 2000 510 -1.5\n"
             // cell (0, 1): 2001 and 2003
             "2001 1000 2100 800 1.0\n"
             "2003 1020 2080 800 0.5\n"
             // cell (2, 1): one year only, not accepted
             "2002 1200 2100 700 9.0\n");
  testutil::Launch in_dir;
  in_dir.dir = dir.path();
  const Outcome run = testutil::run({file8b}, in_dir);
  ASSERT_EQ(run.status, 0) << run.err;
  // The run's file itself, against the sums above.
  EXPECT_EQ(read_file(dir / "massbal"),
            crlf({"  2001   2002   2003", "   1100.00     2000.00      510.00",
                  "  3.00  -1.50   0.00", "  1      1      0", "   1000.00     2100.00      800.00",
                  "  1.00   0.00   0.50", "  1      0      1"}));
  for (const char* name : {"massbal", "massbaln"}) {
    const std::string out = dir / (std::string("maps_") + name);
    const Outcome o = run_carte({"--out", out, dir / name});
    ASSERT_EQ(o.status, 0) << o.err;
    const double f = std::string(name) == "massbaln" ? 2.0 : 1.0;
    auto v = [&](double x) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", x * f);
      return std::string(buf);
    };
    const std::vector<std::vector<std::string>> expect[] = {
        {{v(1.0), "-9999", "-9999"}, {"-9999", v(3.0), "-9999"}},
        {{"-9999", "-9999", "-9999"}, {"-9999", v(-1.5), "-9999"}},
        {{v(0.5), "-9999", "-9999"}, {"-9999", "-9999", "-9999"}},
    };
    const char* years[] = {"2001", "2002", "2003"};
    for (int k = 0; k < 3; ++k) {
      const Asc asc = parse_asc(read_file(out + "/" + years[k] + ".asc"));
      EXPECT_EQ(asc.header.at("xllcorner"), "950");
      EXPECT_EQ(asc.header.at("yllcorner"), "1950");
      EXPECT_EQ(asc.rows, expect[k]) << name << " " << years[k];
    }
  }
}

// A CRS, a range or a points file that does not read stops carte with one line naming it,
// before anything is written.
TEST(Gis, BadCrsRangeOrPointsWriteNothing) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* side_file;
    const char* message;  // after "carte: ", with "@" for the fixture's folder
  } rows[] = {
      {"unknown code",
       {"--crs", "EPSG:99999999"},
       nullptr,
       "--crs: not a CRS GDAL knows: \"EPSG:99999999\""},
      {"side file",
       {},
       "\n# none\nnot a crs\n",
       "@/crs.txt:3: \"not a crs\" is not a CRS: give an authority code such as EPSG:25832 "
       "or a WKT"},
      {"side file of an unknown code",
       {},
       "EPSG:99999999\n",
       "@/crs.txt:1: not a CRS GDAL knows: \"EPSG:99999999\""},
      {"empty side file",
       {},
       "# nothing\n",
       "@/crs.txt: names no CRS (every line is blank or a "
       "comment)"},
      {"side file naming a file",
       {},
       "utm.wkt\n",
       "@/crs.txt:1: \"utm.wkt\" is not a CRS: give an authority code such as EPSG:25832 or a "
       "WKT"},
      {"side file naming a file outside the run",
       {},
       "/etc/passwd\n",
       "@/crs.txt:1: \"/etc/passwd\" is not a CRS: give an authority code such as EPSG:25832 "
       "or a WKT"},
      {"side file naming an address",
       {},
       "http://127.0.0.1:9/crs.wkt\n",
       "@/crs.txt:1: \"http://127.0.0.1:9/crs.wkt\" is not a CRS: give an authority code such "
       "as EPSG:25832 or a WKT"},
      {"option naming an address",
       {"--crs", "http://127.0.0.1:9/crs.wkt"},
       nullptr,
       "--crs: \"http://127.0.0.1:9/crs.wkt\" is not a CRS: give an authority code such as "
       "EPSG:25832 or a WKT or a PROJ string (+proj=...)"},
      {"range", {"--range", "2,1"}, nullptr, "--range \"2,1\": LO must be below HI"},
      {"missing points",
       {"--points", "@/none.dat"},
       nullptr,
       "unit 11 (@/none.dat): cannot open: no such file"},
      {"bad points",
       {"--points", "@/points.dat"},
       nullptr,
       "unit 11 (@/points.dat), line 2: cannot read an integer from \"1964.5\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fx;
    const std::string dir = fx.dir.path().string();
    auto at = [&](std::string s) {
      for (auto i = s.find('@'); i != std::string::npos; i = s.find('@', i + dir.size())) {
        s.replace(i, 1, dir);
      }
      return s;
    };
    if (row.side_file != nullptr) write_file(fx.dir / "crs.txt", row.side_file);
    write_file(fx.dir / "points.dat", "1963 110 200 900 1.5\n1964.5 110 200 900 1.5\n");
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(at(a));
    args.insert(args.end(), {"--out", fx.dir / "maps", fx.result});
    const Outcome o = run_carte(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    const std::string message = at(row.message);
    EXPECT_EQ(o.err.substr(0, 7 + message.size()), "carte: " + message) << o.err;
    EXPECT_EQ(count_of(o.err, "\n"), 1) << o.err;
    EXPECT_FALSE(fs::exists(fx.dir / "maps"));
  }
}

// The GIS files go through the temporary folder like the others: one in the way stops the
// run before anything moves.
TEST(Gis, AFolderInTheWayOfAStackLeavesNothingNew) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  fs::create_directories(out + "/massbal.nc");
  const Outcome o = run_carte({"--out", out, fx.result});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "carte: " + out +
                       ": cannot replace it: it holds massbal.nc, which is not a file; name a new "
                       "folder or one carte wrote\n");
  EXPECT_EQ(list_dir(out), std::set<std::string>{"massbal.nc"});
}

}  // namespace
}  // namespace carte
