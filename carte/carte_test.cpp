#include "carte/carte.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace carte {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Helpers

// A folder of its own for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    for (;;) {
      path_ = fs::temp_directory_path() / ("carte_test_" + std::to_string(seed()));
      if (fs::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// The lines of a fixture written as the run writes them, with CR LF.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  ASSERT_TRUE(f.good()) << path;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::set<std::string> list_dir(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

struct Outcome {
  int status;
  std::string out, err;
};

Outcome run_carte(std::vector<std::string> args) {
  args.insert(args.begin(), "carte");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  const int status = run(static_cast<int>(args.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// An ESRI ASCII grid taken apart: the header keys and the value rows, top row first.
struct Asc {
  std::map<std::string, std::string> header;
  std::vector<std::vector<std::string>> rows;
};

Asc parse_asc(const std::string& text) {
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

bool have_tool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// ---------------------------------------------------------------------------------------
// The small run most tests use: three years 1963 to 1965 on a grid of 3 by 2 cells of 10 m
// from (100, 200).  Three accepted cells, with asterisks, NaN and -Inf among the values, a
// NaN mean z and a -0.00 under code 0.

const char kParams[] =
    "1.0 0.0 0.0 1.0      coef0 coef1 coef2 divis\n"
    "100.0 200.0          xorig yorig\n"
    "10.0 30.0 20.0       pas xetend yetend\n"
    "'points.dat'\n"
    "1963\n"
    "3\n";

const std::vector<std::string> kResult = {
    "  1963   1964   1965",                //
    "    110.00      200.00      905.50",  // line 2: cell (1, 0)
    "  3.12  -1.50   0.00",                //
    "  1      1      0",                   //
    "    100.00      210.00         NaN",  // line 5: cell (0, 1)
    "******    NaN  -0.25",                //
    "  1      1      1",                   //
    "    120.00      210.00     1012.25",  // line 8: cell (2, 1)
    " -0.00   -Inf   1.00",                //
    "  0      1      1",                   //
};

run::Params small_params() {
  run::Params p;
  p.coef0 = 1;
  p.divis = 1;
  p.xorig = 100;
  p.yorig = 200;
  p.pas = 10;
  p.xetend = 30;
  p.yetend = 20;
  p.first_year = 1963;
  p.nannee = 3;
  return p;
}

// The sweep of `params`; it stays valid until the next call.
const run::Sweep& sweep_of(const run::Params& params) {
  static run::Sweep sweep;
  std::string error;
  EXPECT_TRUE(run::lay_out(params, sweep, &error)) << error;
  return sweep;
}

Grid grid_for(const run::Params& params) { return grid_of(params, sweep_of(params)); }

Grid small_grid() { return grid_for(small_params()); }

Result parse_ok(const std::string& text, const run::Params& params) {
  Result r;
  std::string error;
  EXPECT_TRUE(run::read_result("massbal", text, "input1.txt", params, sweep_of(params), &r, &error))
      << error;
  return r;
}

// ---------------------------------------------------------------------------------------
// Grids and the table

TEST(AsciiGrid, WritesTheWholeGridTopRowFirst) {
  const Grid g = small_grid();
  const Result r = parse_ok(crlf(kResult), small_params());
  EXPECT_EQ(ascii_grid(r, g, 0),
            "ncols 3\n"
            "nrows 2\n"
            "xllcorner 95\n"
            "yllcorner 195\n"
            "cellsize 10\n"
            "NODATA_value -9999\n"
            "-9999 -9999 -9999\n"
            "-9999 3.12 -9999\n");
}

TEST(AsciiGrid, HoldsEachYearsValuesCellByCell) {
  const Grid g = small_grid();
  const Result r = parse_ok(crlf(kResult), small_params());
  // Top row (y 210) first.  NODATA for the cell without a line, for code 0, and for the
  // asterisks, NaN and -Inf.
  const std::vector<std::vector<std::string>> expect[] = {
      {{"-9999", "-9999", "-9999"}, {"-9999", "3.12", "-9999"}},
      {{"-9999", "-9999", "-9999"}, {"-9999", "-1.50", "-9999"}},
      {{"-0.25", "-9999", "1.00"}, {"-9999", "-9999", "-9999"}},
  };
  for (int k = 0; k < 3; ++k) {
    const Asc asc = parse_asc(ascii_grid(r, g, k));
    EXPECT_EQ(asc.rows, expect[k]) << "year index " << k;
  }
}

TEST(AsciiGrid, HeaderPlacesTheLowerLeftCorner) {
  run::Params p = small_params();
  p.xorig = 321800;
  p.yorig = 6849900;
  p.pas = 200;
  p.xetend = 2500;
  p.yetend = 2500;
  const Grid g = grid_for(p);
  const Result r = parse_ok(crlf({"  1963   1964   1965", " 322000.00  6850100.00     1005.00",
                                  "  3.12   2.33   0.00", "  1      1      0"}),
                            p);
  const Asc asc = parse_asc(ascii_grid(r, g, 1));
  EXPECT_EQ(asc.header.at("ncols"), "13");
  EXPECT_EQ(asc.header.at("nrows"), "13");
  EXPECT_EQ(asc.header.at("xllcorner"), "321700");
  EXPECT_EQ(asc.header.at("yllcorner"), "6849800");
  EXPECT_EQ(asc.header.at("cellsize"), "200");
  ASSERT_EQ(asc.rows.size(), 13u);
  EXPECT_EQ(asc.rows[11][1], "2.33");  // second row from the bottom, second column
  int values = 0;
  for (const auto& row : asc.rows) {
    EXPECT_EQ(row.size(), 13u);
    values += static_cast<int>(
        std::count_if(row.begin(), row.end(), [](const std::string& v) { return v != "-9999"; }));
  }
  EXPECT_EQ(values, 1);
}

TEST(CellsCsv, OneRowPerCellAndYear) {
  const Result r = parse_ok(crlf(kResult), small_params());
  EXPECT_EQ(cells_csv(r),
            "x,y,z,year,value,code\n"
            "110.00,200.00,905.50,1963,3.12,1\n"
            "110.00,200.00,905.50,1964,-1.50,1\n"
            "110.00,200.00,905.50,1965,,0\n"
            "100.00,210.00,,1963,,1\n"
            "100.00,210.00,,1964,,1\n"
            "100.00,210.00,,1965,-0.25,1\n"
            "120.00,210.00,1012.25,1963,,0\n"
            "120.00,210.00,1012.25,1964,,1\n"
            "120.00,210.00,1012.25,1965,1.00,1\n");
}

// ---------------------------------------------------------------------------------------
// Maps

// The fill of every cell square of an SVG, keyed by its title ("x 110.00, y 200.00: 3.12").
std::map<std::string, std::string> cell_fills(const std::string& svg) {
  std::map<std::string, std::string> fills;
  static const std::regex cell(
      "<rect class=\"cell\"[^>]* fill=\"(#[0-9a-f]{6})\"><title>([^<]*)</title>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), cell), end; it != end; ++it) {
    fills[(*it)[2].str()] = (*it)[1].str();
  }
  return fills;
}

int channel(const std::string& colour, int i) {
  return std::stoi(colour.substr(1 + 2 * static_cast<std::size_t>(i), 2), nullptr, 16);
}

TEST(MapSvg, ColoursOnOneScaleCentredOnZero) {
  const Grid g = small_grid();
  run::Params p = small_params();
  // The same values (2.00, 0.00, -2.00) in two years, and a largest |value| of 4 in another.
  const Result r = parse_ok(
      crlf({"  1963   1964   1965", "    100.00      200.00      900.00", "  2.00   2.00  -4.00",
            "  1      1      1", "    110.00      200.00      900.00", "  0.00   0.00   0.00",
            "  1      1      1", "    120.00      200.00      900.00", " -2.00  -2.00   4.00",
            "  1      1      1"}),
      p);
  const double limit = scale_limit(r);
  EXPECT_EQ(limit, 4.0);
  const auto y1 = cell_fills(map_svg(r, g, 0, limit, {"massbal"}));
  const auto y2 = cell_fills(map_svg(r, g, 1, limit, {"massbal"}));
  const auto y3 = cell_fills(map_svg(r, g, 2, limit, {"massbal"}));
  ASSERT_EQ(y1.size(), 3u);
  // The same value has the same colour in every year.
  EXPECT_EQ(y1.at("x 100.00, y 200.00: 2.00"), y2.at("x 100.00, y 200.00: 2.00"));
  EXPECT_EQ(y1.at("x 120.00, y 200.00: -2.00"), y2.at("x 120.00, y 200.00: -2.00"));
  const std::string gain = y1.at("x 100.00, y 200.00: 2.00");
  const std::string zero = y1.at("x 110.00, y 200.00: 0.00");
  const std::string loss = y1.at("x 120.00, y 200.00: -2.00");
  const std::string big_gain = y3.at("x 120.00, y 200.00: 4.00");
  const std::string big_loss = y3.at("x 100.00, y 200.00: -4.00");
  // Gains blue, losses red, zero nearly white; the ends of the scale darker than the middle.
  EXPECT_GT(channel(gain, 2), channel(gain, 0));
  EXPECT_GT(channel(loss, 0), channel(loss, 2));
  for (int i = 0; i < 3; ++i) EXPECT_GT(channel(zero, i), 230) << zero;
  auto light = [&](const std::string& c) { return channel(c, 0) + channel(c, 1) + channel(c, 2); };
  EXPECT_LT(light(big_gain), light(gain));
  EXPECT_LT(light(big_loss), light(loss));
  // The colour bar is labelled over the shared scale -4..4.
  const std::string svg = map_svg(r, g, 0, limit, {"massbal"});
  EXPECT_NE(svg.find(">-4</text>"), std::string::npos);
  EXPECT_NE(svg.find(">4</text>"), std::string::npos);
  EXPECT_NE(svg.find(">1963</text>"), std::string::npos);
}

TEST(ScaleLimit, IgnoresCellsWithoutValues) {
  // The -0.00 and 0.00 under code 0 and the asterisks do not count; 3.12 is the largest.
  const Result r = parse_ok(crlf(kResult), small_params());
  EXPECT_EQ(scale_limit(r), 3.12);
  run::Params p = small_params();
  p.nannee = 0;
  EXPECT_EQ(scale_limit(parse_ok("\r\n", p)), 1.0);
}

// ---------------------------------------------------------------------------------------
// The program

struct Fixture {
  TempDir dir;
  std::string result;
  Fixture() {
    write_file(dir / "input1.txt", kParams);
    result = dir / "massbal";
    write_file(result, crlf(kResult));
  }
};

TEST(Run, WritesEveryOutputAndSaysSo) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  const Outcome o = run_carte({"--out", out, fx.result});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(list_dir(out),
            (std::set<std::string>{"1963.asc", "1964.asc", "1965.asc", "1963.svg", "1964.svg",
                                   "1965.svg", "cells.csv", "overview.svg"}));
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
  ASSERT_TRUE(have_tool("xmllint")) << "xmllint is missing: scripts/setup.sh installs it";
  Fixture fx;
  // The file name goes into the titles: one that needs escaping.
  const std::string odd = fx.dir / "mass&bal<1>";
  fs::copy_file(fx.result, odd);
  const std::string out = fx.dir / "maps";
  ASSERT_EQ(run_carte({"--out", out, odd}).status, 0);
  // Cells with data: 1963 one, 1964 one, 1965 two; three accepted cells.
  const std::map<std::string, int> data = {
      {"1963.svg", 1}, {"1964.svg", 1}, {"1965.svg", 2}, {"overview.svg", 4}};
  for (const auto& [name, cells] : data) {
    const std::string path = out + "/" + name;
    const std::string check = "xmllint --noout '" + path + "' 2>'" + fx.dir / "xmllint.err" + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << name << ": " << read_file(fx.dir / "xmllint.err");
    const std::string svg = read_file(path);
    EXPECT_EQ(count_of(svg, "<rect class=\"cell\""), cells) << name;
    const int accepted = name == "overview.svg" ? 9 : 3;
    EXPECT_EQ(count_of(svg, "<rect class=\"cell\"") + count_of(svg, "<rect class=\"nodata\""),
              accepted)
        << name;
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

TEST(Run, FailureToPlaceAFileLeavesNothingNew) {
  Fixture fx;
  const std::string out = fx.dir / "maps";
  fs::create_directories(out + "/1964.svg");  // a folder where a map should go
  const Outcome o = run_carte({"--out", out, fx.result});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "carte: " + out + "/1964.svg: cannot replace it: it is a folder\n");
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
  EXPECT_EQ(list_dir(fx.dir / "new").size(), 8u);
  const Outcome deep = run_carte({"--out", fx.dir / "no/such", fx.result});
  EXPECT_EQ(deep.status, 2);
  EXPECT_EQ(deep.err, "carte: " + fx.dir / "no/such" + ": cannot create it: the folder " +
                          fx.dir / "no" + " does not exist\n");
}

TEST(Run, UsageErrorsExitTwoWithTheUsageLine) {
  const std::string usage = "usage: carte [--params FILE] [--out DIR] RESULT_FILE\n";
  struct Row {
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      {{}, "no result file named"},
      {{"--frob", "massbal"}, "unknown option --frob"},
      {{"massbal", "--out"}, "--out needs a value"},
      {{"--params=", "massbal"}, "--params needs a value that is not empty"},
      {{"massbal", "massbaln"}, "one result file only, found massbal and massbaln"},
  };
  for (const Row& r : rows) {
    const Outcome o = run_carte(r.args);
    EXPECT_EQ(o.status, 2) << r.message;
    EXPECT_EQ(o.err, std::string("carte: ") + r.message + "\n" + usage);
    EXPECT_EQ(o.out, "");
  }
  const Outcome help = run_carte({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind(usage, 0), 0u);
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
                         ": holds no cell: the run wrote none (its notes on standard error say "
                         "why), so there is nothing to map\n");
    EXPECT_FALSE(fs::exists(dir / "maps"));
  }
}

// Parameters of another run (here another step) are found out, not mapped at the wrong size.
TEST(Run, ParametersOfAnotherRunAreRefused) {
  TempDir dir;
  std::string params = kParams;
  params.replace(params.find("10.0 30.0 20.0"), 14, "20.0 60.0 40.0");
  write_file(dir / "input1.txt", params);
  write_file(dir / "massbal", crlf(kResult));
  const Outcome o = run_carte({"--out", dir / "maps", dir / "massbal"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "carte: " + dir / "massbal" +
                       ":2: the cell at (110.00, 200.00) is not the centre of a cell of the grid "
                       "of " +
                       dir / "input1.txt" +
                       " (pas 20, 6 cells): the result file and the parameters are not of one "
                       "run\n");
  EXPECT_FALSE(fs::exists(dir / "maps"));
}

// The program as a process: exit statuses, the streams, and stdout flushed before exit.
TEST(Program, ExitStatusAndStreams) {
  Fixture fx;
  const std::string out = fx.dir / "out.txt", err = fx.dir / "err.txt";
  // Runs carte in the fixture's folder.
  auto exec = [&](const std::string& args) {
    const std::string cmd = "cd '" + fx.dir.path().string() + "' && '" + CARTE_EXE + "' " + args +
                            " >'" + out + "' 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(exec("--help"), 0);
  EXPECT_EQ(read_file(out).rfind("usage: carte", 0), 0u);
  EXPECT_EQ(exec("--nope"), 2);
  EXPECT_EQ(read_file(err),
            "carte: unknown option --nope\n"
            "usage: carte [--params FILE] [--out DIR] RESULT_FILE\n");
  // By default into carte/ of the current folder, reading input1.txt beside the result file.
  EXPECT_EQ(exec("massbal"), 0) << read_file(err);
  EXPECT_EQ(read_file(out).rfind("carte: wrote 3 grids to carte/ (YEAR.asc)\n", 0), 0u);
  EXPECT_EQ(count_of(read_file(out), "\n"), 6);
  EXPECT_EQ(list_dir(fx.dir / "carte").size(), 8u);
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
  const std::string cmd = "cd '" + dir.path().string() + "' && '" + file8b + "' 2>err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "err.txt");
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

}  // namespace
}  // namespace carte
