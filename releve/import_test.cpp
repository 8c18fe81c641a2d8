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
#include "tool/tool.hpp"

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
  // The summary, and a finding for each row left out.
  const std::string out = dir / "points.dat";
  EXPECT_EQ(o.err,
            "releve import: 4201 rows read, 979 kept, 3101 filtered out, 121 left "
            "out for an empty field (30 utm_east, 30 utm_north, 116 balance_netto); "
            "wrote " +
                out +
                "\n"
                "  CRS: not known (give --from-crs, or a map that names it): no " +
                out +
                ".crs\n"
                "  findings: 121 empty; listed in " +
                out + ".findings (releve check --list KIND)\n");
  const std::vector<std::string> findings =
      testutil::lines_of(testutil::read_file(out + ".findings"));
  ASSERT_EQ(findings.size(), 122u);  // the header, and a line for each row left out
  EXPECT_EQ(findings[0], "# releve import of " + table);
  EXPECT_EQ(findings[1], "empty\t-\tline 1933\tbalance_netto empty: row left out");
  EXPECT_EQ(findings[2], "empty\t-\tline 1934\tbalance_netto empty: row left out");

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
    std::string findings;  // after the header line of the findings file
    std::string summary;   // the whole summary
  } rows[] = {
      {"semicolons, BOM, quotes, empty field, decimal comma",
       "\xEF\xBB\xBFid;year;x;y;z;b;note\n"
       "1;2001;100;200;1000;-1,25;\"a; quoted\n note\"\n"
       "2;2002;\"101\";200;1000;0,5;\n"
       "3;2003;102;;1000;1;\n",
       {"--year", "year", "--x", "x", "--y", "y", "--z", "z", "--value", "b", "--decimal-comma"},
       "2001 100 200 1000 -1.25\r\n2002 101 200 1000 0.5\r\n",
       "empty\t-\tline 5\ty empty: row left out\n",
       "3 rows read, 2 kept, 0 filtered out, 1 left out for an empty field (1 y); wrote p.dat\n"
       "  CRS: not known (give --from-crs, or a map that names it): no p.dat.crs\n"
       "  findings: 1 empty; listed in p.dat.findings (releve check --list KIND)\n"
       "  quotes: 5 lines read as 3 rows and a header; 1 row with line ends in quoted fields "
       "(1 line joined)\n"},
      {"commas, CR LF, quoted year, text kept as written",
       "year,x,y,z,b\r\n"
       "2001,100.50,200,1000,-3.330\r\n"
       "\"2002\",100,2e2,+1000,1e-2\r\n",
       {"--year", "year", "--x", "x", "--y", "y", "--z", "z", "--value", "b"},
       "2001 100.50 200 1000 -3.330\r\n2002 100 2e2 +1000 1e-2\r\n",
       "",
       "2 rows read, 2 kept, 0 filtered out, 0 left out for an empty field; wrote p.dat\n"
       "  CRS: not known (give --from-crs, or a map that names it): no p.dat.crs\n"},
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
       "4 rows read, 2 kept, 2 filtered out, 0 left out for an empty field; wrote p.dat\n"
       "  CRS: not known (give --from-crs, or a map that names it): no p.dat.crs\n"},
      {"years of dates in three forms, empty date",
       "d;x;y;z;b\n"
       "23.05.1963 00:00;1;2;3;4\n"
       "1964-05-23;1;2;3;4\n"
       "1965/05/23 00:00:00;1;2;3;4\n"
       ";1;2;3;4\n",
       {"--year-of-date", "d", "--x", "x", "--y", "y", "--z", "z", "--value", "b"},
       "1963 1 2 3 4\r\n1964 1 2 3 4\r\n1965 1 2 3 4\r\n",
       "empty\t-\tline 5\td empty: row left out\n",
       "4 rows read, 3 kept, 0 filtered out, 1 left out for an empty field (1 d); wrote p.dat\n"
       "  CRS: not known (give --from-crs, or a map that names it): no p.dat.crs\n"
       "  findings: 1 empty; listed in p.dat.findings (releve check --list KIND)\n"},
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
    EXPECT_EQ(o.err, "releve import: " + row.summary);
    EXPECT_EQ(testutil::read_file(dir / "p.dat.findings"),
              "# releve import of t.csv\n" + row.findings);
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
    // Rounded to the default resolution of 0.01 m.
    EXPECT_NEAR(x, 500000, 0.005) << lines[i];
    EXPECT_NEAR(y, 0.9996 * meridian_arc(latitudes[i] * pi / 180), 0.005) << lines[i];
    const std::string y_text = lines[i].substr(lines[i].find(' ', 5) + 1);
    const std::string y_field = y_text.substr(0, y_text.find(' '));
    EXPECT_LE(y_field.size() - y_field.find('.'), 3u) << y_field;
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

// The NVE table, as the tests read it themselves.
const std::string& nve_table() {
  static const std::string path =
      std::string(RELEVE_EXAMPLES) + "/nve/2023-08-28_stake_mb_Hydra2_corrected.csv";
  return path;
}

// The first of `columns` of `row` that is not empty.
std::string first_of(const std::map<std::string, std::string>& row,
                     const std::vector<std::string>& columns) {
  for (const std::string& c : columns) {
    if (!row.at(c).empty()) return row.at(c);
  }
  return "";
}

// Every glacier of the NVE table through the NVE map by its id alone: the records, the rows
// left out, the fall-backs, the heights missing and the CRS, each against the test's own
// reading of the table.
TEST(Import, NveMapImportsEveryGlacierOfTheTable) {
  const auto rows = parse_csv(testutil::read_file(nve_table()), ';');
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    if (std::find(ids.begin(), ids.end(), row.at("glacier_id")) == ids.end()) {
      ids.push_back(row.at("glacier_id"));
    }
  }
  ASSERT_EQ(ids.size(), 32u);
  // The range of heights of each glacier, from the RGI attribute table through the NVE link.
  std::map<std::string, std::pair<double, double>> heights;
  {
    const std::string examples = RELEVE_EXAMPLES;
    std::map<std::string, std::pair<double, double>> of_rgi;
    for (const auto& g :
         parse_csv(testutil::read_file(examples + "/rgi/08_rgi60_Scandinavia.csv"), ',')) {
      of_rgi[g.at("RGIId")] = {std::stod(g.at("Zmin")), std::stod(g.at("Zmax"))};
    }
    for (const auto& l :
         parse_csv(testutil::read_file(examples + "/nve/nve_glacier_rgi.csv"), ',')) {
      heights[l.at("glacier_id")] = of_rgi.at(l.at("RGIId"));
    }
  }
  TempDir dir;
  long total_outside = 0;
  std::map<std::string, std::pair<long, long>> kept_and_fallback;
  for (const std::string& id : ids) {
    SCOPED_TRACE("glacier " + id);
    std::vector<std::string> records;
    long left_out = 0, fallback = 0, no_height = 0, filtered = 0, outside = 0;
    std::map<std::string, long> zones;
    for (const auto& row : rows) {
      if (row.at("glacier_id") != id) {
        ++filtered;
        continue;
      }
      const std::string x = first_of(row, {"utm_east", "utm_east3"});
      const std::string y = first_of(row, {"utm_north", "utm_north4"});
      const std::string z = first_of(row, {"altitude", "altitude5"});
      const std::string b = row.at("balance_netto");
      if (x.empty() || y.empty() || b.empty()) {
        ++left_out;
        continue;
      }
      fallback += row.at("utm_east").empty() || row.at("utm_north").empty() ||
                  (row.at("altitude").empty() && !z.empty());
      no_height += z.empty();
      if (!z.empty() && heights.count(id) > 0) {
        const auto [low, high] = heights.at(id);
        outside += std::stod(z) < low - 100 || std::stod(z) > high + 100;
      }
      ++zones[row.at("utm_zone")];
      records.push_back(std::to_string(year_of(row.at("dt_curr_year_max_date"))) + " " + x + " " +
                        y + " " + (z.empty() ? "0" : z) + " " + b);
    }
    const std::string out = dir / (id + ".dat");
    const Outcome o =
        run_releve({"import", nve_table(), "--map", "nve", "--glacier", id, "-o", out});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(testutil::read_file(out), testutil::crlf(records));
    const std::vector<std::string> err = testutil::lines_of(o.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0].substr(0, err[0].find(" left out")),
              "releve import: 4201 rows read, " + std::to_string(records.size()) + " kept, " +
                  std::to_string(filtered) + " filtered out, " + std::to_string(left_out));
    EXPECT_LE(err.size(), 10u);
    const std::string findings = testutil::read_file(out + ".findings");
    long found_fallback = 0, found_no_height = 0, found_empty = 0, found_outside = 0;
    for (const std::string& line : testutil::lines_of(findings)) {
      found_fallback += line.rfind("fallback\t", 0) == 0;
      found_no_height += line.rfind("no-height\t", 0) == 0;
      found_empty += line.rfind("empty\t-\t", 0) == 0;
      found_outside += line.rfind("height-outside-glacier\t", 0) == 0;
    }
    EXPECT_EQ(found_outside, outside);
    total_outside += outside;
    EXPECT_EQ(found_fallback, fallback);
    EXPECT_EQ(found_no_height, no_height);
    EXPECT_EQ(found_empty, left_out);
    // Every glacier lies in one zone; its records keep their text in it.
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(
        testutil::lines_of(testutil::read_file(out + ".crs"))[0],
        "# ETRS89 / UTM zone " + zones.begin()->first + "N (EPSG:258" + zones.begin()->first + ")");
    kept_and_fallback[id] = {static_cast<long>(records.size()), fallback};
  }
  // Engabreen and Austdalsbreen keep the rows whose measured position is empty.
  EXPECT_EQ(kept_and_fallback["1094"], (std::pair<long, long>{222, 172}));
  EXPECT_EQ(kept_and_fallback["2478"], (std::pair<long, long>{89, 89}));
  // The inventory knows every glacier of the table; Høgtuvbreen's low stakes lie below it.
  EXPECT_EQ(heights.size(), 32u);
  EXPECT_EQ(total_outside, 18);
}

// x and y of `line` ("year x y z value").
std::pair<double, double> xy_of(const std::string& line) {
  double x = 0, y = 0;
  int year = 0;
  std::sscanf(line.c_str(), "%d %lf %lf", &year, &x, &y);
  return {x, y};
}

// Langfjordjøkelen (zone 34) into zone 33, and with Nigardsbreen (zone 32), whose zone most
// rows are in: the reprojected records rounded to 0.01 m, the others copied, the CRS beside.
TEST(Import, ZonesReprojectedIntoOneCrs) {
  TempDir dir;
  const Outcome o = run_releve({"import", nve_table(), "--map", "nve", "--glacier", "54",
                                "--to-crs", "EPSG:25833", "-o", dir / "l.dat"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(testutil::lines_of(o.err)[2],
            "  CRS: ETRS89 / UTM zone 33N (EPSG:25833), from --to-crs; 189 records reprojected "
            "from ETRS89 / UTM zone 34N (EPSG:25834), rounded to 0.01; wrote " +
                (dir / "l.dat.crs"));
  EXPECT_EQ(testutil::lines_of(testutil::read_file(dir / "l.dat.crs"))[0],
            "# ETRS89 / UTM zone 33N (EPSG:25833)");
  const auto zone34 = testutil::lines_of(testutil::read_file(dir / "l.dat"));
  ASSERT_EQ(zone34.size(), 189u);
  // The first record, 529480 7780100 in zone 34, taken back from zone 33 lies within the
  // rounding of where it was.
  tool::start_gdal();
  OGRSpatialReference from, to;
  from.importFromEPSG(25833);
  to.importFromEPSG(25834);
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const tool::Transform back(OGRCreateCoordinateTransformation(&from, &to));
  auto [x, y] = xy_of(zone34[0]);
  EXPECT_EQ(std::round(x * 100), x * 100) << zone34[0];
  ASSERT_TRUE(back->Transform(1, &x, &y));
  EXPECT_NEAR(x, 529480, 0.01);
  EXPECT_NEAR(y, 7780100, 0.01);

  const Outcome both =
      run_releve({"import", nve_table(), "--map", "nve", "--where", "glacier_id=54", "--where",
                  "glacier_id=2297", "-o", dir / "b.dat"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(testutil::lines_of(both.err)[3],
            "  CRS: ETRS89 / UTM zone 32N (EPSG:25832), from the CRS of most records; 189 records "
            "reprojected from ETRS89 / UTM zone 34N (EPSG:25834), rounded to 0.01; wrote " +
                (dir / "b.dat.crs"));
  const auto lines = testutil::lines_of(testutil::read_file(dir / "b.dat"));
  ASSERT_EQ(lines.size(), 189u + 984u);
  // Nigardsbreen's records keep their text.
  const Outcome nigardsbreen =
      run_releve({"import", nve_table(), "--map", "nve", "--glacier", "2297"});
  EXPECT_EQ(testutil::crlf(std::vector<std::string>(lines.begin() + 189, lines.end())),
            nigardsbreen.out);
}

// The made-up service's file end to end: the comment header skipped, the values in mm w.e.
// converted, the periods that do not fit the annual season left out, no-data codes, and the
// CRS of the map carried beside the point file.
TEST(Import, MadeUpServiceEndToEnd) {
  TempDir dir;
  const std::string data = std::string(RELEVE_SOURCE) + "/testdata/";
  const Outcome o =
      testutil::shell(dir.path(), std::string(RELEVE_EXE) + " import " + data +
                                      "service.txt --map " + data + "service.toml -o p.dat");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(testutil::read_file(dir / "p.dat"),
            "2011 792100 145300 2710 -1.25\r\n2011 792150.5 145400 2760 -0.82\r\n"
            "2012 792160 145410 0 -0.64\r\n2012 792300 145700 2950 0.085\r\n");
  EXPECT_EQ(
      o.err,
      "releve import: 8 rows read, 4 kept, 0 filtered out, 2 left out for an empty field (1 "
      "date1, 1 b), 2 for a period not 300 to 450 days long; wrote p.dat\n"
      "  value: b (annual) in mm w.e., converted to m w.e.\n"
      "  no height: 1 row kept with z 0 (z empty)\n"
      "  CRS: CH1903 / LV03 (EPSG:21781), from " +
          data +
          "service.toml: [crs] crs; wrote p.dat.crs\n"
          "  findings: 2 empty, 1 no-height, 2 period; listed in p.dat.findings (releve check "
          "--list KIND)\n"
          "  periods: 2 years from 2011 to 2012 in p.dat.periods\n");
  EXPECT_EQ(
      testutil::read_file(dir / "p.dat.findings"),
      "# releve import of " + data +
          "service.txt\n"
          "period\t-\tline 10\tperiod 2010-09-28 to 2011-06-07, 252 days: not 300 to 450 days "
          "(annual): row left out\n"
          "period\t-\tline 11\tperiod 2009-09-30 to 2011-10-01, 731 days: not 300 to 450 days "
          "(annual): row left out\n"
          "empty\t-\tline 12\tb empty: row left out\n"
          "no-height\t3\tline 13\tz empty: kept with z 0\n"
          "empty\t-\tline 14\tdate1 empty: row left out\n");
  EXPECT_EQ(testutil::read_file(dir / "p.dat.periods"),
            "# year\tbegin\tend\trecords\n2011\t2010-09-28\t2011-09-29\t2\n"
            "2012\t2011-09-29\t2012-09-27\t2\n");
  tool::Crs crs;
  bool found = false;
  std::string error;
  ASSERT_TRUE(tool::read_crs_file(dir / "p.dat.crs", &crs, &found, &error)) << error;
  EXPECT_EQ(crs.name, "CH1903 / LV03 (EPSG:21781)");

  // Into the newer Swiss grid, whose coordinates are the old ones plus 2 000 000 and
  // 1 000 000 to within a metre or so.
  const Outcome lv95 = run_releve(
      {"import", data + "service.txt", "--map", data + "service.toml", "--to-crs", "EPSG:2056"});
  ASSERT_EQ(lv95.status, 0) << lv95.err;
  const auto lines = testutil::lines_of(lv95.out);
  ASSERT_EQ(lines.size(), 4u);
  const auto [x, y] = xy_of(lines[0]);
  EXPECT_NEAR(x, 2792100, 2);
  EXPECT_NEAR(y, 1145300, 2);

  // --show says how the first rows are read, and writes nothing.
  const Outcome show = testutil::shell(dir.path(), std::string(RELEVE_EXE) + " import " + data +
                                                       "service.txt --map " + data +
                                                       "service.toml --show 3 -o s.dat");
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out,
            data +
                "service.txt, line 8: record 1: 2011 792100 145300 2710 -1.25\n"
                "  year   2011        from date1 \"20110929\" (its calendar year)\n"
                "  x      792100      from x \"792100\"\n"
                "  y      145300      from y \"145300\"\n"
                "  z      2710        from z \"2710\"\n"
                "  value  -1.25       from b \"-1250\" (annual, mm w.e.)\n"
                "  period 2010-09-28 to 2011-09-29, 366 days\n" +
                data +
                "service.txt, line 9: record 2: 2011 792150.5 145400 2760 -0.82\n"
                "  year   2011        from date1 \"20110929\" (its calendar year)\n"
                "  x      792150.5    from x \"792150.5\"\n"
                "  y      145400      from y \"145400\"\n"
                "  z      2760        from z \"2760\"\n"
                "  value  -0.82       from b \"-820\" (annual, mm w.e.)\n"
                "  period 2010-09-28 to 2011-09-29, 366 days\n" +
                data +
                "service.txt, line 10: period 2010-09-28 to 2011-06-07, 252 days: not 300 to "
                "450 days (annual): row left out\n");
  EXPECT_EQ(show.err, "");
  EXPECT_FALSE(fs::exists(dir.path() / "s.dat"));
}

// A map for small tables of the findings and errors: fall-backs for x, a period from d0 to
// d2 with a spring date d1 between, a no-data code, a plausible range.
const char kSmallMap[] = R"(
[table]
separator = "semicolon"
[glacier]
column = "g"
[year]
date = "end"
[dates]
format = "dd.mm.yyyy"
order = ["d0", "d1", "d2"]
[x]
columns = ["e", "e2"]
[y]
columns = "n"
[z]
columns = "h"
[crs]
crs = "EPSG:25832"
[season.annual]
value = "b"
nodata = ["NaN"]
begin = "d0"
end = "d2"
days = [300, 450]
plausible = [-15, 8]
)";

const char kSmallHeader[] = "g;d0;d1;d2;e;e2;n;h;b\n";

// Each kind of finding from a row of its own, as the findings file lists it.
TEST(Import, EachKindOfFinding) {
  struct Row {
    const char* kind;
    std::string row;
    std::string finding;  // after the kind
  } rows[] = {
      {"fallback", "1;01.10.2010;01.05.2011;30.09.2011;;400100;6840000;1200;-1.5",
       "2\tline 3\tx from e2"},
      {"no-height", "1;01.10.2010;01.05.2011;30.09.2011;400100;;6840000;;-1.5",
       "2\tline 3\th empty: kept with z 0"},
      {"empty", "1;01.10.2010;01.05.2011;30.09.2011;400100;;6840000;1200;NaN",
       "-\tline 3\tb empty: row left out"},
      {"duplicate", "1;01.10.2009;01.05.2010;30.09.2010;400000;;6840000;1200;-1",
       "2\tline 3\tthe same record as line 2 (record 1): kept"},
      {"dates-out-of-order", "1;28.09.2010;05.05.2010;14.09.2011;400100;;6840000;1200;-1.5",
       "2\tline 3\tdates out of order: d0 2010-09-28, d1 2010-05-05, d2 2011-09-14"},
      {"nodata-like", "1;01.10.2010;01.05.2011;30.09.2011;400100;;6840000;1200;-9.99",
       "2\tline 3\tb -9.99 looks like a no-data code: kept"},
      {"implausible", "1;01.10.2010;01.05.2011;30.09.2011;400100;;6840000;1200;-25.3",
       "2\tline 3\tb -25.3 m w.e. is outside -15 to 8 for annual: kept"},
      {"period", "1;01.10.2010;01.05.2011;09.06.2011;400100;;6840000;1200;1.2",
       "-\tline 3\tperiod 2010-10-01 to 2011-06-09, 251 days: not 300 to 450 days (annual): row "
       "left out"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    TempDir dir;
    testutil::write_file(dir / "m.toml", kSmallMap);
    testutil::write_file(dir / "t.csv", std::string(kSmallHeader) +
                                            "1;01.10.2009;01.05.2010;30.09.2010;400000;;6840000;"
                                            "1200;-1\n" +
                                            row.row + "\n");
    const Outcome o = testutil::shell(
        dir.path(), std::string(RELEVE_EXE) + " import t.csv --map m.toml -o p.dat --report r.txt");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(testutil::read_file(dir / "p.dat.findings"),
              "# releve import of t.csv\n" + std::string(row.kind) + "\t" + row.finding + "\n");
    const std::string detail = row.finding.substr(row.finding.find("\tline 3\t") + 8);
    EXPECT_EQ(testutil::read_file(dir / "r.txt"),
              "t.csv, line 3: " + detail + " (" + row.kind + ")\n");
    EXPECT_NE(o.err.find("  findings: 1 " + std::string(row.kind) + ";"), std::string::npos)
        << o.err;
  }
}

// The heights held against the glacier's range in the inventory when the map says the
// inventory knows its ids: Nigardsbreen (2297, 322 to 1940 m in RGI 6.0) takes 200 m above
// and below within 100 m, and a glacier the inventory does not know is said.
TEST(Import, HeightsOutsideTheGlacier) {
  std::string map = kSmallMap;
  map.replace(map.find("column = \"g\"\n"), 12, "column = \"g\"\nids = \"nve\"\n");
  TempDir dir;
  testutil::write_file(dir / "m.toml", map);
  testutil::write_file(dir / "t.csv", std::string(kSmallHeader) +
                                          "2297;01.10.2009;01.05.2010;30.09.2010;400000;;6840000;"
                                          "2100;-1\n"
                                          "2297;01.10.2009;01.05.2010;30.09.2010;400050;;6840000;"
                                          "2000;-1\n"
                                          "2297;01.10.2009;01.05.2010;30.09.2010;400100;;6840000;"
                                          "200;-1\n"
                                          "2297;01.10.2009;01.05.2010;30.09.2010;400150;;6840000;"
                                          ";-1\n"
                                          "7;01.10.2009;01.05.2010;30.09.2010;400200;;6840000;"
                                          "9000;-1\n");
  const Outcome o = testutil::shell(
      dir.path(), std::string(RELEVE_EXE) + " import t.csv --map m.toml --glacier 2297 -o p.dat");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(testutil::read_file(dir / "p.dat.findings"),
            "# releve import of t.csv\n"
            "height-outside-glacier\t1\tline 2\tz 2100 m outside the heights of Nigardsbreen "
            "(RGI60-08.01126), 322 to 1940 m give or take 100 m: kept\n"
            "height-outside-glacier\t3\tline 4\tz 200 m outside the heights of Nigardsbreen "
            "(RGI60-08.01126), 322 to 1940 m give or take 100 m: kept\n"
            "no-height\t4\tline 5\th empty: kept with z 0\n");
  EXPECT_NE(o.err.find("  findings: 2 height-outside-glacier, 1 no-height;"), std::string::npos)
      << o.err;

  const Outcome unknown = testutil::shell(
      dir.path(), std::string(RELEVE_EXE) + " import t.csv --map m.toml --glacier 7 -o q.dat");
  ASSERT_EQ(unknown.status, 0) << unknown.err;
  EXPECT_NE(unknown.err.find("\n  heights: not checked (glacier 7 is not in "), std::string::npos)
      << unknown.err;
  EXPECT_EQ(testutil::read_file(dir / "q.dat.findings"), "# releve import of t.csv\n");
}

// What ends an import made with a map, each with its whole message; nothing is written.
TEST(Import, MapErrors) {
  const std::string ok_row = "1;01.10.2010;01.05.2011;30.09.2011;400100;;6840000;1200;-1.5\n";
  struct Row {
    const char* name;
    std::string map, table;
    std::vector<std::string> options;
    std::string err;
  } rows[] = {
      {"a map naming a column the table lacks",
       kSmallMap,
       "g;d0;d1;d2;e;n;h;b\n" + ok_row,
       {},
       "releve: m.toml: [x] e2: t.csv has no such column; its columns are g, d0, d1, d2, e, n, "
       "h, b\n"},
      {"a unit the import does not know",
       std::string(kSmallMap) + "unit = \"furlongs w.e.\"\n",
       kSmallHeader + ok_row,
       {},
       "releve: m.toml, line 26: season.annual.unit \"furlongs w.e.\" is not a unit the import "
       "knows (m w.e., cm w.e., mm w.e., kg m-2)\n"},
      {"a date that does not parse",
       kSmallMap,
       kSmallHeader + std::string("1;01.10.2010;2011-05-01;30.09.2011;400100;;6840000;1200;-1\n"),
       {},
       "releve: t.csv, line 2: d1 is not a date in the form dd.mm.yyyy: \"2011-05-01\"\n"},
      {"every row filtered out",
       kSmallMap,
       kSmallHeader + ok_row,
       {"--glacier", "9999"},
       "releve: t.csv: nothing kept: no row of the 1 passes --glacier 9999; g holds 1\n"},
      {"every row left out",
       kSmallMap,
       kSmallHeader + std::string("1;01.10.2010;01.05.2011;30.09.2011;;;6840000;1200;-1\n"
                                  "1;01.10.2010;01.05.2011;09.06.2011;400100;;6840000;1200;-1\n"),
       {},
       "releve: t.csv: nothing kept: each of the 2 rows that pass the filters is left out: for an "
       "empty field (1 e or e2), 1 period not 300 to 450 days long (--report FILE names each "
       "row)\n"},
      {"a season the map lacks",
       kSmallMap,
       kSmallHeader + ok_row,
       {"--season", "winter"},
       "releve: --season winter: m.toml has no season winter (it has annual)\n"},
      {"a CRS in degrees",
       std::string(kSmallMap),
       kSmallHeader + ok_row,
       {"--to-crs", "EPSG:4326"},
       "releve: --to-crs: WGS 84 (EPSG:4326) is in degrees, and the grid of the run is in "
       "metres: give --to-crs with a projected CRS (--allow-degrees writes degrees)\n"},
      {"coordinates outside the map's CRS",
       kSmallMap,
       kSmallHeader + std::string("1;01.10.2010;01.05.2011;30.09.2011;40;;68;1200;-1\n"),
       {},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    testutil::write_file(dir / "m.toml", row.map);
    testutil::write_file(dir / "t.csv", row.table);
    std::string command = std::string(RELEVE_EXE) + " import t.csv --map m.toml -o p.dat";
    for (const std::string& a : row.options) command += " " + a;
    const Outcome o = testutil::shell(dir.path(), command);
    EXPECT_EQ(o.status, 2);
    if (!row.err.empty()) {
      EXPECT_EQ(o.err, row.err);
    } else {
      EXPECT_NE(o.err.find("outside the area of use of ETRS89 / UTM zone 32N (EPSG:25832)"),
                std::string::npos)
          << o.err;
    }
    EXPECT_EQ(testutil::names_in(dir.path()), (std::vector<std::string>{"m.toml", "t.csv"}));
  }
}

// Hostile and broken tables: a stray quote in the NVE table, a separator given, an empty or
// binary table, a GIS table that is in truth a VRT reaching for the network, a CRS that is a
// URL, and standard output on a full disk; each ends with one line and status 2.
TEST(Import, BrokenAndHostileTables) {
  TempDir dir;
  std::string nve = testutil::read_file(nve_table());
  // A quote at the start of the remark (the 18th field) of line 1941.
  std::size_t at = 0;
  for (int n = 1; n < 1941; ++n) at = nve.find('\n', at) + 1;
  for (int field = 1; field < 18; ++field) at = nve.find(';', at) + 1;
  nve.insert(at, "\"");
  testutil::write_file(dir / "stray.csv", nve);
  testutil::write_file(dir / "semi.csv",
                       "id;note, with, commas;year;x;y;z;b\n1;a, b;2001;1;2;3;4\n");
  testutil::write_file(dir / "empty.csv", "");
  testutil::write_file(dir / "binary.csv", std::string("PK\x03\x04\x14\x00\x06\x00", 8));
  const std::string vrt =
      "<OGRVRTDataSource><OGRVRTLayer name=\"s\"><SrcDataSource>/vsicurl/http://127.0.0.1:9/"
      "s.csv</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>\n";
  testutil::write_file(dir / "vrt.gpkg", vrt);
  testutil::write_file(dir / "vrt.xlsx", vrt);
  const std::vector<std::string> columns = {"--year", "year", "--x", "x",       "--y",
                                            "y",      "--z",  "z",   "--value", "b"};
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {"a stray quote",
       {"stray.csv", "--map", "nve", "--glacier", "2297"},
       "releve: stray.csv, line 1941: a quote opens a field there and runs on to line 2409 over "
       "lines that read as rows of their own (line 1942 has 19 fields); --lenient-quotes reads it "
       "as a character\n"},
      {"an empty table",
       {"empty.csv"},
       "releve: empty.csv: holds no header row (the file is empty)\n"},
      {"a binary file named .csv",
       {"binary.csv"},
       "releve: binary.csv, line 1: holds the control byte 0x03, so it is not a text table "
       "(CSV)\n"},
      {"a VRT named .gpkg",
       {"vrt.gpkg"},
       "releve: vrt.gpkg: cannot read it as a table (CSV, XLSX, ODS, GeoPackage or ESRI "
       "Shapefile)\n"},
      {"a VRT named .xlsx",
       {"vrt.xlsx"},
       "releve: vrt.xlsx: cannot read it as a table (CSV, XLSX, ODS, GeoPackage or ESRI "
       "Shapefile)\n"},
      {"a CRS that is a URL",
       {"semi.csv", "--from-crs", "http://127.0.0.1:9/crs.wkt"},
       "releve: --from-crs: \"http://127.0.0.1:9/crs.wkt\" is not a CRS: give an authority code "
       "such as EPSG:25832 or a WKT or a PROJ string (+proj=...)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {RELEVE_EXE, "import"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    if (row.args.size() < 2 || row.args[1] != "--map")
      args.insert(args.end(), columns.begin(), columns.end());
    args.insert(args.end(), {"-o", "p.dat"});
    testutil::Launch here;
    here.dir = dir.path();
    const Outcome o = testutil::run(args, here);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, row.err);
    EXPECT_FALSE(fs::exists(dir.path() / "p.dat"));
  }

  // The stray quote read as a character, and said so.
  testutil::Launch in_dir;
  in_dir.dir = dir.path();
  const Outcome lenient = testutil::run({RELEVE_EXE, "import", "stray.csv", "--map", "nve",
                                         "--glacier", "2297", "--lenient-quotes", "-o", "p.dat"},
                                        in_dir);
  ASSERT_EQ(lenient.status, 0) << lenient.err;
  EXPECT_EQ(testutil::lines_of(lenient.err).back(),
            "  quotes: 4202 lines read as 4201 rows and a header; 1 quote that did not close "
            "read as a character (--lenient-quotes)");
  EXPECT_EQ(testutil::read_file(dir / "p.dat"),
            run_releve({"import", nve_table(), "--map", "nve", "--glacier", "2297"}).out);

  // The separator given takes effect where the header would suggest another.
  std::vector<std::string> args = {"import", dir / "semi.csv", "--separator", "semicolon"};
  args.insert(args.end(), columns.begin(), columns.end());
  EXPECT_EQ(run_releve(args).out, "2001 1 2 3 4\r\n");

  // Standard output on a full disk.
  testutil::Launch full;
  full.dir = dir.path();
  full.out_file = "/dev/full";
  std::vector<std::string> argv = {RELEVE_EXE, "import", "semi.csv"};
  argv.insert(argv.end(), columns.begin(), columns.end());
  const Outcome o = testutil::run(argv, full);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "releve: standard output: cannot write it: No space left on device\n");
}

// --quiet leaves standard error empty; the files are written all the same.
TEST(Import, QuietSaysNothing) {
  TempDir dir;
  const Outcome o = run_releve(
      {"import", nve_table(), "--map", "nve", "--glacier", "1094", "-q", "-o", dir / "p.dat"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(testutil::names_in(dir.path()),
            (std::vector<std::string>{"p.dat", "p.dat.crs", "p.dat.findings", "p.dat.periods"}));
}

}  // namespace
}  // namespace releve
