// releve import: the shipped NVE table to the Nigardsbreen point file, and small tables for
// each rule of the import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "releve/releve.hpp"
#include "testutil/run_fixture.hpp"
#include "testutil/testutil.hpp"

namespace releve {
namespace {

namespace fs = std::filesystem;

using testutil::Outcome;
using TempDir = testutil::TempFolder;

// releve with `args`, called in this process.
Outcome run_releve(const std::vector<std::string>& args) {
  return testutil::call(run, "releve", args);
}

// A table as a plain reading of CSV gives it: rows of fields split at `sep`, a field between
// double quotes holding anything, a doubled quote standing for one; a byte-order mark and
// the CR of CR LF dropped.  Each row is keyed by the column names of the header row.
std::vector<std::map<std::string, std::string>> parse_csv(std::string text, char sep) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == sep) {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else if (c != '\r') {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  std::vector<std::map<std::string, std::string>> table;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) {
      row[rows[0][c]] = rows[r][c];
    }
    table.push_back(row);
  }
  return table;
}

// The year of a date dd.mm.yyyy hh:mm.
int year_of(const std::string& date) { return std::stoi(date.substr(6, 4)); }

// The done-when import: Nigardsbreen from the NVE table gives the records of the shipped
// point file in the same order, save the rows whose year the majority rule of the dates
// corrects, which are named here.  The test reads the table itself and applies the rule:
// the spring-date year, the autumn-date year, and the previous autumn's year + 1, the value
// at least two agree on.
TEST(Import, NveTableGivesTheNigardsbreenPointFile) {
  TempDir dir;
  const std::string table =
      std::string(RELEVE_EXAMPLES) + "/nve/2023-08-28_stake_mb_Hydra2_corrected.csv";
  const Outcome o =
      run_releve({"import", table, "--where", "glacier_id=2297", "--year-of-date",
                  "dt_curr_year_max_date", "--x", "utm_east", "--y", "utm_north", "--z", "altitude",
                  "--value", "balance_netto", "--out", dir / "points.dat"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  const std::vector<std::string> err = testutil::lines_of(o.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(),
            "releve import: 4201 rows read, 979 kept, 3101 filtered out, 121 left "
            "out for an empty field (30 utm_east, 30 utm_north, 116 balance_netto); "
            "wrote " +
                (dir / "points.dat"));
  EXPECT_EQ(err.size(), 122u);  // a line for each row left out, and the summary

  // The rows of the glacier with every field present, read by the test.
  const auto rows = parse_csv(testutil::read_file(table), ';');
  ASSERT_EQ(rows.size(), 4201u);
  std::vector<std::map<std::string, std::string>> kept;
  for (const auto& row : rows) {
    if (row.at("glacier_id") != "2297") continue;
    if (row.at("utm_east").empty() || row.at("utm_north").empty() ||
        row.at("balance_netto").empty()) {
      continue;
    }
    kept.push_back(row);
  }
  const std::vector<std::string> shipped = testutil::lines_of(
      testutil::read_file(std::string(RELEVE_EXAMPLES) + "/nigardsbreen/points.dat"));
  const std::string imported = testutil::read_file(dir / "points.dat");
  const std::vector<std::string> lines = testutil::lines_of(imported);
  ASSERT_EQ(kept.size(), shipped.size());
  ASSERT_EQ(lines.size(), shipped.size());
  EXPECT_EQ(std::count(imported.begin(), imported.end(), '\n'), static_cast<long>(lines.size()));
  EXPECT_EQ(imported.find("\n"), imported.find("\r\n") + 1);  // CR LF

  std::set<std::string> disagreeing, corrected;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto& row = kept[i];
    // The candidates the row has (its autumn dates may be empty); at least two must agree.
    const int spring = year_of(row.at("dt_curr_year_max_date"));
    std::vector<int> candidates = {spring};
    if (!row.at("dt_curr_year_min_date").empty()) {
      candidates.push_back(year_of(row.at("dt_curr_year_min_date")));
    }
    if (!row.at("dt_prev_year_min_date").empty()) {
      candidates.push_back(year_of(row.at("dt_prev_year_min_date")) + 1);
    }
    int majority = spring;
    for (const int c : candidates) {
      if (std::count(candidates.begin(), candidates.end(), c) >= 2) majority = c;
    }
    if (std::count(candidates.begin(), candidates.end(), spring) !=
        static_cast<long>(candidates.size())) {
      disagreeing.insert(row.at("stake_no"));
    }
    const std::string fields = " " + row.at("utm_east") + " " + row.at("utm_north") + " " +
                               row.at("altitude") + " " + row.at("balance_netto");
    SCOPED_TRACE("record " + std::to_string(i + 1) + ", stake " + row.at("stake_no"));
    // The shipped file is the majority-year reading; the import takes the spring date.
    EXPECT_EQ(shipped[i], std::to_string(majority) + fields);
    EXPECT_EQ(lines[i], std::to_string(spring) + fields);
    if (majority != spring) corrected.insert(row.at("stake_no"));
  }
  // The five Nigardsbreen stakes whose dates disagree are all in the annual file; the
  // majority rule changes the spring-date year of one of them only.
  EXPECT_EQ(disagreeing, (std::set<std::string>{"N100010", "N31364", "N7263", "N7463", "N9412"}));
  EXPECT_EQ(corrected, (std::set<std::string>{"N31364"}));
}

// Separators, quotes, a byte-order mark, empty fields, a decimal comma, filters, dates and
// text copied as it stands: each table with the records it gives and what it says.
TEST(Import, SmallTables) {
  struct Row {
    const char* name;
    std::string table;  // written to t.csv
    std::vector<std::string> options;
    std::string records;
    std::string err;  // before the summary line
    std::string summary;
  } rows[] = {
      {"semicolons, BOM, quotes, empty field, decimal comma",
       "\xEF\xBB\xBFid;year;x;y;z;b;note\n"
       "1;2001;100;200;1000;-1,25;\"a; quoted\n note\"\n"
       "2;2002;\"101\";200;1000;0,5;\n"
       "3;2003;102;;1000;1;\n",
       {"--year", "year", "--x", "x", "--y", "y", "--z", "z", "--value", "b", "--decimal-comma"},
       "2001 100 200 1000 -1.25\r\n2002 101 200 1000 0.5\r\n",
       "releve: T, line 5: y empty: row left out\n",
       "3 rows read, 2 kept, 0 filtered out, 1 left out for an empty field (1 y)"},
      {"commas, CR LF, quoted year, text kept as written",
       "year,x,y,z,b\r\n"
       "2001,100.50,200,1000,-3.330\r\n"
       "\"2002\",100,2e2,+1000,1e-2\r\n",
       {"--year", "year", "--x", "x", "--y", "y", "--z", "z", "--value", "b"},
       "2001 100.50 200 1000 -3.330\r\n2002 100 2e2 +1000 1e-2\r\n",
       "",
       "2 rows read, 2 kept, 0 filtered out, 0 left out for an empty field"},
      {"tabs, filters on one column and on two",
       "g\th\tyear\tx\ty\tz\tb\n"
       "A\t1\t2001\t1\t2\t3\t4\n"
       "B\t1\t2002\t1\t2\t3\t4\n"
       "C\t1\t2003\t1\t2\t3\t4\n"
       "C\t2\t2004\t1\t2\t3\t4\n",
       {"--year", "year", "--x", "x", "--y", "y", "--z", "z", "--value", "b", "--where", "g=A",
        "--where", "g=C", "--where", "h=1"},
       "2001 1 2 3 4\r\n2003 1 2 3 4\r\n",
       "",
       "4 rows read, 2 kept, 2 filtered out, 0 left out for an empty field"},
      {"years of dates in three forms, empty date",
       "d;x;y;z;b\n"
       "23.05.1963 00:00;1;2;3;4\n"
       "1964-05-23;1;2;3;4\n"
       "1965/05/23 00:00:00;1;2;3;4\n"
       ";1;2;3;4\n",
       {"--year-of-date", "d", "--x", "x", "--y", "y", "--z", "z", "--value", "b"},
       "1963 1 2 3 4\r\n1964 1 2 3 4\r\n1965 1 2 3 4\r\n",
       "releve: T, line 5: d empty: row left out\n",
       "4 rows read, 3 kept, 0 filtered out, 1 left out for an empty field (1 d)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    testutil::write_file(dir / "t.csv", row.table);
    std::vector<std::string> args = {"import", "t.csv"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    std::string command = RELEVE_EXE;
    for (const std::string& a : args) command += " '" + a + "'";
    const Outcome o = testutil::shell(dir.path(), command + " --out p.dat");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(testutil::read_file(dir / "p.dat"), row.records);
    std::string err = row.err;
    for (std::size_t at; (at = err.find("T, line")) != std::string::npos;) {
      err.replace(at, 1, "t.csv");
    }
    EXPECT_EQ(o.err, err + "releve import: " + row.summary + "; wrote p.dat\n");
    // Without --out the records go to standard output.
    const Outcome s = testutil::shell(dir.path(), command);
    EXPECT_EQ(s.out, row.records);
  }
}

// The meridian arc on GRS80 to latitude phi (radians), by Helmert's series in the third
// flattening n, which is far below a millimetre from the exact arc.
double meridian_arc(double phi) {
  const double a = 6378137.0, f = 1 / 298.257222101, n = f / (2 - f);
  return a / (1 + n) *
         ((1 + n * n / 4 + n * n * n * n / 64) * phi -
          1.5 * (n - n * n * n / 8) * std::sin(2 * phi) +
          15.0 / 16 * (n * n - n * n * n * n / 4) * std::sin(4 * phi) -
          35.0 / 48 * n * n * n * std::sin(6 * phi) +
          315.0 / 512 * n * n * n * n * std::sin(8 * phi));
}

// Longitude and latitude to UTM zone 32: a point on the zone's central meridian, 9 degrees
// east, lies at easting 500000 and northing 0.9996 times its meridian arc; x stays the
// longitude and y the latitude whatever axis order the authority gives EPSG:4326.
TEST(Import, ReprojectsAKnownPoint) {
  TempDir dir;
  testutil::write_file(dir / "ll.csv",
                       "year,lon,lat,z,b\n2001,9,60,1000,1.5\n2002,9,61.5,990,-2\n");
  const Outcome o =
      run_releve({"import", dir / "ll.csv", "--year", "year", "--x", "lon", "--y", "lat", "--z",
                  "z", "--value", "b", "--from-crs", "EPSG:4326", "--to-crs", "EPSG:25832"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = testutil::lines_of(o.out);
  ASSERT_EQ(lines.size(), 2u);
  const double pi = std::acos(-1.0);
  const double latitudes[] = {60, 61.5};
  const char* rest[] = {" 1000 1.5", " 990 -2"};
  for (std::size_t i = 0; i < 2; ++i) {
    int year = 0;
    double x = 0, y = 0;
    char tail[64] = {};
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %lf %lf %63[^\n]", &year, &x, &y, tail), 4)
        << lines[i];
    EXPECT_EQ(year, 2001 + static_cast<int>(i));
    EXPECT_NEAR(x, 500000, 0.001) << lines[i];
    EXPECT_NEAR(y, 0.9996 * meridian_arc(latitudes[i] * pi / 180), 0.001) << lines[i];
    EXPECT_EQ(" " + std::string(tail), rest[i]);
  }
}

// What ends an import, each with its one line; an existing output is left as it was and no
// temporary file stays behind.
TEST(Import, FailsWithOneLineAndKeepsTheOldFile) {
  const std::vector<std::string> columns = {"--year", "year", "--x", "x",       "--y",
                                            "y",      "--z",  "z",   "--value", "b"};
  struct Row {
    const char* name;
    std::string table;
    std::vector<std::string> more;
    std::string err;
  } rows[] = {
      {"not a number",
       "year;x;y;z;b\n2001;100;200;1000;1.0\n2002;100;2oo;1000;1.0\n",
       {},
       "releve: t.csv, line 3: y is not a number: \"2oo\"\n"},
      {"a decimal comma not asked for",
       "year;x;y;z;b\n2001;100;200;1000;-1,25\n",
       {},
       "releve: t.csv, line 2: b is not a number: \"-1,25\" (a decimal comma? give "
       "--decimal-comma)\n"},
      {"two values in a field",
       "year;x;y;z;b\n2001;100;200;1000;1 2\n",
       {},
       "releve: t.csv, line 2: b is not a number: \"1 2\"\n"},
      {"a year that is not an integer",
       "year;x;y;z;b\n2001.5;100;200;1000;1\n",
       {},
       "releve: t.csv, line 2: year is not an integer year: \"2001.5\"\n"},
      {"an empty field with --strict",
       "year;x;y;z;b\n2001;100;200;1000;1\n2002;;200;1000;1\n",
       {"--strict"},
       "releve: t.csv, line 3: x empty (--strict)\n"},
      {"a decimal comma with commas between fields",
       "year,x,y,z,b\n2001,100,200,1000,1\n",
       {"--decimal-comma"},
       "releve: t.csv: the separator is a comma, so a field cannot hold a decimal comma; "
       "--decimal-comma needs a table separated by semicolons or tabs\n"},
      {"a column that is not there",
       "year;x;y;z;b\n2001;100;200;1000;1\n",
       {"--where", "glacier=1"},
       "releve: --where glacier: t.csv has no such column; its columns are year, x, y, z, b\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    testutil::write_file(dir / "t.csv", row.table);
    testutil::write_file(dir / "p.dat", "GOOD\r\n");
    std::string command = std::string(RELEVE_EXE) + " import t.csv --out p.dat";
    for (const std::string& a : columns) command += " " + a;
    for (const std::string& a : row.more) command += " " + a;
    const Outcome o = testutil::shell(dir.path(), command);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, row.err);
    EXPECT_EQ(testutil::read_file(dir / "p.dat"), "GOOD\r\n");
    EXPECT_EQ(testutil::names_in(dir.path()), (std::vector<std::string>{"p.dat", "t.csv"}));
  }
}

// An output that cannot be written ends the import with its cause, and leaves nothing.
TEST(Import, OutputThatCannotBeWritten) {
  TempDir dir;
  testutil::write_file(dir / "t.csv", "year;x;y;z;b\n2001;100;200;1000;1\n");
  fs::create_directory(dir.path() / "p.dat");
  struct Row {
    const char* out;
    std::string err;
  } rows[] = {
      {"missing/p.dat",
       "releve: missing/p.dat: cannot write it: the folder missing does not exist\n"},
      {"p.dat", "releve: p.dat: cannot write it: it is a folder\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.out);
    const Outcome o = testutil::shell(dir.path(), std::string(RELEVE_EXE) +
                                                      " import t.csv --year year --x x --y y --z z "
                                                      "--value b --out " +
                                                      row.out);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, row.err);
    EXPECT_EQ(testutil::names_in(dir.path()), (std::vector<std::string>{"p.dat", "t.csv"}));
  }
}

// What else GDAL reads as a table: a GeoPackage of points, whose x and y come from the
// geometry when --x and --y are not given, and a spreadsheet, whose number cells come as
// GDAL prints them; and a CSV table named .txt.  The test makes them from a CSV with ogr2ogr.
TEST(Import, OtherTables) {
  TempDir dir;
  testutil::write_file(dir / "t.csv",
                       "year,x,y,z,b\n2001,321800.5,6849900,1000,-1.25\n2002,5,6,7,8\n");
  testutil::write_file(dir / "t.txt", testutil::read_file(dir / "t.csv"));
  const std::string records = "2001 321800.5 6849900 1000 -1.25\r\n2002 5 6 7 8\r\n";
  ASSERT_EQ(testutil::shell(dir.path(),
                            "ogr2ogr -f GPKG t.gpkg t.csv -nln stakes -oo "
                            "X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y")
                .status,
            0);
  ASSERT_EQ(
      testutil::shell(dir.path(), "ogr2ogr -f ODS t.ods t.csv -oo AUTODETECT_TYPE=YES").status, 0);
  struct Row {
    const char* table;
    std::vector<std::string> xy;
  } rows[] = {
      {"t.gpkg", {}},
      {"t.gpkg", {"--x", "x", "--y", "y", "--layer", "stakes"}},
      {"t.ods", {"--x", "x", "--y", "y"}},
      {"t.txt", {"--x", "x", "--y", "y"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.table);
    std::vector<std::string> args = {"import", dir / row.table, "--year", "year", "--z",
                                     "z",      "--value",       "b"};
    args.insert(args.end(), row.xy.begin(), row.xy.end());
    const Outcome o = run_releve(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, records);
  }
}

TEST(Import, YearOfDate) {
  struct Row {
    const char* text;
    bool ok;
    int year;
  } rows[] = {
      {"23.05.1963 00:00", true, 1963},
      {"1963-05-23", true, 1963},
      {"1963-05-23T10:00:00", true, 1963},
      {"23/05/1963", true, 1963},
      {"1963/05/23 00:00:00", true, 1963},
      {" 01.10.2011 ", true, 2011},
      {"1963", false, 0},
      {"23.13.1963", false, 0},
      {"1963-05-32", false, 0},
      {"23.05.63", false, 0},
      {"May 23, 1963", false, 0},
      {"", false, 0},
  };
  for (const Row& row : rows) {
    int year = 0;
    EXPECT_EQ(year_of_date(row.text, &year), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(year, row.year) << row.text;
    }
  }
}

}  // namespace
}  // namespace releve
