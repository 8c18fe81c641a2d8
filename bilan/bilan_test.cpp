#include "bilan/bilan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/run_fixture.hpp"
#include "testutil/svg.hpp"
#include "testutil/testutil.hpp"

namespace bilan {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// The whole chain on the shipped examples, checked against a computation of its own

using testutil::Outcome;

// bilan with `args`, run in `dir`.
Outcome run_bilan(const std::string& args, const fs::path& dir) {
  return testutil::shell(dir, "'" + std::string(BILAN_EXE) + "' " + args);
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

// The shipped examples run through file8b, then bilan with the straight line at every height:
// every year is checked against a computation of its own from the result file and the RGI row,
// the years with a profile by the fit of their cells, the others by the mean gradient of those
// through their cells.  Then with the default rules the years whose cells reach the top of the
// hypsometry keep their balance, and the others lose some above the ELA.
TEST(Chain, File8bThenBilanOnTheExamples) {
  struct Row {
    const char* example;
    const char* glacier;
    int lent, empty;  // years from the mean gradient, and without data
    bool reach_top;   // some years' cells reach the top of the hypsometry
  } rows[] = {{"nigardsbreen", "RGI60-08.01126", 0, 0, true},
              {"alfotbreen", "RGI60-08.02666", 2, 2, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.example);
    testutil::TempFolder dir;
    fs::copy(fs::path(BILAN_EXAMPLES) / r.example, dir.path(), fs::copy_options::recursive);
    ASSERT_EQ(testutil::shell(dir.path(), std::string("'") + BILAN_FILE8B + "'").status, 0);
    const std::string rgi = std::string(BILAN_EXAMPLES) + "/rgi/hypsometry.csv";
    const std::string command = "'" + std::string(BILAN_EXE) + "' --hypsometry '" + rgi +
                                "' --glacier " + r.glacier + " --units 'm w.e.' ";
    const Outcome o =
        testutil::shell(dir.path(), command + "--above line --below line --out out massbal");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("years with a profile: "), std::string::npos) << o.out;

    const auto cells = cells_by_year(testutil::read_file(dir.path() / "massbal"));
    const auto bands = rgi_bands(rgi, r.glacier);
    double area = 0, z_h = 0;  // the hypsometry's area and mean height
    for (auto [c, ar] : bands) {
      area += ar;
      z_h += ar * c;
    }
    z_h /= area;
    const auto table = csv_rows(testutil::read_file(dir.path() / "out/series.csv"));
    ASSERT_EQ(table[0].size(), 15u);
    EXPECT_EQ(table[0][0], "year");
    EXPECT_EQ(table[0][14], "note");
    struct Fitted {
      double gradient, balance;
    };
    std::map<int, Fitted> fitted;
    for (std::size_t i = 1; i < table.size(); ++i) {
      const std::vector<std::string>& row = table[i];
      const int year = std::stoi(row[0]);
      const auto found = cells.find(year);
      const std::vector<std::pair<double, double>> none;
      const auto& zb = found == cells.end() ? none : found->second;
      EXPECT_EQ(std::stoi(row[2]), static_cast<int>(zb.size())) << year;
      double zl = 1e9, zh = -1e9, zm = 0, bm = 0;
      for (auto [z, b] : zb) {
        zl = std::min(zl, z);
        zh = std::max(zh, z);
        zm += z / zb.size();
        bm += b / zb.size();
      }
      if (zb.size() < 3 || zh - zl < 100) continue;
      double sxx = 0, sxy = 0;
      for (auto [z, b] : zb) {
        sxx += (z - zm) * (z - zm);
        sxy += (z - zm) * (b - bm);
      }
      const double g = sxy / sxx, a = bm - g * zm;
      double weighted = 0, ssr = 0, beyond = 0;
      for (auto [c, ar] : bands) {
        weighted += ar * (a + g * c);
        beyond += ar *
                  (std::clamp(zl, c - 25, c + 25) - (c - 25) + (c + 25) -
                   std::clamp(zh, c - 25, c + 25)) /
                  50;
      }
      for (auto [z, b] : zb) ssr += (b - a - g * z) * (b - a - g * z);
      const double n = static_cast<double>(zb.size());
      const double se = std::sqrt(ssr / (n - 2) * (1 / n + (z_h - zm) * (z_h - zm) / sxx));
      EXPECT_EQ(row[1], "profile") << year;
      EXPECT_NEAR(std::stod(row[5]), g * 100, 6e-5) << year;
      EXPECT_NEAR(std::stod(row[7]), weighted / area, 6e-4) << year;
      EXPECT_NEAR(std::stod(row[8]), se, 6e-4) << year;
      EXPECT_NEAR(std::stod(row[9]), beyond / area, 6e-4) << year;
      EXPECT_NEAR(std::stod(row[10]), bm, 6e-4) << year;
      fitted[year] = {g, weighted / area};
    }
    EXPECT_GT(fitted.size(), 30u);
    double mean_g = 0;
    for (const auto& [year, f] : fitted) mean_g += f.gradient / fitted.size();
    int lent = 0, empty = 0;
    for (std::size_t i = 1; i < table.size(); ++i) {
      const std::vector<std::string>& row = table[i];
      const int year = std::stoi(row[0]);
      if (fitted.count(year)) continue;
      const auto found = cells.find(year);
      if (found == cells.end()) {
        ++empty;
        EXPECT_EQ(row[1], "") << year;
        EXPECT_EQ(row[7], "") << year;
        EXPECT_EQ(row[13], "") << year;  // the cumulative breaks
        EXPECT_EQ(row[14], "no data") << year;
        continue;
      }
      ++lent;
      double zm = 0, bm = 0;
      for (auto [z, b] : found->second) {
        zm += z / found->second.size();
        bm += b / found->second.size();
      }
      EXPECT_EQ(row[1], "mean gradient") << year;
      EXPECT_NEAR(std::stod(row[5]), mean_g * 100, 6e-5) << year;
      EXPECT_NEAR(std::stod(row[7]), bm + mean_g * (z_h - zm), 6e-4) << year;
    }
    EXPECT_EQ(lent, r.lent);
    EXPECT_EQ(empty, r.empty);
    // The plots: a bar a year with a balance, grey where it is lent, a shaded column a year
    // without data on each chart, a panel a year.
    const testutil::Xml balance(testutil::read_file(dir.path() / "out/balance.svg"));
    ASSERT_TRUE(balance.ok()) << balance.error();
    EXPECT_EQ(balance.count("//s:rect[@class='balance']"), static_cast<int>(fitted.size()));
    EXPECT_EQ(balance.count("//s:rect[@class='balance_lent']"), lent);
    EXPECT_EQ(balance.count("//s:rect[@class='gap']"), 2 * empty);
    EXPECT_EQ(balance.count("//s:polyline[@class='cumulative']"), empty > 0 ? 3 : 1);
    const testutil::Xml ela_aar(testutil::read_file(dir.path() / "out/ela_aar.svg"));
    ASSERT_TRUE(ela_aar.ok()) << ela_aar.error();
    EXPECT_EQ(ela_aar.count("//s:rect[@class='gap']"), 2 * empty);
    EXPECT_EQ(ela_aar.count("//s:circle[@class='aar']"), static_cast<int>(fitted.size()) + lent);
    const testutil::Xml profiles(testutil::read_file(dir.path() / "out/profiles.svg"));
    ASSERT_TRUE(profiles.ok()) << profiles.error();
    EXPECT_EQ(profiles.count("//s:rect[@class='panel']"), static_cast<int>(table.size()) - 1);

    // The default rules: the reduced gradient above the data acts only above them.
    ASSERT_EQ(testutil::shell(dir.path(), command + "--out default massbal").status, 0);
    const auto defaults = csv_rows(testutil::read_file(dir.path() / "default/series.csv"));
    const double top = bands.back().first + 25;
    int kept = 0, lower = 0;
    for (std::size_t i = 1; i < defaults.size(); ++i) {
      const int year = std::stoi(defaults[i][0]);
      if (!fitted.count(year)) continue;
      const double b = std::stod(defaults[i][7]), line = std::stod(table[i][7]);
      if (std::stod(defaults[i][4]) >= top) {
        EXPECT_EQ(b, line) << year;
        ++kept;
      } else if (fitted[year].gradient > 0) {
        EXPECT_LE(b, line + 1e-3) << year;
        lower += b < line;
      }
    }
    EXPECT_EQ(kept > 0, r.reach_top);
    EXPECT_GT(lower, 10);
  }
}

// A point file of one year (which the run would write no cell of) gets its balance from the
// records themselves: b = -12 + 0.01 z through 1000-1300 m, over bands 1000-1200 m (2 km²) and
// 1200-1400 m (1 km²).  Above 1300 m, above the ELA, the gradient is halved: band 2 runs from
// 0 to 1 and on to 1.5, its mean 0.875; B = (2 · -1 + 0.875) / 3 = -0.375.
TEST(Program, APointFileOfOneYearGetsABalance) {
  testutil::TempFolder dir;
  testutil::write_file(dir.path() / "points.dat",
                       "2010 100 100 1000 -2.0\r\n2010 200 100 1100 -1.0\r\n"
                       "2010 300 100 1200 0.0\r\n2010 400 100 1300 1.0\r\n"
                       "2010 500 100 0 5.0\r\n");
  testutil::write_file(dir.path() / "bands.csv", "z_min,z_max,area\n1000,1200,2\n1200,1400,1\n");
  const Outcome o = run_bilan("--points points.dat --hypsometry bands.csv --out out", dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(testutil::read_file(dir.path() / "out/series.csv"),
            "year,method,points,z_min,z_max,gradient,intercept,balance,se,extrapolated,"
            "mean_of_points,ela,aar,cumulative,note\n"
            "2010,profile,4,1000.0,1300.0,1.0000,-12.0000,-0.375,0.000,0.167,-0.500,1200.0,"
            "0.333,-0.375,\n");
  EXPECT_NE(o.out.find("years with a profile: 1;"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("note: 1 record without a height (z not above 10) left out of the fit"),
            std::string::npos)
      << o.out;
}

// Winter b = -3 + 0.005 z and summer b = -9 + 0.005 z add up to the annual b = -12 + 0.01 z;
// over one band 1000-1300 m: 2.75 - 3.25 = -0.5.  In 2011 the annual values are 0.03 higher.
TEST(Program, WinterSummerAndAnnualInOneRun) {
  testutil::TempFolder dir;
  auto write = [&](const char* name, double a, double g, double shift_2011) {
    std::string text;
    for (const int year : {2010, 2011}) {
      for (const double z : {1000.0, 1100.0, 1200.0, 1300.0}) {
        const double b = a + g * z + (year == 2011 ? shift_2011 : 0);
        text += std::to_string(year) + " 100 100 " + std::to_string(z) + " " + std::to_string(b) +
                "\r\n";
      }
    }
    testutil::write_file(dir.path() / name, text);
  };
  write("winter.dat", -3, 0.005, 0);
  write("summer.dat", -9, 0.005, 0);
  write("annual.dat", -12, 0.01, 0.03);
  testutil::write_file(dir.path() / "bands.csv", "1000,1300,1\n");
  testutil::write_file(dir.path() / "dates.csv",
                       "year,begin,end_winter,end\n2010,20090920,20100505,20100925\n");
  const Outcome o = run_bilan(
      "--points annual.dat --winter winter.dat --summer summer.dat "
      "--hypsometry bands.csv --units 'm w.e.' --dates dates.csv --out out",
      dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(testutil::read_file(dir.path() / "out/seasons.csv"),
            "year,bw,bs,ba,bw_se,bs_se,ba_se,note\n"
            "2010,2.750,-3.250,-0.500,0.000,0.000,0.000,\n"
            "2011,2.750,-3.250,-0.470,0.000,0.000,0.000,annual -0.470 and winter + summer -0.500 "
            "differ by 0.030\n");
  EXPECT_NE(o.out.find("seasons: winter and summer beside the annual balance; 1 year where annual "
                       "and winter + summer differ by more than 0.01 (first 2011: annual -0.470"),
            std::string::npos)
      << o.out;
  // Every file of a job with all three seasons and the exports, and only those.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "out")) {
    names.push_back(entry.path().filename().string());
    EXPECT_TRUE(job_writes(names.back())) << names.back();
  }
  EXPECT_EQ(names.size(), 10u);
  EXPECT_FALSE(job_writes("notes.txt"));
  const auto table = csv_rows(testutil::read_file(dir.path() / "out/mass_balance.csv"));
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1][2], "2010");
  EXPECT_EQ(table[1][3], "20090920");  // BEGIN_PERIOD
  EXPECT_EQ(table[1][4], "20100505");  // END_WINTER
  EXPECT_EQ(table[1][5], "20100925");  // END_PERIOD
  EXPECT_EQ(table[2][3], "");          // no dates for 2011
  EXPECT_EQ(table[1][7], "2750");      // WINTER_BALANCE, mm w.e.
  EXPECT_EQ(table[1][9], "-3250");     // SUMMER_BALANCE
  EXPECT_EQ(table[1][11], "-500");     // ANNUAL_BALANCE
  EXPECT_EQ(table[2][15], "annual -0.470 and winter + summer -0.500 differ by 0.030");
}

// The exports' begin and end dates come from the import's periods beside the input:
// periods.txt beside a point file or beside a result file's parameters (a year whose begin or
// end the import did not know has none); --dates goes before them; a line of another form is
// refused with its place.
TEST(Program, TheExportsDatesComeFromTheImportsPeriods) {
  const std::string periods =
      "# year\tbegin\tend\trecords\n2010\t2009-09-20\t2010-09-25\t4\n2011\t-\t2011-10-01\t4\n";
  struct Row {
    const char* name;
    std::map<std::string, std::string> files;  // beside annual.dat
    std::string args;
    std::vector<std::string> dates_2010, dates_2011;  // BEGIN_PERIOD, END_WINTER, END_PERIOD
  } rows[] = {
      {"the periods beside it",
       {{"periods.txt", periods}},
       "--points annual.dat",
       {"20090920", "", "20100925"},
       {"", "", ""}},
      {"--dates before the periods",
       {{"periods.txt", periods},
        {"dates.csv", "year,begin,end_winter,end\n2011,20101001,20110501,20110930\n"}},
       "--points annual.dat --dates dates.csv",
       {"", "", ""},
       {"20101001", "20110501", "20110930"}},
      {"none", {}, "--points annual.dat", {"", "", ""}, {"", "", ""}},
  };
  std::string annual;
  for (const int year : {2010, 2011}) {
    for (const int z : {1000, 1100, 1200, 1300}) {
      annual += std::to_string(year) + " 100 100 " + std::to_string(z) + " " +
                std::to_string(-12 + 0.01 * z) + "\r\n";
    }
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testutil::TempFolder dir;
    testutil::write_file(dir.path() / "annual.dat", annual);
    testutil::write_file(dir.path() / "bands.csv", "1000,1300,1\n");
    for (const auto& [name, content] : r.files) testutil::write_file(dir.path() / name, content);
    const Outcome o =
        run_bilan(r.args + " --hypsometry bands.csv --units 'm w.e.' --out out", dir.path());
    ASSERT_EQ(o.status, 0) << o.err;
    const auto table = csv_rows(testutil::read_file(dir.path() / "out/mass_balance.csv"));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(table[1].begin() + 3, table[1].begin() + 6), r.dates_2010);
    EXPECT_EQ(std::vector<std::string>(table[2].begin() + 3, table[2].begin() + 6), r.dates_2011);
  }

  // A result file: periods.txt beside its parameters; a line of another form refused.
  testutil::TempFolder dir;
  fs::copy(fs::path(BILAN_EXAMPLES) / "nigardsbreen", dir.path(), fs::copy_options::recursive);
  ASSERT_EQ(testutil::shell(dir.path(), std::string("'") + BILAN_FILE8B + "'").status, 0);
  testutil::write_file(dir.path() / "periods.txt",
                       "# year\tbegin\tend\trecords\n1990\t1989-10-02\t1990-09-28\t17\n");
  Outcome o = run_bilan("--glacier 2297 --units 'm w.e.' --out out massbal", dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  bool seen = false;
  for (const auto& row : csv_rows(testutil::read_file(dir.path() / "out/mass_balance.csv"))) {
    if (row[2] != "1990") continue;
    seen = true;
    EXPECT_EQ(std::vector<std::string>(row.begin() + 3, row.begin() + 6),
              (std::vector<std::string>{"19891002", "", "19900928"}));
  }
  EXPECT_TRUE(seen);
  testutil::write_file(dir.path() / "periods.txt",
                       "# year\tbegin\tend\trecords\n1990\t02.10.1989\t1990-09-28\t17\n");
  o = run_bilan("--glacier 2297 --units 'm w.e.' --out out2 massbal", dir.path());
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "bilan: periods.txt:2: cannot read a date yyyy-mm-dd from \"02.10.1989\"\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out2"));
}

// With the CRS beside input1.txt the glacier is found from where the cells stand: the nearest
// of the RGI glaciers whose heights hold theirs (Ålfotbreen, and not its neighbour Hansebreen).
TEST(Program, TheGlacierIsFoundFromTheCells) {
  struct Row {
    const char* example;
    const char* glacier;
  } rows[] = {{"nigardsbreen", "Nigardsbreen (RGI60-08.01126, NVE 2297)"},
              {"alfotbreen", "Aalfotbreen (RGI60-08.02666, NVE 2078)"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.example);
    testutil::TempFolder dir;
    fs::copy(fs::path(BILAN_EXAMPLES) / r.example, dir.path(), fs::copy_options::recursive);
    testutil::write_file(dir.path() / "crs.txt", "EPSG:25832\n");
    ASSERT_EQ(testutil::shell(dir.path(), std::string("'") + BILAN_FILE8B + "'").status, 0);
    const Outcome o = run_bilan("--out out massbal", dir.path());
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string found =
        std::string("  glacier: ") + r.glacier + ", found from the cells: its centre lies ";
    const std::size_t at = o.out.find(found);
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_LT(std::stod(o.out.substr(at + found.size())), 3.0) << o.out;
  }
}

// Ålfotbreen's cells (881-1383 m) fit Nigardsbreen's heights, but not its place: named with
// the CRS known, a glacier whose centre lies more than 25 km from the data is refused.
TEST(Program, ANamedGlacierFarFromTheDataIsRefused) {
  testutil::TempFolder dir;
  fs::copy(fs::path(BILAN_EXAMPLES) / "alfotbreen", dir.path(), fs::copy_options::recursive);
  testutil::write_file(dir.path() / "crs.txt", "EPSG:25832\n");
  ASSERT_EQ(testutil::shell(dir.path(), std::string("'") + BILAN_FILE8B + "'").status, 0);
  Outcome o = run_bilan("--glacier Nigardsbreen --out out massbal", dir.path());
  EXPECT_EQ(o.status, 2);
  const std::string head = "bilan: the centre of RGI60-08.01126 lies ";
  ASSERT_EQ(o.err.rfind(head, 0), 0u) << o.err;
  EXPECT_GT(std::stod(o.err.substr(head.size())), 70.0) << o.err;
  EXPECT_NE(o.err.find(" km from the cells' mean position, more than 25 km: is it the glacier "
                       "they were measured on? (--force to go on)\n"),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
  o = run_bilan("--glacier Aalfotbreen --out out massbal", dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("named by --glacier Aalfotbreen; its centre lies "), std::string::npos)
      << o.out;
}

// Nigardsbreen's cells (332-1954 m) against Ålfotbreen's hypsometry (900-1400 m): refused,
// naming both ranges, unless --force.
TEST(Program, DataBeyondTheGlaciersHeightsAreRefused) {
  testutil::TempFolder dir;
  fs::copy(fs::path(BILAN_EXAMPLES) / "nigardsbreen", dir.path(), fs::copy_options::recursive);
  ASSERT_EQ(testutil::shell(dir.path(), std::string("'") + BILAN_FILE8B + "'").status, 0);
  const std::string command = "'" + std::string(BILAN_EXE) + "' --glacier 2078 --out out massbal";
  Outcome o = testutil::shell(dir.path(), command);
  EXPECT_EQ(o.status, 2);
  // The cells' values of every year, and those below 850 m or above 1450 m.
  int total = 0, beyond = 0;
  for (const auto& [year, zb] : cells_by_year(testutil::read_file(dir.path() / "massbal"))) {
    for (auto [z, b] : zb) {
      ++total;
      beyond += z < 850 || z > 1450;
    }
  }
  const std::string counted = std::to_string(beyond) + " cells of " + std::to_string(total);
  EXPECT_EQ(o.err, "bilan: " + counted +
                       " (their heights 332-1954 m) stand beyond the hypsometry's 900-1400 m "
                       "(RGI60-08.02666 of 08_rgi60_Scandinavia_hypso.csv) by more than a band: "
                       "is it the glacier they were measured on? (--force to go on)\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
  o = testutil::shell(dir.path(), command + " --force");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("  note: --force: " + counted + " (their heights"), std::string::npos)
      << o.out;
  o = run_bilan("--glacier Tunsbergdalsbreen massbal", dir.path());
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("2 glaciers are named \"Tunsbergdalsbreen\""), std::string::npos) << o.err;
}

// The figures bilan/README.md gives of the leave-out test and of cells against points, from
// the data shipped in examples/.
TEST(Study, GivesTheFiguresOfTheReadme) {
  testutil::TempFolder dir;
  const std::string study = std::string("'") + BILAN_STUDY + "' ";
  const std::string table =
      std::string(BILAN_EXAMPLES) + "/nve/2023-08-28_stake_mb_Hydra2_corrected.csv";
  Outcome o = testutil::shell(dir.path(), study + "extrapolation '" + table + "'");
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> all;
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  all stakes", 0) == 0) all.push_back(line);
  }
  const std::vector<std::string> expected = {
      // above: the highest quarter, then half; below: the lowest quarter, then half
      "  all stakes                 1.182  +0.530  1298   1.493  -0.861  1298   0.790  +0.043  "
      "1298   4.513  +0.338  1298",
      "  all stakes                 1.783  +0.449  1371   3.980  -2.557  1371   1.255  -0.152  "
      "1371   9.684  +1.090  1371",
      "  all stakes                 1.856  +0.675   793   3.527  +2.141   793   1.951  +0.737   "
      "793   2.966  +0.126   793",
      "  all stakes                 2.087  +0.926  1199   3.465  +2.299  1199   2.183  +1.036  "
      "1199  15.784  -0.529  1199"};
  EXPECT_EQ(all, expected);

  for (const char* example : {"nigardsbreen", "alfotbreen"}) {
    fs::copy(fs::path(BILAN_EXAMPLES) / example, dir.path() / example, fs::copy_options::recursive);
    ASSERT_EQ(testutil::shell(dir.path() / example, std::string("'") + BILAN_FILE8B + "'").status,
              0);
  }
  o = testutil::shell(
      dir.path(),
      study + "inputs --glacier RGI60-08.01126 nigardsbreen --glacier RGI60-08.02666 alfotbreen");
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* line :
       {"points - cells: mean +0.003, rms 0.075", "points - cells: mean +0.020, rms 0.070",
        "(975 records): rms error from the cells 0.858 (mean +0.005), from the records 0.822 (mean "
        "+0.022)",
        "(600 records): rms error from the cells 0.632 (mean -0.016), from the records 0.628 (mean "
        "+0.000)"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
  }
}

TEST(Program, HelpAndFailures) {
  testutil::TempFolder dir;
  Outcome o = run_bilan("--help", dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("Examples (Nigardsbreen"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\n  bilan --table 2023-08-28_stake_mb_Hydra2_corrected.csv --glacier "
                       "Nigardsbreen -o out\n"),
            std::string::npos)
      << o.out;
  fs::copy(fs::path(BILAN_EXAMPLES) / "alfotbreen", dir.path(), fs::copy_options::recursive);
  ASSERT_EQ(testutil::shell(dir.path(), std::string("'") + BILAN_FILE8B + "'").status, 0);
  const std::string rgi = std::string(BILAN_EXAMPLES) + "/rgi/hypsometry.csv";
  o = run_bilan("--hypsometry '" + rgi + "' --glacier RGI60-08.99999 --out out massbal",
                dir.path());
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "bilan: " + rgi + ": no glacier RGI60-08.99999 in it\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
  o = run_bilan("--points points.dat massbal", dir.path());
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "bilan: give one annual input: a result file of file8b, or --points FILE\n");
  // Without a hypsometry the footprint stands in, and the output says so.
  o = run_bilan("--out out massbal", dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("the footprint of the written cells, a weaker estimate"), std::string::npos);
  EXPECT_TRUE(testutil::Xml(testutil::read_file(dir.path() / "out/profiles.svg"))
                  .has_text("the cells' footprint (a weaker estimate)"));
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
      {"half the step", "5.0 30.0 20.0", testutil::fixture::crlf(testutil::fixture::kResult), 0,
       "/massbal: all 3 cells lie on a lattice of 2 steps of the grid of DIR/input1.txt (pas 5, "
       "so 10 apart): the parameters may be another run's\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testutil::TempFolder dir;
    std::string params = testutil::fixture::kParams;
    params.replace(params.find("10.0 30.0 20.0"), 14, r.steps);
    testutil::write_file(dir.path() / "input1.txt", params);
    testutil::write_file(dir.path() / "massbal", r.result);
    const Outcome o = run_bilan("--out out '" + dir / "massbal" + "'", dir.path());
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
