// Bad input and failing files: each run ends either with its documented result or with one
// diagnostic line and exit status 2, keeping every line it wrote until then.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/harness.hpp"

using namespace std::string_literals;

namespace {

using harness::Folder;
using harness::Outcome;

const std::string kParams = "1 0 0 1\n0 0\n1 3 2\npoints.dat\n1990\n3\n";
// Two years of data in cell (1, 0): one accepted cell.
const std::string kPoints = "1990 1 0 20 1\r\n1991 1 0 20 3\r\n";
// The first year takes 6 characters and each later one 7. The result files end their lines with CR
// LF whatever line ends the input has.
const std::string kHeader = "  1990   1991   1992\r\n";
// Worked from kPoints: the cell's x, y and z (1, 0, 20), then a value for each year, then the
// number of records in each year. 1990 has one record of 1 and 1991 one of 3; 1992 has none, hence
// 0.00 with a count of 0.
const std::string kCell =
    "      1.00        0.00       20.00\r\n  1.00   3.00   0.00\r\n  1      1      0\r\n";

// Checks a run that must fail with exactly one diagnostic. `line` is the message without the
// program's name and the line end; since standard error is compared whole, an extra note or a
// second line fails the test too.
void expect_failure(const Outcome& o, const std::string& line) {
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "file8b: " + line + "\n");
}

// The two rows show the order of a run: the parameters are read before a result file is made,
// while the header lines are already written when the point data file is opened.
TEST(Faults, FoldersWhereFilesBelong) {
  struct Row {
    const char* name;
    const char* folder;
    const char* line;
    bool headers;  // the result files hold their header lines
  };
  const Row rows[] = {
      {"input1.txt", "input1.txt", "unit 14 (input1.txt): cannot open: it is a folder", false},
      {"point data file", "points.dat", "unit 11 (points.dat): cannot open: it is a folder", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder f;
    // The folder takes the place of the file, so input1.txt is left out in the row where its name
    // must be free for create_directory.
    if (std::string(row.folder) != "input1.txt") f.write("input1.txt", kParams);
    std::filesystem::create_directory(f.path() / "work" / row.folder);
    expect_failure(f.run(harness::kFile8b), row.line);
    EXPECT_EQ(f.exists("massbal"), row.headers);
    if (row.headers) {
      EXPECT_EQ(f.read("massbal"), kHeader);
      EXPECT_EQ(f.read("massbaln"), kHeader);
    }
  }
}

// Two runs on the same input, one of them with "massbal" leading to a full device. The undisturbed
// run supplies the text that the other's "massbaln" must be a beginning of.
TEST(Faults, AFullDiskEndsTheRunAndKeepsTheOtherFile) {
  // Enough cells for the result files to outgrow any output buffer.
  Folder good, full;
  // A grid of 40 by 100 over 60 years: the loops below give each of its 4000 positions one record
  // in 1990 and one in 1991, the same pattern of years as kPoints.
  const std::string params = "1 0 0 1\n0 0\n1 40 100\npoints.dat\n1990\n60\n";
  std::string points;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 40; ++x) {
      points += "1990 " + std::to_string(x) + " " + std::to_string(y) + " 20 1\n";
      points += "1991 " + std::to_string(x) + " " + std::to_string(y) + " 20 2\n";
    }
  }
  for (const Folder* f : {&good, &full}) {
    f->write("input1.txt", params);
    f->write("points.dat", points);
  }
  // An ASSERT, because the comparison at the end means nothing without a complete reference file.
  ASSERT_EQ(good.run(harness::kFile8b).status, 0);
  // /dev/full can be opened like a file, but each write to it fails with ENOSPC. The failure
  // therefore comes from a write and not from the open.
  std::filesystem::create_symlink("/dev/full", full.path() / "work" / "massbal");
  const Outcome o = full.run(harness::kFile8b);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  // The line number depends on when buffered output reaches the device, so just the text on either
  // side of it is compared.
  EXPECT_TRUE(o.err.starts_with("file8b: unit 13 (massbal), line ")) << o.err;
  EXPECT_TRUE(o.err.ends_with(": cannot write: No space left on device\n")) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  // "massbaln" keeps every line written before the failure: a whole-line start of the run's.
  const std::string kept = full.read("massbaln");
  const std::string whole = good.read("massbaln");
  // The header line for 60 years is 6 + 59 * 7 + 2 = 421 bytes, so this bound of 420 asks for at
  // least the header to have been kept.
  EXPECT_GE(kept.size(), 60 * 7u);
  // A cut in the middle of a line would still pass the prefix comparison below; this check is what
  // demands whole lines.
  EXPECT_TRUE(kept.ends_with("\r\n"));
  EXPECT_EQ(whole.substr(0, kept.size()), kept);
}

// A file-size limit is a write error with its message, not an end by SIGXFSZ.
TEST(Faults, AFileSizeLimitIsAWriteError) {
  // The header takes 421 bytes and a cell about 875 (36 + 421 + 418), so a result file passes 4096
  // bytes within its fifth cell, far before the 4000 positions are done.
  Folder f;
  f.write("input1.txt", "1 0 0 1\n0 0\n1 40 100\npoints.dat\n1990\n60\n");
  std::string points;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 40; ++x) {
      points += "1990 " + std::to_string(x) + " " + std::to_string(y) + " 20 1\n";
      points += "1991 " + std::to_string(x) + " " + std::to_string(y) + " 20 2\n";
    }
  }
  f.write("points.dat", points);
  // The limit is a setting of testutil::Launch, so the program is started directly here instead of
  // through Folder::run. `dir` must then be set by hand, or the run would not find input1.txt in
  // its working folder.
  testutil::Launch how;
  how.dir = f.path() / "work";
  how.file_size_limit = 4096;
  const Outcome o = testutil::run({harness::kFile8b}, how);
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.status, 2);
  // The prefix "unit 1" fits both unit 12 and unit 13: the test leaves open which result file
  // meets the limit first.
  EXPECT_TRUE(o.err.starts_with("file8b: unit 1")) << o.err;
  EXPECT_TRUE(o.err.ends_with(": cannot write: File too large\n")) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
}

// A close that fails, as a file system that reports a late write error there makes it fail, is
// a failed write: one line and exit status 2, and every line stays in its file.
TEST(Faults, AFailedCloseOfAResultFileEndsTheRun) {
  struct Row {
    const char* file;
    const char* line;
  } rows[] = {
      {"massbal",
       "unit 13 (massbal): cannot close: Input/output error; lines written to it may be lost"},
      {"massbaln",
       "unit 12 (massbaln): cannot close: Input/output error; lines written to it may be lost"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Folder f;
    f.write("input1.txt", kParams);
    f.write("points.dat", kPoints);
    // The sanitizers' runtime, when the program has it, need not come first.
    const Outcome o = f.run("/usr/bin/env", std::string("LD_PRELOAD='") + FILE8B_FAIL_CLOSE +
                                                "' FILE8B_FAIL_CLOSE=" + row.file +
                                                " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                                                "verify_asan_link_order=0 '" +
                                                harness::kFile8b + "'");
    expect_failure(o, row.line);
    // The preloaded fclose really closes the stream before it reports EIO, so buffered lines do
    // reach the file. Both files must be complete in both rows: a failed close of one must not
    // cost the other its lines.
    EXPECT_EQ(f.read("massbal"), kHeader + kCell);
    EXPECT_EQ(f.read("massbaln"), kHeader + kCell);
  }
  // The close of the point data file, which the run only reads, is no write.
  Folder f;
  f.write("input1.txt", kParams);
  f.write("points.dat", kPoints);
  const Outcome o =
      f.run("/usr/bin/env", std::string("LD_PRELOAD='") + FILE8B_FAIL_CLOSE +
                                "' FILE8B_FAIL_CLOSE=points.dat ASAN_OPTIONS=${ASAN_OPTIONS:+$"
                                "ASAN_OPTIONS:}verify_asan_link_order=0 '" +
                                harness::kFile8b + "'");
  // Here the failing close must leave no trace: no message, status 0 and the usual cell.
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(f.read("massbal"), kHeader + kCell);
}

// A point file that is one of the run's own files, by any name, is refused before a result
// file is touched: the old results are kept.
TEST(Faults, APointFileThatIsOneOfTheRunsOwnFilesIsRefused) {
  const std::string old = "an earlier run's results\r\n";
  struct Row {
    const char* name;
    const char* nomfic;  // line 4 of input1.txt
    const char* link;    // made beside: "pts" as a symbolic link, "hard" as a hard link to it
    const char* target;
    const char* line;
  } rows[] = {
      {"massbal by its name", "massbal", nullptr, nullptr,
       "input1.txt: the point file massbal named on line 4 is the run's result file massbal; "
       "nothing was written and the old results are kept"},
      {"massbaln by another path", "'./massbaln'", nullptr, nullptr,
       "input1.txt: the point file ./massbaln named on line 4 is the run's result file "
       "massbaln; nothing was written and the old results are kept"},
      {"a symbolic link to massbal", "pts", "pts", "massbal",
       "input1.txt: the point file pts named on line 4 is the run's result file massbal; "
       "nothing was written and the old results are kept"},
      {"a hard link to massbaln", "hard", "hard", "massbaln",
       "input1.txt: the point file hard named on line 4 is the run's result file massbaln; "
       "nothing was written and the old results are kept"},
      {"the parameters file", "input1.txt", nullptr, nullptr,
       "input1.txt: the point file input1.txt named on line 4 is the run's parameters file "
       "input1.txt; nothing was written and the old results are kept"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder f;
    f.write("input1.txt", std::string("1 0 0 1\n0 0\n1 3 2\n") + row.nomfic + "\n1990\n3\n");
    // Old results are put in place first, so that a run which truncates a result file before it
    // refuses shows up as changed content. They also have to exist before the links below are
    // made.
    f.write("massbal", old);
    f.write("massbaln", old);
    const std::filesystem::path work = f.path() / "work";
    if (row.link != nullptr && std::string(row.link) == "pts") {
      // The target is relative and is resolved from the link's own folder, so it leads to
      // work/massbal.
      std::filesystem::create_symlink(row.target, work / row.link);
    } else if (row.link != nullptr) {
      // A hard link needs an existing target, given here by its full path because it is looked up
      // at once. The two names share one file and neither path leads to the other, so comparing
      // paths alone would not find this case.
      std::filesystem::create_hard_link(work / row.target, work / row.link);
    }
    expect_failure(f.run(harness::kFile8b), row.line);
    EXPECT_EQ(f.read("massbal"), old);
    EXPECT_EQ(f.read("massbaln"), old);
  }
  // A result file not there yet is the same file by its path.
  Folder f;
  // With no earlier results there is no file on disk to compare identities with; the match has to
  // come from the path. The refusal must also leave both result files uncreated.
  f.write("input1.txt", "1 0 0 1\n0 0\n1 3 2\nmassbal\n1990\n3\n");
  expect_failure(f.run(harness::kFile8b),
                 "input1.txt: the point file massbal named on line 4 is the run's result file "
                 "massbal; nothing was written and the old results are kept");
  EXPECT_FALSE(f.exists("massbal"));
  EXPECT_FALSE(f.exists("massbaln"));
}

TEST(Faults, StrangeBytesInThePointDataFile) {
  struct Row {
    const char* name;
    // A std::string and not a const char*, because one row holds NUL bytes, at which a C string
    // would end.
    std::string points;
    const char* line;  // nullptr: the run succeeds with the one cell
  };
  // 52,428,800 bytes after the fifth value of a record: the reader must pass over them to the line
  // end and still take the record on the next line.
  const std::string big_remark(50u << 20, 'x');
  const std::string huge_value(3u << 20, '7');
  // In "19\0\091" the escape \0 stops before the 9, which is no octal digit, so the bytes are 1,
  // 9, NUL, NUL, 9, 1. The s suffix keeps them all; without it the string would end at the first
  // NUL. The diagnostic prints each NUL as \x00.
  const Row rows[] = {
      {"NUL bytes in a value", "1990 1 0 20 1\n19\0\091 1 0 20 3\n"s,
       "unit 11 (points.dat), line 2: cannot read an integer from \"19\\x00\\x0091\""},
      {"a remark of 50 MB", "1990 1 0 20 1 " + big_remark + "\n1991 1 0 20 3\n", nullptr},
      {"a value of 3 MB", "1990 1 0 20 1\n1991 1 0 20 " + huge_value + "\n",
       "unit 11 (points.dat), line 2: cannot read a real from "
       "\"7777777777777777777777777777777777777777...\": value too long"},
      {"LF and CR LF mixed, no end on the last line", "1990 1 0 20 1\n1991 1 0 20 3\r\n1992 9",
       nullptr},
      {"a value beyond the 8-byte range", "1990 1 0 20 1\n1991 1 0 20 1e400\n",
       "unit 11 (points.dat), line 2: cannot read a real from \"1e400\": out of range"},
      {"a year beyond 4 bytes", "1990 1 0 20 1\n99999999999 1 0 20 3\n",
       "unit 11 (points.dat), line 2: cannot read an integer from \"99999999999\": out of range"},
      {"a sign alone", "1990 1 0 20 1\n1991 - 0 20 3\n",
       "unit 11 (points.dat), line 2: cannot read a real from \"-\""},
      {"two points in a number", "1990 1 0 20 1\n1991 1.5.3 0 20 3\n",
       "unit 11 (points.dat), line 2: cannot read a real from \"1.5.3\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder f;
    f.write("input1.txt", kParams);
    f.write("points.dat", row.points);
    const Outcome o = f.run(harness::kFile8b);
    // Success includes the row whose last line is "1992 9": the file ends after two of the five
    // values, and the unfinished record is dropped without a message, so 1992 keeps its count of
    // 0.
    if (row.line == nullptr) {
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(f.read("massbal"), kHeader + kCell);
    } else {
      expect_failure(o, row.line);
      // The first record is good in each failing row, yet no cell appears: a bad record found
      // later in the point file leaves the result files with their header lines alone.
      EXPECT_EQ(f.read("massbal"), kHeader);
      EXPECT_EQ(f.read("massbaln"), kHeader);
    }
  }
}

TEST(Faults, ValuesOutOfRangeInTheParameters) {
  struct Row {
    const char* name;
    std::string params;
    const char* line;
  };
  // The first four rows fail while input1.txt is read, and the message names the value being read.
  // The last three get past the parameters and fail at the open of unit 11; control bytes in the
  // name are printed as \x1b and \x0d, which keeps the diagnostic to one harmless line.
  const Row rows[] = {
      {"a real beyond the 8-byte range", "1e400 0 0 1\n0 0\n1 3 2\npoints.dat\n1990\n3\n",
       "unit 14 (input1.txt), line 1: cannot read a real from \"1e400\": out of range while "
       "reading coef0, the first value of line 1's read"},
      {"a first year beyond 4 bytes", "1 0 0 1\n0 0\n1 3 2\npoints.dat\n99999999999\n3\n",
       "unit 14 (input1.txt), line 5: cannot read an integer from \"99999999999\": out of range "
       "while reading the first year"},
      {"a sign alone", "1 0 0 1\n0 -\n1 3 2\npoints.dat\n1990\n3\n",
       "unit 14 (input1.txt), line 2: cannot read a real from \"-\" while reading yorig, the "
       "second value of line 2's read"},
      {"two points in a number", "1 0 0 1\n0 0\n1.5.3 3 2\npoints.dat\n1990\n3\n",
       "unit 14 (input1.txt), line 3: cannot read a real from \"1.5.3\" while reading pas, the "
       "first value of line 3's read"},
      {"an empty quoted name", "1 0 0 1\n0 0\n1 3 2\n''\n1990\n3\n",
       "unit 11: cannot open: no file name"},
      {"a name that clears the terminal", "1 0 0 1\n0 0\n1 3 2\n'p\x1b[2J.dat'\n1990\n3\n",
       "unit 11 (p\\x1b[2J.dat): cannot open: no such file"},
      {"a name with a CR", "1 0 0 1\n0 0\n1 3 2\n'p\rts.dat'\n1990\n3\n",
       "unit 11 (p\\x0dts.dat): cannot open: no such file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder f;
    f.write("input1.txt", row.params);
    // A good point data file is present in each row, so the failure can only come from the
    // parameters.
    f.write("points.dat", kPoints);
    expect_failure(f.run(harness::kFile8b), row.line);
  }
}

// Overflow and underflow are treated differently: 1e400 is refused as out of range, while 1e-400
// is read as 0. The record still counts, so 1990 shows 0.00 with a count of 1, unlike 1992, which
// shows 0.00 with a count of 0.
TEST(Faults, AValueBelowTheSmallestDenormalIsZero) {
  Folder f;
  f.write("input1.txt", kParams);
  f.write("points.dat", "1990 1 0 20 1e-400\n1991 1 0 20 3\n");
  const Outcome o = f.run(harness::kFile8b);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(f.read("massbal"), kHeader +
                                   "      1.00        0.00       20.00\r\n"
                                   "  0.00   3.00   0.00\r\n  1      1      0\r\n");
}

// --help and --version print and exit 0 without creating or touching a file; any other
// argument is ignored as before.
TEST(Options, HelpAndVersionTouchNoFile) {
  struct Row {
    const char* args;
    const char* first_line;
  } rows[] = {{"--help", "usage: file8b\n"}, {"--version", "file8b "}, {"x --help", "usage"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    // The folder holds no input1.txt, so status 0 also shows that the options are handled before
    // the parameters are looked for. The row "x --help" shows that the option need not come first.
    Folder f;
    const Outcome o = f.run(harness::kFile8b, row.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // rfind with position 0 can match only at the start, so this tests a prefix; the rest of the
    // output is left free.
    EXPECT_EQ(o.out.rfind(row.first_line, 0), 0u) << o.out;
    EXPECT_TRUE(std::filesystem::is_empty(f.path() / "work"));
  }
  // Another argument: the run goes on as without it.
  Folder f;
  f.write("input1.txt", kParams);
  f.write("points.dat", kPoints);
  // "massbal" is passed as a bare argument to show that it is not taken as a file name.
  const Outcome o = f.run(harness::kFile8b, "--threads=3 massbal");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(f.read("massbal"), kHeader + kCell);
}

}  // namespace
