// The parts of releve import, each as a table: the rules of a field, the column map, and the
// split of a CSV text.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "releve/import.hpp"
#include "testutil/testutil.hpp"
#include "tool/tool.hpp"

namespace releve::imp {
namespace {

// A named format refuses dates written another way: 2011-09-29 fails as kCompact, and 29/09/2011
// fails as kDayFirst but passes as kAny. The February rows fix the Gregorian century rule: 2000
// has a 29th, 1900 has none. A two-digit year fails even under kAny. Rows that must fail carry an
// empty iso, which is never compared.
TEST(ImportFields, Dates) {
  struct Row {
    const char* text;
    DateFormat format;
    bool ok;
    const char* iso;
  } rows[] = {
      {"20110929", DateFormat::kCompact, true, "2011-09-29"},
      {"20120229", DateFormat::kCompact, true, "2012-02-29"},
      {"20110229", DateFormat::kCompact, false, ""},  // not a leap year
      {"20000229", DateFormat::kCompact, true, "2000-02-29"},
      {"19000229", DateFormat::kCompact, false, ""},
      {"2011-09-29", DateFormat::kCompact, false, ""},
      {"29.09.2011 00:00", DateFormat::kDayFirst, true, "2011-09-29"},
      {"29/09/2011", DateFormat::kDayFirst, false, ""},
      {"31.04.2011", DateFormat::kDayFirst, false, ""},
      {"2011-09-29T10:00:00", DateFormat::kIso, true, "2011-09-29"},
      {"2011-09-29 10:00", DateFormat::kIso, true, "2011-09-29"},
      {"2011/09/29", DateFormat::kIso, false, ""},
      {"2011/09/29", DateFormat::kAny, true, "2011-09-29"},
      {"29/09/2011", DateFormat::kAny, true, "2011-09-29"},
      {"20110929", DateFormat::kAny, true, "2011-09-29"},
      {"00000000", DateFormat::kAny, false, ""},
      {"1963-13-01", DateFormat::kAny, false, ""},
      {"23.05.63", DateFormat::kAny, false, ""},
      {"", DateFormat::kAny, false, ""},
  };
  for (const Row& row : rows) {
    Date d;
    // When a date that should parse does not, d keeps its default of day 0, so the check below
    // fails too instead of reading an unset value.
    EXPECT_EQ(parse_date(row.text, row.format, &d), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(iso_date(d.days), row.iso) << row.text;
    }
  }
  // Fixed anchors for the day count. The round trip below would still pass if parse_date and
  // iso_date were wrong by the same shift, so day 0 and a known span are checked by themselves.
  // The 252 days run over a year's end and a February of 28 days.
  Date a, b;
  ASSERT_TRUE(parse_date("19700101", DateFormat::kCompact, &a));
  EXPECT_EQ(a.days, 0);
  ASSERT_TRUE(parse_date("20100928", DateFormat::kCompact, &a));
  ASSERT_TRUE(parse_date("20110607", DateFormat::kCompact, &b));
  EXPECT_EQ(b.days - a.days, 252);
  // Every day of four centuries back to its text.
  for (long long day = -200000; day < 200000; day += 7) {
    Date d;
    // Negative days lie before 1970, so the round trip covers both sides of day 0. ASSERT ends the
    // test at the first bad day; EXPECT could report tens of thousands of them.
    ASSERT_TRUE(parse_date(iso_date(day), DateFormat::kIso, &d)) << day;
    ASSERT_EQ(d.days, day);
  }
}

// The shift works on text, so the results are compared as strings. Without an exponent the point
// itself moves and spare zeros go: -1250 by 3 gives -1.25, and 85 by 3 is padded to 0.085. With an
// exponent the digits stay and only the exponent drops: -2.5E+2 by 3 gives -2.5e-1, written with a
// small e. A bare point at either end and a leading plus are taken; NaN is refused.
TEST(ImportFields, UnitsMoveTheDecimalPointExactly) {
  struct Row {
    const char* number;
    int places;
    bool ok;
    const char* out;
  } rows[] = {
      {"-1250", 3, true, "-1.25"},     {"85", 3, true, "0.085"},   {"0", 3, true, "0"},
      {"-0.5", 3, true, "-0.0005"},    {"1430.", 3, true, "1.43"}, {"+12", 2, true, "0.12"},
      {"123456", 2, true, "1234.56"},  {".5", 2, true, "0.005"},   {"1e3", 3, true, "1e0"},
      {"-2.5E+2", 3, true, "-2.5e-1"}, {"1.25", 0, true, "1.25"},  {"1 2", 3, false, ""},
      {"NaN", 3, false, ""},           {"abc", 3, false, ""},
  };
  for (const Row& row : rows) {
    std::string out;
    EXPECT_EQ(shift_decimal(row.number, row.places, &out), row.ok) << row.number;
    if (row.ok) {
      EXPECT_EQ(out, row.out) << row.number;
    }
  }
  struct Unit {
    const char* name;
    bool ok;
    int places;
  } units[] = {{"m w.e.", true, 0}, {"cm w.e.", true, 2}, {"mm w.e.", true, 3},
               {"kg m-2", true, 3}, {"mm", false, 0},     {"m", false, 0}};
  for (const Unit& u : units) {
    // Starts at -1, a count no unit has, so a value_unit that returns true without setting places
    // is caught even for m w.e., whose right answer is 0.
    int places = -1;
    EXPECT_EQ(value_unit(u.name, &places), u.ok) << u.name;
    if (u.ok) {
      EXPECT_EQ(places, u.places) << u.name;
    }
  }
}

TEST(ImportFields, NodataLookAlikesAndRounding) {
  for (const char* yes : {"9.99", "-9.99", "99.9", "999", "-9999", "9999.00", "+99.99"}) {
    EXPECT_TRUE(looks_like_nodata(yes)) << yes;
  }
  // Near misses, one for each part of the rule: 9.9 and 99 have only two nines, 0.999 is below 1,
  // and 1999, -1.99 and 9.98 hold a digit other than nine.
  for (const char* no : {"9.9", "0.999", "-1.99", "99", "1999", "9.98", "0"}) {
    EXPECT_FALSE(looks_like_nodata(no)) << no;
  }
  // Rounding goes to the nearest multiple of the resolution, not to a number of decimals:
  // 1234.5678 at 0.5 is 2469.1 steps, so 2469 steps or 1234.5, while 1234.76 is 2469.5 steps and a
  // little, so 2470 steps or 1235. A small negative value that rounds to zero must lose its sign,
  // hence "0" for -0.001.
  struct Row {
    double v, resolution;
    const char* out;
  } rows[] = {
      {6841500.999999997, 0.01, "6841501"},
      {6841500.994, 0.01, "6841500.99"},
      {500000.0000001, 0.01, "500000"},
      {-0.001, 0.01, "0"},
      {1234.5678, 0.5, "1234.5"},
      {1234.76, 0.5, "1235"},
      {1234.5678, 1, "1235"},
      {0.123456, 0.001, "0.123"},
  };
  for (const Row& row : rows) EXPECT_EQ(rounded(row.v, row.resolution), row.out) << row.v;
}

// A map read whole, and the shipped NVE map.
// A year's period is the median of its records' dates, of the records whose dates make one:
// a stake set and read on one day, or read in the next calendar year, says nothing of it.
TEST(ImportFields, PeriodsOfTheRecordsWhoseDatesMakeOne) {
  // Takes the day numbers from the tool library and not from parse_date, so a fault in the
  // import's own date reading cannot hide in the expected periods.
  auto day = [](int y, int m, int d) { return tool::days_since_epoch({y, m, d}); };
  const std::vector<Dated> records = {
      {1967, std::nullopt, day(1967, 10, 9)},      // no begin: the end alone
      {1967, day(1967, 10, 9), day(1968, 10, 7)},  // read in the next year
      {1968, day(1967, 10, 9), day(1968, 10, 7)},
      {1968, day(1967, 10, 1), day(1968, 9, 30)},
      {1968, day(1967, 10, 20), day(1968, 10, 20)},
      {1969, day(1969, 9, 1), day(1969, 9, 1)},  // set and read on one day
      {1970, std::nullopt, std::nullopt},
  };
  // The last column counts the year's records whether or not their dates are used: 1967 has two,
  // though the one read in 1968 gives neither date. For 1968 the begins are 1, 9 and 20 October
  // and the ends 30 September, 7 and 20 October, so the medians are 9 and 7 October. The one
  // record of 1969 begins and ends on the same day, which leaves both dates as "-".
  EXPECT_EQ(periods_text(records),
            "# year\tbegin\tend\trecords\n"
            "1967\t-\t1967-10-09\t2\n"
            "1968\t1967-10-09\t1968-10-07\t3\n"
            "1969\t-\t-\t1\n"
            "1970\t-\t-\t1\n");
}

// Where keys exclude each other the map uses one of them: year.date and not year.column,
// crs.zone_column and not crs.crs or crs.column. Columns are given both as a list and as a single
// text, since a map may use either form.
TEST(ImportMap, ReadsEveryKey) {
  const char* text = R"(about = "a test"
[table]
separator = "blanks"
comment = "%"
skip = 2
decimal = ","
[glacier]
column = "g"
ids = "rgi"
[year]
date = "end"
[dates]
format = "yyyy-mm-dd"
nodata = ["0000-00-00", 0]
order = ["d0", "d1"]
[x]
columns = ["e", "e2"]
unit = "m"
[y]
columns = "n"
[z]
columns = ["h"]
nodata = [-9999]
[crs]
zone_column = "zone"
zone_crs = "EPSG:326{zone}"
resolution = 0.5
[season.winter]
value = ["bw", "bw2"]
unit = "cm w.e."
nodata = ["NaN"]
begin = "d0"
end = "d1"
days = [150, 280]
plausible = [-1, 6.5]
)";
  ColumnMap m;
  std::string error;
  ASSERT_TRUE(read_map(text, "t.toml", &m, &error)) << error;
  // The map spells the separator as a word, while ColumnMap holds the character; " " stands for
  // runs of blanks.
  EXPECT_EQ(m.separator, " ");
  EXPECT_EQ(m.comment, "%");
  EXPECT_EQ(m.skip, 2);
  EXPECT_TRUE(m.decimal_comma);
  EXPECT_EQ(m.glacier_column, "g");
  EXPECT_EQ(m.glacier_ids, "rgi");
  EXPECT_EQ(m.year_date, "end");
  EXPECT_EQ(m.date_format, DateFormat::kIso);
  // The second code is the TOML integer 0, not a text. It has to arrive as "0", because no-data
  // codes are kept as strings; the -9999 of [z] below goes the same way.
  EXPECT_EQ(m.date_nodata, (std::vector<std::string>{"0000-00-00", "0"}));
  EXPECT_EQ(m.date_order, (std::vector<std::string>{"d0", "d1"}));
  EXPECT_EQ(m.x.columns, (std::vector<std::string>{"e", "e2"}));
  EXPECT_EQ(m.y.columns, (std::vector<std::string>{"n"}));
  EXPECT_EQ(m.z.nodata, (std::vector<std::string>{"-9999"}));
  EXPECT_EQ(m.zone_column, "zone");
  EXPECT_EQ(m.zone_crs, "EPSG:326{zone}");
  EXPECT_EQ(m.resolution, 0.5);
  // ASSERT, since seasons[0] is read next and would be out of bounds on an empty list.
  ASSERT_EQ(m.seasons.size(), 1u);
  const Season& s = m.seasons[0];
  EXPECT_EQ(s.name, "winter");
  EXPECT_EQ(s.value.columns, (std::vector<std::string>{"bw", "bw2"}));
  // Derived from the unit and not a key of its own: cm w.e. moves the point by 2.
  EXPECT_EQ(s.value.places, 2);
  EXPECT_EQ(s.value.nodata, (std::vector<std::string>{"NaN"}));
  EXPECT_EQ(s.min_days, 150);
  EXPECT_EQ(s.max_days, 280);
  // The lower bound is an integer in the map and the upper one a decimal; both forms must be
  // accepted.
  EXPECT_EQ(s.low, -1);
  EXPECT_EQ(s.high, 6.5);

  ColumnMap nve;
  ASSERT_TRUE(load_map("nve", &nve, &error)) << error;
  EXPECT_EQ(nve.name, "map nve");
  // The order matters: the first column that holds a value wins, so utm_east3 serves only where
  // utm_east holds none.
  EXPECT_EQ(nve.x.columns, (std::vector<std::string>{"utm_east", "utm_east3"}));
  EXPECT_EQ(nve.zone_column, "utm_zone");
  ASSERT_EQ(nve.seasons.size(), 3u);
  EXPECT_EQ(season_of(nve, "winter")->value.columns, (std::vector<std::string>{"balance_winter"}));
}

// Each map a user can get wrong, with its whole message.
TEST(ImportMap, Errors) {
  // The line in a message depends on the kind of mistake. A bad key or value is reported at its
  // own line, but something wrong with a table as a whole, such as a season without a value column
  // or a year with both column and date, is reported at the table's header. The lists of known
  // keys and units are part of the text, so adding one to the import changes the rows here.
  struct Row {
    const char* text;
    const char* error;
  } rows[] = {
      {"[tabel]\nseparator = \";\"\n",
       "t.toml, line 1: the map has no key tabel (it has about, table, glacier, year, dates, x, "
       "y, z, crs, season)"},
      {"[table]\nseperator = \";\"\n",
       "t.toml, line 2: table has no key seperator (it has separator, comment, skip, decimal)"},
      {"[table]\nseparator = \"|\"\n",
       "t.toml, line 2: table.separator \"|\" is not comma, semicolon, tab or blanks"},
      {"[table]\nskip = \"two\"\n",
       "t.toml, line 2: table.skip is not a whole number of 0 or more"},
      {"[glacier]\ncolumn = \"g\"\nids = \"wgms\"\n",
       "t.toml, line 3: glacier.ids \"wgms\" is not ids the import knows (nve, rgi)"},
      {"[glacier]\nid = \"g\"\n", "t.toml, line 2: glacier has no key id (it has column, ids)"},
      {"[x]\ncolumns = [1.5]\n", "t.toml, line 2: x.columns holds an item that is not a text"},
      {"[x]\ncolumns = \"e\"\nunit = \"ft\"\n",
       "t.toml, line 3: x.unit \"ft\" is not a unit the import knows (m)"},
      {"[season.annual]\nvalue = \"b\"\nunit = \"inch w.e.\"\n",
       "t.toml, line 3: season.annual.unit \"inch w.e.\" is not a unit the import knows (m w.e., "
       "cm w.e., mm w.e., kg m-2)"},
      {"[season.annual]\nunit = \"mm w.e.\"\n",
       "t.toml, line 1: season.annual names no value column (value = ...)"},
      {"[season.annual]\nvalue = \"b\"\ndays = [300, 450]\n",
       "t.toml, line 3: season.annual.days needs the period's begin and end columns"},
      {"[season.annual]\nvalue = \"b\"\nbegin = \"a\"\nend = \"b\"\ndays = [450, 300]\n",
       "t.toml, line 5: season.annual.days is not two numbers [low, high]"},
      {"[dates]\nformat = \"mm/dd/yyyy\"\n",
       "t.toml, line 2: dates.format \"mm/dd/yyyy\" is not a date format the import knows "
       "(yyyymmdd, dd.mm.yyyy, yyyy-mm-dd or any)"},
      {"[year]\ncolumn = \"y\"\ndate = \"end\"\n",
       "t.toml, line 1: year has a column and a date: give one"},
      {"[crs]\ncrs = \"EPSG:21781\"\nzone_column = \"z\"\n",
       "t.toml, line 1: crs gives more than one of crs, column and zone_column"},
      {"[crs]\nzone_column = \"z\"\nzone_crs = \"EPSG:25832\"\n",
       "t.toml, line 3: crs.zone_crs has no {zone} to put the zone in"},
      {"[crs]\nresolution = 0\n", "t.toml, line 2: crs.resolution is not above 0"},
      {"[x]\ncolumns = \"e\n",
       "t.toml, line 2: Error while parsing string: unescaped control characters other than TAB "
       "(U+0009) are explicitly prohibited"},
  };
  for (const Row& row : rows) {
    // A new map and error for each row, so that nothing read or reported for one text can carry
    // over to the next.
    ColumnMap m;
    std::string error;
    EXPECT_FALSE(read_map(row.text, "t.toml", &m, &error)) << row.text;
    EXPECT_EQ(error, row.error) << row.text;
  }
}

// A CSV text split into rows: comments, separators, quotes over lines, and the quotes that do
// not close.
TEST(ImportCsv, Splits) {
  struct Row {
    const char* name;
    std::string text;
    CsvOptions options;
    std::vector<std::string> columns;
    std::vector<std::string> rows;  // each row's place and fields joined by |
    long long joined_rows, joined_lines;
  } rows[] = {
      {"comment header, semicolons",
       "# a service\n# units: mm\nid;b\n1;-1250\n\n2;85\n",
       {"", "#", 0, false},
       {"id", "b"},
       {"line 4|1|-1250", "line 6|2|85"},
       0,
       0},
      {"lines skipped, blanks between columns",
       "a made-up header\nwith two lines\n  id   x    b\n  1  10.5  -3\n2\t11\t4  \n",
       {"", "", 2, false},
       {"id", "x", "b"},
       {"line 4|1|10.5|-3", "line 5|2|11|4"},
       0,
       0},
      {"a quoted field over two lines, a doubled quote, a quote inside a field",
       "id,note,b\n1,\"a \"\"long\"\"\nnote\",2\n3,5\"6,7\n",
       {"", "", 0, false},
       {"id", "note", "b"},
       {"line 2|1|a \"long\"\nnote|2", "line 4|3|5\"6|7"},
       1,
       1},
      {"the separator given: semicolons under a header of commas",
       "id;note, with, commas;b\n1;x, y;2\n",
       {";", "", 0, false},
       {"id", "note, with, commas", "b"},
       {"line 2|1|x, y|2"},
       0,
       0},
      {"CR LF and a byte-order mark",
       "\xEF\xBB\xBFid\tb\r\n1\t2\r\n",
       {"", "", 0, false},
       {"id", "b"},
       {"line 2|1|2"},
       0,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Table t;
    std::string error;
    ASSERT_TRUE(read_csv(row.text, "t.csv", row.options, &t, &error)) << error;
    EXPECT_EQ(t.columns, row.columns);
    std::vector<std::string> got;
    // Written imp::Row because the test's own Row hides the import's. Joining the place and the
    // fields lets one comparison check the position, number and order of the fields together.
    for (const imp::Row& r : t.rows) {
      std::string line = r.place;
      for (const std::string& f : r.fields) line += "|" + f;
      got.push_back(line);
    }
    EXPECT_EQ(got, row.rows);
    EXPECT_EQ(t.joined_rows, row.joined_rows);
    // Counts only the lines beyond the first of a joined row: a field over two lines adds 1 here,
    // not 2.
    EXPECT_EQ(t.joined_lines, row.joined_lines);
  }
}

TEST(ImportCsv, QuotesThatDoNotClose) {
  struct Row {
    const char* name;
    std::string text;
    std::string error;
    std::vector<std::string> lenient;  // the rows' first and last fields under lenient quotes
  } rows[] = {
      {"a stray quote at the start of a remark",
       "id;note;b\n1;ok;2\n2;\"stray;3\n3;ok;4\n4;ok;5\n",
       "t.csv, line 3: a quote opens a field there and does not close: the rest of the table (3 "
       "lines) would be one field; --lenient-quotes reads it as a character",
       {"1|2", "2|3", "3|4", "4|5"}},
      {"a quote that closes on a later line with a stray quote",
       "id;note;b\n1;\"stray;2\n2;ok\";3;9\n3;ok;4\n",
       "t.csv, line 2: a quote opens a field there and closes on line 3, leaving 4 fields where "
       "the header has 3; --lenient-quotes reads it as a character",
       {"1|2", "2|3", "3|4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Table t;
    std::string error;
    EXPECT_FALSE(read_csv(row.text, "t.csv", {"", "", 0, false}, &t, &error));
    EXPECT_EQ(error, row.error);
    // The same table and error go in again after the strict read failed, so rows or counts left
    // over from that attempt would show in the checks below.
    ASSERT_TRUE(read_csv(row.text, "t.csv", {"", "", 0, true}, &t, &error)) << error;
    std::vector<std::string> got;
    for (const imp::Row& r : t.rows) got.push_back(r.fields.front() + "|" + r.fields.back());
    EXPECT_EQ(got, row.lenient);
    // Only a quote that opened a field counts. In the second text the one after "ok" stands inside
    // an unquoted field, where it is an ordinary character, so the count stays 1.
    EXPECT_EQ(t.unclosed_quotes, 1);
  }
  Table t;
  std::string error;
  // An empty text and a text with nothing left after comments and blank lines both lack a header
  // row, but the messages differ so that the user can tell an empty file from a wrong comment
  // prefix or skip.
  EXPECT_FALSE(read_csv("", "t.csv", {}, &t, &error));
  EXPECT_EQ(error, "t.csv: holds no header row (the file is empty)");
  EXPECT_FALSE(read_csv("# only\n\n", "t.csv", {"", "#", 0, false}, &t, &error));
  EXPECT_EQ(error, "t.csv: holds no header row (every line is blank, skipped or a comment)");
}

}  // namespace
}  // namespace releve::imp
