// The one command: over every glacier of the NVE stake table, and on small tables where each
// of its promises can be seen (the folder replaced whole, a step's own message, the run's
// bytes, the check's losses in the status and the report).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bilan/bilan.hpp"
#include "testutil/svg.hpp"
#include "testutil/testutil.hpp"

namespace bilan {
namespace {

namespace fs = std::filesystem;
using testutil::Outcome;

const std::string kTable =
    std::string(BILAN_EXAMPLES) + "/nve/2023-08-28_stake_mb_Hydra2_corrected.csv";

// The NVE ids of the link table, in its order.
std::vector<std::string> nve_ids() {
  std::vector<std::string> ids;
  const auto lines = testutil::lines_of(
      testutil::read_file(std::string(BILAN_EXAMPLES) + "/nve/nve_glacier_rgi.csv"));
  for (std::size_t i = 1; i < lines.size(); ++i)
    ids.push_back(lines[i].substr(0, lines[i].find(',')));
  return ids;
}

// Every glacier of the table: the chain finishes, names the RGI glacier it used and leaves
// its files, or says in one line why the glacier cannot have a series and writes nothing.
// Eight at a time, as child processes, each worker taking the next glacier when its own ends.
TEST(Chain, EveryGlacierOfTheNveTable) {
  const std::map<std::string, std::string> cannot = {
      {"1144",
       "bilan: 18 points of 70 (their heights 640-1147 m) stand beyond the hypsometry's "
       "800-1250 m (RGI60-08.00295 of 08_rgi60_Scandinavia_hypso.csv) by more than a band: is "
       "it the glacier they were measured on? (--force to go on)\n"},
  };
  const std::vector<std::string> ids = nve_ids();
  ASSERT_EQ(ids.size(), 32u);
  testutil::TempFolder dir;
  std::vector<Outcome> outcomes(ids.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < ids.size(); i = next++) {
        testutil::Launch how;
        how.dir = dir.path();
        outcomes[i] = testutil::run(
            {BILAN_EXE, "--table", kTable, "--glacier", ids[i], "-o", "g" + ids[i]}, how);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  int finished = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    SCOPED_TRACE("NVE glacier " + id);
    const Outcome& o = outcomes[i];
    const fs::path out = dir.path() / ("g" + id);
    if (cannot.count(id)) {
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(testutil::lines_of(o.err).back() + "\n", cannot.at(id));
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string named = o.out.substr(0, o.out.find('\n'));
    EXPECT_NE(named.find(", NVE " + id + ") from "), std::string::npos) << named;
    EXPECT_EQ(named.find("bilan: "), 0u) << named;
    EXPECT_NE(named.find("(RGI60-08."), std::string::npos) << named;
    for (const char* file : {"points.dat", "input1.txt", "check.txt", "massbal", "file8b.txt",
                             "series.csv", "report.html", "mass_balance.csv"}) {
      EXPECT_TRUE(fs::exists(out / file)) << file;
    }
    EXPECT_GT(testutil::lines_of(testutil::read_file(out / "series.csv")).size(), 1u);
    EXPECT_TRUE(testutil::Xml(testutil::read_file(out / "report.html")).ok());
    ++finished;
  }
  EXPECT_EQ(finished, 31);
}

// A stake table of NVE's columns, of the rows given as "glacier;east;north;altitude;balance;
// spring date", the balance year from 1 October of the year before to 30 September.
std::string table_of(const std::vector<std::string>& rows) {
  std::string text =
      "\xEF\xBB\xBFglacier_id;utm_zone;utm_east3;utm_north4;altitude5;altitude;utm_east;"
      "utm_north;balance_netto;dt_prev_year_min_date;dt_curr_year_max_date;"
      "dt_curr_year_min_date\n";
  for (const std::string& row : rows) {
    std::vector<std::string> f;
    std::istringstream in(row);
    for (std::string field; std::getline(in, field, ';');) f.push_back(field);
    const int year = std::stoi(f[5].substr(6, 4));
    text += f[0] + ";32;;;;" + f[3] + ";" + f[1] + ";" + f[2] + ";" + f[4] + ";01.10." +
            std::to_string(year - 1) + " 00:00;" + f[5] + ";30.09." + std::to_string(year) +
            " 00:00\n";
  }
  return text;
}

// Nigardsbreen's heights, three years of six stakes on two lines of a 500 m grid.
std::vector<std::string> three_years(int first) {
  std::vector<std::string> rows;
  for (int year = first; year < first + 3; ++year) {
    for (int k = 0; k < 6; ++k) {
      rows.push_back("2297;" + std::to_string(400100 + 500 * (k % 3)) + ";" +
                     std::to_string(6840100 + 500 * (k / 3)) + ";" + std::to_string(600 + 200 * k) +
                     ";" + std::to_string(-4 + k) + ".5;10.05." + std::to_string(year) + " 00:00");
    }
  }
  return rows;
}

Outcome chain(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BILAN_EXE, "--table", "table.csv", "-o", "out"};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::Launch how;
  how.dir = dir;
  return testutil::run(argv, how);
}

// A second run replaces the folder whole: the maps of years the new table does not have go;
// a folder holding a file of the user's is refused and kept.
TEST(Chain, ARerunReplacesTheFolderWhole) {
  testutil::TempFolder dir;
  testutil::write_file(dir.path() / "table.csv", table_of(three_years(2000)));
  Outcome o = chain(dir.path(), {"--glacier", "Nigardsbreen"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out/maps/2000.asc"));
  testutil::write_file(dir.path() / "table.csv", table_of(three_years(2010)));
  o = chain(dir.path(), {"--glacier", "2297"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out/maps/2000.asc"));
  EXPECT_TRUE(fs::exists(dir.path() / "out/maps/2010.asc"));
  const auto series = testutil::lines_of(testutil::read_file(dir.path() / "out/series.csv"));
  ASSERT_EQ(series.size(), 4u);
  EXPECT_EQ(series[1].substr(0, 13), "2010,profile,");
  EXPECT_EQ(testutil::names_in(dir.path()), (std::vector<std::string>{"out", "table.csv"}));

  testutil::write_file(dir.path() / "out/maps/mine.txt", "mine\n");
  o = chain(dir.path(), {"--glacier", "2297"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(testutil::lines_of(o.err).back(),
            "bilan: out: cannot replace it: it holds maps/mine.txt, which bilan does not write; "
            "name a new folder or one bilan wrote");
  EXPECT_EQ(testutil::read_file(dir.path() / "out/maps/mine.txt"), "mine\n");
}

// The run in the chain writes the bytes file8b writes in the same folder.
TEST(Chain, TheRunsFilesAreFile8bs) {
  testutil::TempFolder dir, copy;
  testutil::write_file(dir.path() / "table.csv", table_of(three_years(2000)));
  const Outcome o = chain(dir.path(), {"--glacier", "2297"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* file : {"input1.txt", "points.dat"}) {
    fs::copy(dir.path() / "out" / file, copy.path() / file);
  }
  ASSERT_EQ(testutil::shell(copy.path(), std::string("'") + BILAN_FILE8B + "'").status, 0);
  for (const char* file : {"massbal", "massbaln"}) {
    EXPECT_EQ(testutil::read_file(dir.path() / "out" / file),
              testutil::read_file(copy.path() / file))
        << file;
  }
  EXPECT_NE(testutil::read_file(dir.path() / "out/massbal").find("\r\n"), std::string::npos);
  // The report's intake starts with the import's and the check's counts.
  const testutil::Xml report(testutil::read_file(dir.path() / "out/report.html"));
  const std::vector<std::string> steps =
      report.texts("//h2[.='What came in and what was lost']/following-sibling::table[1]//td[1]");
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front(), "import");
  EXPECT_NE(std::find(steps.begin(), steps.end(), "check"), steps.end());
  EXPECT_EQ(report.texts("//td[.='rows read']/following-sibling::td[1]"),
            std::vector<std::string>{"18"});
  // The exports' dates are the table's, through the import's periods.
  const auto rows = testutil::lines_of(testutil::read_file(dir.path() / "out/mass_balance.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].substr(0, rows[1].find(",41.")),
            "Nigardsbreen,RGI60-08.01126,2000,19991001,,20000930");
}

// A record half a metre off the others' whole metres: the grid is placed so that it lies on no
// cell edge either, the check finds nothing lost, and the chain's status is the check's own.
TEST(Chain, TheGridLeavesNoRecordOnAnEdgeAndTheStatusIsTheChecks) {
  std::vector<std::string> rows = three_years(2000);
  rows.push_back("2297;400499.5;6840100;900;-1.0;10.05.2001 00:00");
  testutil::TempFolder dir;
  testutil::write_file(dir.path() / "table.csv", table_of(rows));
  const Outcome o = chain(dir.path(), {"--glacier", "2297"});
  const Outcome check = testutil::shell(
      dir.path() / "out", std::string("'") + BILAN_RELEVE + "' check --params input1.txt");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.status, check.status) << check.out;
  EXPECT_NE(check.out.find("19 records: 19 in a cell (0 in two), 0 on a cell edge, 0 outside the "
                           "grid"),
            std::string::npos)
      << check.out;
  const testutil::Xml report(testutil::read_file(dir.path() / "out/report.html"));
  EXPECT_EQ(report.texts("//tr[@class='lost']/td[2]"), std::vector<std::string>{});
  EXPECT_EQ(report.texts("//td[.='on a cell edge']/following-sibling::td[1]"),
            std::vector<std::string>{"0"});
}

// Each step's failure ends the chain with that step's own message, and nothing is written.
TEST(Chain, AStepThatFailsStopsItWithItsOwnMessage) {
  std::vector<std::string> bad_value = three_years(2000);
  bad_value[4] = "2297;401100;6840600;1400;x1.5;10.05.2000 00:00";
  struct Row {
    const char* name;
    std::vector<std::string> rows;
    std::vector<std::string> args;
    std::string err;  // the last line
  } rows[] = {
      {"a balance that is not a number",
       bad_value,
       {"--glacier", "2297"},
       "releve: table.csv, line 6: balance_netto is not a number: \"x1.5\""},
      {"a glacier of no NVE id",
       three_years(2000),
       {"--glacier", "RGI60-08.00001"},
       "bilan: RGI60-08.00001: RGI60-08.00001 has no NVE glacier id in " +
           std::string(BILAN_EXAMPLES) +
           "/nve/nve_glacier_rgi.csv, so no row of the stake "
           "table is its"},
      {"no glacier",
       three_years(2000),
       {},
       "bilan: --table needs the --glacier whose rows to take"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testutil::TempFolder dir;
    testutil::write_file(dir.path() / "table.csv", table_of(r.rows));
    const Outcome o = chain(dir.path(), r.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(testutil::lines_of(o.err).back(), r.err) << o.err;
    EXPECT_EQ(testutil::names_in(dir.path()), std::vector<std::string>{"table.csv"});
  }
}

}  // namespace
}  // namespace bilan
