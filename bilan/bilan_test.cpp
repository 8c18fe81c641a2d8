#include "bilan/bilan.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run/test_fixture.hpp"
#include "testutil/testutil.hpp"

namespace bilan {
namespace {

namespace fs = std::filesystem;

// Two bands: 1000-1200 m of area 3 and 1200-1400 m of area 1.
Hypsometry two_bands() {
  Hypsometry h;
  h.bands = {{1000, 1200, 3}, {1200, 1400, 1}};
  return h;
}

std::vector<CellMean> points(std::initializer_list<std::pair<double, double>> zb) {
  std::vector<CellMean> out;
  for (auto [z, b] : zb) out.push_back({z, b});
  return out;
}

// Profiles worked out by hand over the two bands (centres 1100 and 1300).
TEST(Method, ProfileBalanceElaAndAarByHand) {
  struct Row {
    const char* name;
    std::vector<CellMean> points;
    double intercept, gradient, balance, aar;
    Ela::Kind ela;
    double ela_z;
  } rows[] = {
      // b = -12 + 0.01 z: -1 at 1100, +1 at 1300; zero at 1200, the bands' shared edge.
      {"a linear profile", points({{1000, -2}, {1100, -1}, {1200, 0}, {1300, 1}}), -12, 0.01,
       (3 * -1.0 + 1 * 1.0) / 4, 1.0 / 4, Ela::Kind::kOnGlacier, 1200},
      // b = -9 + 0.01 z: positive over the whole glacier; the zero at 900 m lies below it.
      {"every cell above the ELA", points({{1000, 1}, {1100, 2}, {1200, 3}}), -9, 0.01,
       (3 * 2.0 + 1 * 4.0) / 4, 1, Ela::Kind::kBelowGlacier, 900},
      // b = 11 - 0.01 z: no ELA for a negative gradient; b > 0 on the lower half of band 1.
      {"a negative gradient", points({{1000, 1}, {1100, 0}, {1200, -1}}), 11, -0.01,
       (3 * 0.0 + 1 * -2.0) / 4, 1.5 / 4, Ela::Kind::kNone, 0},
      // b = -25 + 0.01 z: negative everywhere; the zero at 2500 m lies above the glacier.
      {"every cell below the ELA", points({{1000, -15}, {1300, -12}, {1400, -11}}), -25, 0.01,
       (3 * -14.0 + 1 * -12.0) / 4, 0, Ela::Kind::kAboveGlacier, 2500},
  };
  const Hypsometry h = two_bands();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Profile p = fit_linear(r.points, FitRules{});
    ASSERT_TRUE(p.fitted) << p.why_not;
    EXPECT_NEAR(p.intercept, r.intercept, 1e-9);
    EXPECT_NEAR(p.gradient, r.gradient, 1e-12);
    EXPECT_NEAR(glacier_balance(p, h), r.balance, 1e-9);
    EXPECT_NEAR(accumulation_area_ratio(p, h), r.aar, 1e-9);
    const Ela e = equilibrium_line(p, h);
    EXPECT_EQ(e.kind, r.ela);
    if (r.ela != Ela::Kind::kNone) {
      EXPECT_NEAR(e.z, r.ela_z, 1e-6);
    }
  }
}

TEST(Method, YearsWithoutAProfileSayWhy) {
  struct Row {
    std::vector<CellMean> points;
    FitRules rules;
    const char* why;
  } rows[] = {
      {points({{1000, 1}, {1500, 2}}), {}, "2 cells with data, fewer than 3"},
      {points({{1000, 1}, {1050, 2}, {1090, 0}}), {}, "the cells span 90 m, less than 100 m"},
      {{}, {}, "no cell with data"},
      {points({{1000, 1}, {1000, 2}}), {2, 0}, "the cells stand at one height"},
      {points({{1000, 1}, {1050, 2}, {1090, 0}}), {3, 50}, nullptr},
  };
  for (const Row& r : rows) {
    const Profile p = fit_linear(r.points, r.rules);
    EXPECT_EQ(p.fitted, r.why == nullptr);
    if (r.why != nullptr) {
      EXPECT_EQ(p.why_not, r.why);
    }
  }
}

// A band of no height (the footprint of a cell) counts whole by its height.
TEST(Method, FootprintBandsCountByTheirHeight) {
  Hypsometry h;
  h.bands = {{1000, 1000, 4}, {1250, 1250, 4}, {1500, 1500, 2}};
  Profile p;
  p.fitted = true;
  p.intercept = -12;
  p.gradient = 0.01;
  EXPECT_NEAR(glacier_balance(p, h), (4 * -2.0 + 4 * 0.5 + 2 * 3.0) / 10, 1e-12);
  EXPECT_NEAR(accumulation_area_ratio(p, h), 0.6, 1e-12);
}

// ---------------------------------------------------------------------------------------
// Hypsometry files

TEST(Hypsometry, ReadsTheRgiRowsOfTheExamples) {
  const std::string path = std::string(BILAN_EXAMPLES) + "/rgi/hypsometry.csv";
  struct Row {
    const char* id;
    double area, low, high;
  } rows[] = {{"RGI60-08.01126", 41.872, 350, 1950}, {"RGI60-08.02666", 3.972, 900, 1400}};
  for (const Row& r : rows) {
    Hypsometry h;
    std::string error;
    ASSERT_TRUE(read_rgi(path, r.id, &h, &error)) << error;
    EXPECT_NEAR(h.total_area(), r.area, 1e-9) << r.id;
    EXPECT_EQ(h.z_low(), r.low);
    EXPECT_EQ(h.z_high(), r.high);
    EXPECT_EQ(h.area_unit, "km2");
  }
}

TEST(Hypsometry, BadInputIsNamedWithFileLineAndProblem) {
  testutil::TempFolder dir;
  const std::string head = "RGIId   ,GLIMSId ,  Area,  25,  75, 125\n";
  struct Row {
    const char* name;
    std::string text;
    const char* glacier;  // nullptr: a plain table of bands
    std::string message;  // after the file's path
  } rows[] = {
      {"an unknown RGIId", head + "RGI60-08.00001,G1, 1.0, 500, 500, 0\n", "RGI60-08.99999",
       ": no glacier RGI60-08.99999 in it"},
      {"shares that do not add up", head + "RGI60-08.00001,G1, 1.0, 500, 400, 0\n",
       "RGI60-08.00001", ":2: the bands of RGI60-08.00001 add up to 900 per mille, not 1000"},
      {"no band with area", head + "RGI60-08.00001,G1, 1.0,  -9,  -9,  -9\n", "RGI60-08.00001",
       ":2: RGI60-08.00001 has no band with area"},
      {"a share that is no number", head + "RGI60-08.00001,G1, 1.0, 500, x, 500\n",
       "RGI60-08.00001", ":2: cannot read the share of band 75 from \"x\""},
      {"overlapping bands", "z_min,z_max,area\n1000,1100,2\n1050,1150,1\n", nullptr,
       ":3: the band 1050-1150 overlaps the band 1000-1100 of line 2"},
      {"a band upside down", "1100,1000,2\n", nullptr,
       ":1: the band's z_min 1100 is not below its z_max 1000"},
      {"a number that is not one", "1000,1100,two\n", nullptr, ":1: cannot read area from \"two\""},
      {"no band with area, plain", "1000,1100,0\n", nullptr, ": no band with area"},
      {"two fields", "1000,1100\n", nullptr, ":1: expected z_min,z_max,area, found \"1000,1100\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = (dir.path() / "h.csv").string();
    testutil::write_file(path, r.text);
    Hypsometry h;
    std::string error;
    const bool ok =
        r.glacier ? read_rgi(path, r.glacier, &h, &error) : read_bands(path, &h, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, path + r.message);
  }
}

// ---------------------------------------------------------------------------------------
// The whole chain on the shipped examples, checked against a computation of its own

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome shell(const std::string& command, const fs::path& dir) {
  const std::string line = "cd '" + dir.string() + "' && " + command + " >stdout.txt 2>stderr.txt";
  const int raw = std::system(line.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = testutil::read_file(dir / "stdout.txt");
  o.err = testutil::read_file(dir / "stderr.txt");
  return o;
}

// A result file read by its fixed columns, without the program's reader: per year, the
// (z, value) of every cell with code 1 and a value that is a number.
std::map<int, std::vector<std::pair<double, double>>> cells_by_year(const std::string& massbal) {
  std::vector<std::string> lines;
  std::istringstream in(massbal);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  std::vector<int> years;
  for (std::size_t at = 0; at + 6 <= lines[0].size(); at += 7) {
    years.push_back(std::stoi(lines[0].substr(at, 6)));
  }
  std::map<int, std::vector<std::pair<double, double>>> out;
  for (std::size_t i = 1; i + 2 < lines.size(); i += 3) {
    const std::string z = lines[i].substr(24, 10);
    if (z.find("NaN") != std::string::npos) continue;
    for (std::size_t k = 0; k < years.size(); ++k) {
      if (lines[i + 2][2 + 7 * k] != '1') continue;
      const std::string v = lines[i + 1].substr(7 * k, 6);
      if (v.find_first_of("*N") != std::string::npos) continue;
      out[years[k]].push_back({std::stod(z), std::stod(v)});
    }
  }
  return out;
}

// The RGI row as bands (centre, area), read here with plain string handling.
std::vector<std::pair<double, double>> rgi_bands(const std::string& path, const std::string& id) {
  std::istringstream in(testutil::read_file(path));
  std::string head, line;
  std::getline(in, head);
  std::vector<std::string> names, fields;
  for (std::istringstream h(head); std::getline(h, line, ',');) names.push_back(line);
  while (std::getline(in, line)) {
    if (line.rfind(id, 0) != 0) continue;
    for (std::istringstream f(line); std::getline(f, head, ',');) fields.push_back(head);
  }
  std::vector<std::pair<double, double>> bands;
  const double area = std::stod(fields[2]);
  for (std::size_t c = 3; c < fields.size(); ++c) {
    const double share = std::stod(fields[c]);
    if (share > 0) bands.push_back({std::stod(names[c]), area * share / 1000});
  }
  return bands;
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        row.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

TEST(Chain, File8bThenBilanOnTheExamples) {
  struct Row {
    const char* example;
    const char* glacier;
  } rows[] = {{"nigardsbreen", "RGI60-08.01126"}, {"alfotbreen", "RGI60-08.02666"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.example);
    testutil::TempFolder dir;
    fs::copy(fs::path(BILAN_EXAMPLES) / r.example, dir.path(), fs::copy_options::recursive);
    ASSERT_EQ(shell(std::string("'") + BILAN_FILE8B + "'", dir.path()).status, 0);
    const std::string rgi = std::string(BILAN_EXAMPLES) + "/rgi/hypsometry.csv";
    const Outcome o = shell("'" + std::string(BILAN_EXE) + "' --hypsometry '" + rgi +
                                "' --glacier " + r.glacier + " --units 'm w.e.' --out out massbal",
                            dir.path());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("years with a profile: "), std::string::npos) << o.out;

    const auto cells = cells_by_year(testutil::read_file(dir.path() / "massbal"));
    const auto bands = rgi_bands(rgi, r.glacier);
    const auto table = csv_rows(testutil::read_file(dir.path() / "out/series.csv"));
    ASSERT_EQ(table[0].size(), 12u);
    EXPECT_EQ(table[0][0], "year");
    EXPECT_EQ(table[0][11], "note");
    int fitted = 0;
    for (std::size_t i = 1; i < table.size(); ++i) {
      const std::vector<std::string>& row = table[i];
      const int year = std::stoi(row[0]);
      const auto found = cells.find(year);
      const std::vector<std::pair<double, double>> none;
      const auto& zb = found == cells.end() ? none : found->second;
      EXPECT_EQ(std::stoi(row[1]), static_cast<int>(zb.size())) << year;
      double zl = 1e9, zh = -1e9, zm = 0, bm = 0;
      for (auto [z, b] : zb) {
        zl = std::min(zl, z);
        zh = std::max(zh, z);
        zm += z / zb.size();
        bm += b / zb.size();
      }
      if (zb.size() < 3 || zh - zl < 100) {
        EXPECT_EQ(row[6], "") << year;
        EXPECT_EQ(row[11].rfind("no profile: ", 0), 0u) << year;
        continue;
      }
      double sxx = 0, sxy = 0;
      for (auto [z, b] : zb) {
        sxx += (z - zm) * (z - zm);
        sxy += (z - zm) * (b - bm);
      }
      const double g = sxy / sxx, a = bm - g * zm;
      double weighted = 0, area = 0;
      for (auto [c, ar] : bands) {
        weighted += ar * (a + g * c);
        area += ar;
      }
      EXPECT_NEAR(std::stod(row[4]), g * 100, 6e-5) << year;
      EXPECT_NEAR(std::stod(row[6]), weighted / area, 6e-4) << year;
      EXPECT_NEAR(std::stod(row[7]), bm, 6e-4) << year;
      ++fitted;
    }
    EXPECT_GT(fitted, 30);
    for (const char* svg : {"balance.svg", "profiles.svg", "ela_aar.svg"}) {
      EXPECT_EQ(
          std::system(("xmllint --noout '" + (dir.path() / "out" / svg).string() + "'").c_str()), 0)
          << svg;
    }
  }
}

TEST(Program, HelpAndFailures) {
  testutil::TempFolder dir;
  Outcome o = shell("'" + std::string(BILAN_EXE) + "' --help", dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("Example (Nigardsbreen"), std::string::npos) << o.out;
  fs::copy(fs::path(BILAN_EXAMPLES) / "alfotbreen", dir.path(), fs::copy_options::recursive);
  ASSERT_EQ(shell(std::string("'") + BILAN_FILE8B + "'", dir.path()).status, 0);
  const std::string rgi = std::string(BILAN_EXAMPLES) + "/rgi/hypsometry.csv";
  o = shell("'" + std::string(BILAN_EXE) + "' --hypsometry '" + rgi +
                "' --glacier RGI60-08.99999 --out out massbal",
            dir.path());
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "bilan: " + rgi + ": no glacier RGI60-08.99999 in it\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
  // Without a hypsometry the footprint stands in, and the output says so.
  o = shell("'" + std::string(BILAN_EXE) + "' --out out massbal", dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("the footprint of the written cells, a weaker estimate"), std::string::npos);
  EXPECT_NE(testutil::read_file(dir.path() / "out/profiles.svg")
                .find("the cells' footprint (a weaker estimate)"),
            std::string::npos);
}

// A result file that holds only its header, and one read with parameters of half its step,
// in a folder of their own.
TEST(Program, ResultsWithoutCellsAndParametersOfAnotherStep) {
  struct Row {
    const char* name;
    const char* steps;   // line 3 of the parameters
    std::string result;  // the result file
    int status;
    std::string err;  // after the folder
  } rows[] = {
      {"only the header", "10.0 30.0 20.0", "  1963   1964   1965\r\n", 2,
       "/massbal: holds only its header: the last run of file8b wrote no cell (it stopped before "
       "writing one, or found none with data in two years); its message on standard error says "
       "which\n"},
      {"half the step", "5.0 30.0 20.0", run::fixture::crlf(run::fixture::kResult), 0,
       "/massbal: all 3 cells lie on a lattice of 2 steps of the grid of DIR/input1.txt (pas 5, "
       "so 10 apart): the parameters may be another run's\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testutil::TempFolder dir;
    std::string params = run::fixture::kParams;
    params.replace(params.find("10.0 30.0 20.0"), 14, r.steps);
    testutil::write_file(dir.path() / "input1.txt", params);
    testutil::write_file(dir.path() / "massbal", r.result);
    const Outcome o =
        shell("'" + std::string(BILAN_EXE) + "' --out out '" + dir / "massbal" + "'", dir.path());
    EXPECT_EQ(o.status, r.status);
    std::string err = r.err;
    if (const std::size_t at = err.find("DIR"); at != std::string::npos) {
      err.replace(at, 3, dir.path().string());
    }
    EXPECT_EQ(o.err, (r.status == 0 ? "bilan: warning: " : "bilan: ") + dir.path().string() + err);
    EXPECT_EQ(fs::exists(dir.path() / "out"), r.status == 0);
  }
}

}  // namespace
}  // namespace bilan
