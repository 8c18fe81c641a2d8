// The habits releve, carte and bilan share, checked on the programs as processes: the version,
// standard output checked, --quiet, outputs replaced whole or kept with --no-clobber, "-" for
// standard input and output, signals and size limits that leave the old output and no
// temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testutil/run_fixture.hpp"
#include "testutil/testutil.hpp"

namespace {

namespace fs = std::filesystem;
using testutil::names_in;
using testutil::Outcome;
using testutil::read_file;
using testutil::write_file;

// A run of each program that writes the output "out" in the folder of the fixture.
struct Case {
  const char* name;  // as the messages start
  const char* exe;
  std::vector<std::string> args;
  bool folder;  // the output is a folder
  // A file the program writes in its folder, or the whole output file, as an earlier run left
  // it; and for a folder a stale one, of a name the program writes but this run does not.
  const char* file;
  const char* stale;
  long long size_limit;          // below what it writes, above its message
  const char* beside = nullptr;  // a file the program writes beside its output, if any
};

const Case kCases[] = {
    {"carte", CARTE_EXE, {"-o", "out", "massbal"}, true, "1963.asc", "1950.asc", 2000},
    {"bilan", BILAN_EXE, {"-o", "out", "massbal"}, true, "series.csv", nullptr, 2000},
    {"releve",
     RELEVE_EXE,
     {"import", "t.csv", "--year", "year", "--x", "x", "--y", "y", "--z", "z", "--value", "b", "-o",
      "out"},
     false,
     "out",
     nullptr,
     200,
     "out.findings"},
    {"releve",
     RELEVE_EXE,
     {"grid", "--corner", "0", "0", "--step", "5", "--cells", "3", "2", "--points", "p.dat",
      "--years", "2001", "2002", "-o", "out"},
     false,
     "out",
     nullptr,
     150},
};

std::string shown(const Case& c) { return c.name + std::string(" ") + c.args[0]; }

// A folder with the small run, a table and an earlier output of `c`.
struct Fixture {
  testutil::TempFolder dir;
  explicit Fixture(const Case& c) {
    write_file(dir / "input1.txt", testutil::fixture::kParams);
    write_file(dir / "massbal", testutil::crlf(testutil::fixture::kResult));
    std::string table = "year,x,y,z,b\n";
    for (int year = 1960; year < 2000; ++year)
      table += std::to_string(year) + ",100,200,1000,1.5\n";
    write_file(dir / "t.csv", table);
    if (c.folder) {
      fs::create_directory(dir.path() / "out");
      write_file(dir.path() / "out" / c.file, "OLD\n");
      if (c.stale != nullptr) write_file(dir.path() / "out" / c.stale, "OLD\n");
    } else {
      write_file(dir / "out", "OLD\n");
    }
    if (c.beside != nullptr) write_file(dir / c.beside, "OLD\n");
  }
  // The earlier output, as it was.
  bool old_output_kept(const Case& c) const {
    const fs::path file = c.folder ? dir.path() / "out" / c.file : dir.path() / "out";
    return read_file(file) == "OLD\n";
  }
  std::vector<std::string> names() const { return names_in(dir.path()); }
};

const std::vector<std::string> kFixtureNames = {"input1.txt", "massbal", "out", "t.csv"};

// The names in the fixture of `c`: kFixtureNames and the file `c` writes beside its output.
std::vector<std::string> names_of(const Case& c) {
  std::vector<std::string> names = kFixtureNames;
  if (c.beside != nullptr) names.push_back(c.beside);
  std::sort(names.begin(), names.end());
  return names;
}

testutil::Launch in(const Fixture& fx) {
  testutil::Launch how;
  how.dir = fx.dir.path();
  how.env = {"TMPDIR=" + fx.dir.path().string()};
  return how;
}

Outcome run(const Case& c, const testutil::Launch& how, std::vector<std::string> more = {}) {
  std::vector<std::string> argv = {c.exe};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  argv.insert(argv.end(), more.begin(), more.end());
  return testutil::run(argv, how);
}

TEST(Habits, VersionIsTheProjectsVersion) {
  for (const char* exe : {RELEVE_EXE, CARTE_EXE, BILAN_EXE, FILE8B_EXE}) {
    const Outcome o = testutil::run({exe, "--version"});
    EXPECT_EQ(o.status, 0) << exe;
    EXPECT_EQ(o.out, fs::path(exe).filename().string() + " " + FILE8B_VERSION_OF_PROJECT + "\n");
    EXPECT_EQ(o.err, "");
  }
}

// A write to standard output that fails is an error, for the help as for a report.
TEST(Habits, AFailedWriteToStandardOutputIsAnError) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c));
    for (const bool help : {true, false}) {
      Fixture fx(c);
      testutil::Launch how = in(fx);
      how.out_file = "/dev/full";
      // import writes its records to standard output, the others their report.
      Case to = c;
      if (c.args[0] == "import") to.args.back() = "-";
      const Outcome o =
          run(to, how, help ? std::vector<std::string>{"--help"} : std::vector<std::string>{});
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.err, c.name + std::string(": standard output: cannot write it: No space left on "
                                            "device\n"));
    }
  }
}

// file8b's help as the others'.
TEST(Habits, File8bReportsAFailedWriteToStandardOutput) {
  testutil::Launch how;
  how.out_file = "/dev/full";
  const Outcome o = testutil::run({FILE8B_EXE, "--help"}, how);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "file8b: standard output: cannot write it: No space left on device\n");
}

// An existing output is replaced whole, files of an earlier run included; --no-clobber keeps
// it; no temporary file is left in either case.
TEST(Habits, AnExistingOutputIsReplacedUnlessNoClobber) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c));
    Fixture fx(c);
    const Outcome kept = run(c, in(fx), {"--no-clobber"});
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.err, c.name + std::string(": out: exists already, and --no-clobber keeps it\n"));
    EXPECT_TRUE(fx.old_output_kept(c));
    EXPECT_EQ(fx.names(), names_of(c));
    const Outcome replaced = run(c, in(fx));
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_FALSE(fx.old_output_kept(c));
    if (c.stale != nullptr) {
      EXPECT_FALSE(fs::exists(fx.dir.path() / "out" / c.stale));
    }
    EXPECT_EQ(fx.names(), names_of(c));
  }
}

// --quiet: nothing on standard error but errors, and no report on standard output.
TEST(Habits, QuietSaysNothingButErrors) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c));
    Fixture fx(c);
    const Outcome loud = run(c, in(fx));
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_NE(loud.out + loud.err, "");
    const Outcome quiet = run(c, in(fx), {"-q"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    const Outcome failed = run(c, in(fx), {"-q", "--no-clobber"});
    EXPECT_EQ(failed.status, 2);
    EXPECT_NE(failed.err, "");
  }
}

// SIGINT and SIGTERM while the new output is being written: the program ends by the signal,
// the old output is as it was and no temporary file is left; SIGKILL leaves its temporary
// files to the next run, which removes them.
TEST(Habits, ASignalLeavesTheOldOutputAndNoTemporaryFile) {
  for (const Case& c : kCases) {
    for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
      SCOPED_TRACE(shown(c) + " " + strsignal(sig));
      Fixture fx(c);
      testutil::TempFolder probe;
      testutil::Launch how = in(fx);
      for (const std::string& e : testutil::preload(STAGING_PROBE)) how.env.push_back(e);
      how.env.push_back("FILE8B_PROBE_STALL=1");
      how.env.push_back("FILE8B_PROBE_READY=" + probe / "ready");
      std::vector<std::string> argv = {c.exe};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      testutil::Child child(argv, how);
      ASSERT_TRUE(testutil::wait_until([&] { return fs::exists(probe / "ready"); }))
          << "never stalled";
      EXPECT_EQ(fx.names().size(), names_of(c).size() + 1) << "a temporary file beside it";
      child.signal(sig);
      const Outcome o = child.wait();
      EXPECT_EQ(o.signal, sig) << o.err;
      EXPECT_TRUE(fx.old_output_kept(c));
      if (sig == SIGKILL) {
        EXPECT_EQ(fx.names().size(), names_of(c).size() + 1);
        const Outcome next = run(c, in(fx));
        EXPECT_EQ(next.status, 0) << next.err;
      }
      EXPECT_EQ(fx.names(), names_of(c));
    }
  }
}

// A file-size limit is a write error with its message: the old output stays, and nothing else.
TEST(Habits, AFileSizeLimitIsAWriteError) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c));
    Fixture fx(c);
    testutil::Launch how = in(fx);
    how.file_size_limit = c.size_limit;
    const Outcome o = run(c, how);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(std::regex_match(o.err, std::regex(c.name + std::string(": .*: File too large\n"))))
        << o.err;
    EXPECT_TRUE(fx.old_output_kept(c));
    EXPECT_EQ(fx.names(), names_of(c));
  }
}

// "-" as the table is standard input, opened by GDAL from a private copy that goes with the
// import; its messages name standard input.  "-" as the output of one file is standard output.
TEST(Habits, MinusIsStandardInputForATableAndStandardOutputForAFile) {
  testutil::TempFolder dir;
  write_file(dir / "t.csv", "year,x,y,z,b\n2001,100,200,1000,1.5\n2002,100,2oo,1000,-2\n");
  ASSERT_EQ(testutil::shell(dir.path(),
                            "ogr2ogr -f ODS t.ods t.csv && ogr2ogr -f XLSX t.xlsx t.csv && "
                            "ogr2ogr -f GPKG t.gpkg t.csv")
                .status,
            0);
  const std::vector<std::string> import = {RELEVE_EXE, "import",  "-",   "--year", "year",
                                           "--x",      "x",       "--y", "y",      "--z",
                                           "z",        "--value", "b"};
  // Each kind of table from standard input reads as the same table from its file does.
  for (const std::string table : {"t.csv", "t.ods", "t.xlsx", "t.gpkg"}) {
    SCOPED_TRACE(table);
    testutil::Launch how;
    how.dir = dir.path();
    how.env = {"TMPDIR=" + dir.path().string()};
    std::vector<std::string> named = import;
    named[2] = table;
    const Outcome file = testutil::run(named, how);
    how.input = read_file(dir / table);
    const Outcome o = testutil::run(import, how);
    EXPECT_EQ(o.status, file.status);
    std::string err = file.err;
    err.replace(err.find(table), table.size(), "standard input");
    EXPECT_EQ(o.err, err);
    EXPECT_EQ(o.out, file.out);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"t.csv", "t.gpkg", "t.ods", "t.xlsx"}));
  }
  {
    testutil::Launch how;
    how.dir = dir.path();
    how.input = read_file(dir / "t.csv");
    const Outcome o = testutil::run(import, how);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "releve: standard input, line 3: y is not a number: \"2oo\"\n");
  }
  testutil::Launch how;
  how.dir = dir.path();
  how.input = "year,x,y,z,b\n2001,100,200,1000,1.5\n";
  const Outcome o = testutil::run(import, how);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "2001 100 200 1000 1.5\r\n");
  EXPECT_EQ(o.err,
            "releve import: 1 row read, 1 kept, 0 filtered out, 0 left out for an empty "
            "field\n");

  const Outcome grid =
      testutil::run({RELEVE_EXE, "grid", "--corner", "0", "0", "--step", "5", "--cells", "3", "2",
                     "--points", "p.dat", "--years", "2001", "2002", "-o", "-"},
                    how);
  EXPECT_EQ(grid.status, 0) << grid.err;
  EXPECT_EQ(grid.out.rfind("1 0 0 1 ", 0), 0u) << grid.out;
  EXPECT_EQ(grid.err.rfind("releve grid: wrote standard output\n", 0), 0u) << grid.err;
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"t.csv", "t.gpkg", "t.ods", "t.xlsx"}));
}

// A subcommand that is not one is named; none at all is asked for.
TEST(Habits, ReleveNamesAnUnknownSubcommand) {
  const Outcome bad = testutil::run({RELEVE_EXE, "badsub"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "releve: The following argument was not expected: badsub (see releve --help)\n");
  const Outcome none = testutil::run({RELEVE_EXE});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "releve: give a subcommand: import, check or grid (see releve --help)\n");
}

}  // namespace
