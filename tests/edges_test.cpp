// The point reader at its edges: files over the size where threads read them, at the default
// chunk size, against read_list record by record; a point file that is a pipe, that is
// replaced or that grows while it is read; the address space of a process under a limit; and
// the longest value a read takes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "recio/number.hpp"
#include "run/pointread/pointread.hpp"
#include "run/run.hpp"
#include "tests/harness.hpp"
#include "tests/threads_support.hpp"
#include "testutil/random.hpp"
#include "testutil/testutil.hpp"

namespace {

using harness::Folder;
using harness::Outcome;
using namespace threads_support;

// The thread counts at which the long files are read, at the default chunk size.
const int kThreadCounts[] = {2, 3, 8, 15};

// file8b, quoted for the shell.
const std::string kProgram = "'" + std::string(harness::kFile8b) + "'";

// Runs the shell command `command` in folder `f`, with kInput1 and `points` written there.
Outcome run_in_shell(const Folder& f, const std::string& points, const std::string& command) {
  f.write("input1.txt", kInput1);
  f.write("points.dat", points);
  return f.run("/bin/sh", "-c \"" + command + "\"");
}

// A point file of at least `bytes` bytes over kInput1's grid: records one a line with, in an
// order and of lengths a seed draws, the pieces that a chunk cannot settle alone, so that they
// fall anywhere relative to the chunks' edges: records over two lines or more, other
// spellings, remarks, long remarks and long blank lines, a record over a long line, CR-only
// line ends, NUL bytes in a remark, and lines of separators alone.
std::string long_file(std::uint64_t seed, std::size_t bytes) {
  testutil::SplitMix64 random(seed);
  auto below = [&](std::uint64_t n) { return random.next() % n; };
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    const std::vector<std::string> f = fields(i);
    switch (below(200)) {
      case 0:
        s += f[0] + " " + f[1] + "\n\n \t\n" + f[2] + "," + f[3] + "\r\n" + f[4] + "\n";
        break;
      case 1:
        s += "+" + f[0] + "\t" + f[1] + "E0\t" + f[2] + "\t1.5d2\t" + (i % 2 ? "NaN" : "-inf") +
             "\n";
        break;
      case 2:
        s += "  " + f[0] + " , " + f[1] + " , " + f[2] + " , 0012.50 , -.5\n";
        break;
      case 3:
        s += line(i, " " + std::string(1000 + below(20000), 'r') + "\r\n");
        break;
      case 4:
        s += std::string(1000 + below(10000), below(2) ? ' ' : ',') + "\r\n";
        break;
      case 5:
        s += f[0] + std::string(1000 + below(8000), ' ') + f[1] + " " + f[2] + " " + f[3] + " " +
             f[4] + "\n";
        break;
      case 6:
        // A line of records ended by CRs alone: only its first is a record.
        for (int k = 0; k < 5; ++k) s += line(i + k, "\r");
        s += "\n";
        break;
      case 7:
        s += line(i, std::string(" remark \0\0 here\r\n", 17));
        break;
      case 8:
        s += " , \t \r\n,,,\n\n";
        break;
      case 9:
        s += line(i, "   remark 1 2 3 4 5\n");
        break;
      default:
        s += line(i);
    }
  }
  return s;
}

TEST(Edges, LongFilesAtTheDefaultChunkReadAsTheReferenceReadsThem) {
  const Folder folder;
  const std::string path = (folder.path() / "work" / "points.dat").string();
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const std::string points = long_file(seed, std::size_t{3} << 20);
    folder.write("points.dat", points);
    const Aggregated reference = aggregate_file(path, true);
    EXPECT_GT(reference.stats.multi_line, 0);
    for (const int threads : kThreadCounts) {
      const Setting setting(threads, 0);
      expect_same_tables(
          reference, aggregate_file(path, false),
          "seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads");
    }
  }
}

TEST(Edges, TheFirstBadRecordOfALongFileIsReported) {
  std::string points = long_file(4, std::size_t{3} << 20);
  // The first bad record in file order, then another in a later chunk.
  const std::size_t first = points.find('\n', std::size_t{1} << 20) + 1;
  points.insert(first, "1990 1 1 20 1.5.5\n");
  points.insert(points.find('\n', std::size_t{5} << 19) + 1, "1990.5 1 1 20 1\n");
  const std::int64_t line_of_first = 1 + std::count(points.begin(), points.begin() + first, '\n');
  const Result one = run_once(kInput1, points, harness::kFile8b, {1, 0});
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(one.err, ": unit 11 (points.dat), line " + std::to_string(line_of_first) +
                         ": cannot read a real from \"1.5.5\"\n");
  for (const int threads : kThreadCounts) {
    expect_same(one, run_once(kInput1, points, harness::kFile8b, {threads, 0}),
                std::to_string(threads) + " threads");
  }
}

// A value of the longest length a read takes is taken; one byte more is refused, by the fast
// reader as by read_list.
TEST(Edges, TheFastReaderTakesNoLongerValueThanReadListDoes) {
  const std::size_t longest = recio::number::kMaxValueLength;
  for (const std::size_t length : {longest, longest + 1}) {
    SCOPED_TRACE(length);
    const std::string value = std::string(length - 1, '0') + "1";
    run::Point point;
    EXPECT_EQ(run::pointread::read_record("1990 1.5 1.5 " + value + " 1\n", &point),
              length == longest);
    if (length == longest) {
      EXPECT_EQ(point.z, 1);
    }
    // The whole run, its files over the size where threads read them.
    const std::string points = threads_support::lines(0, 40) + "1990 1.5 1.5 " + value + " 1\n" +
                               threads_support::lines(40, 80);
    const Result reference = run_once(kInput1, points, harness::kRescan, {1, 0});
    EXPECT_EQ(reference.status, length == longest ? 0 : 2);
    for (const int threads : {1, 4}) {
      expect_same(reference, run_once(kInput1, points, harness::kFile8b, {threads, 0}),
                  std::to_string(threads) + " threads");
    }
  }
}

// The file a run reads is the one unit 11 opened, though another takes its name meanwhile.
std::string g_replacement;
void replace(const std::string& path) {
  testutil::write_file(path + ".new", g_replacement);
  std::filesystem::rename(path + ".new", path);
}

TEST(Edges, ThePointFileIsReadThroughItsOneOpen) {
  const Folder folder;
  const std::string path = (folder.path() / "work" / "points.dat").string();
  g_replacement = long_file(6, std::size_t{3} << 20);
  folder.write("points.dat", g_replacement);
  const Aggregated replacement = aggregate_file(path, true);
  folder.write("points.dat", long_file(5, std::size_t{3} << 20));
  const Aggregated original = aggregate_file(path, true);
  ASSERT_NE(original.stats.records, replacement.stats.records);
  for (const int threads : {1, 8}) {
    const Setting setting(threads, 0);
    folder.write("points.dat", long_file(5, std::size_t{3} << 20));
    expect_same_tables(original, aggregate_file(path, false, &replace),
                       std::to_string(threads) + " threads");
  }
}

// A FIFO, and /dev/stdin from a pipe, as the point file: read to the end its writer gives it.
TEST(Edges, APipeAsThePointFileIsReadToItsEnd) {
  const std::string points = long_file(7, std::size_t{3} << 20);
  const Result regular = run_once(kInput1, points, harness::kFile8b, {1, 0});
  ASSERT_EQ(regular.status, 0);
  struct Row {
    const char* name;
    const char* nomfic;
    std::string command;
  };
  const Row rows[] = {
      {"a FIFO", "'fifo.dat'", "cat points.src > fifo.dat & exec timeout 60 " + kProgram},
      {"standard input from a pipe", "'/dev/stdin'", "cat points.src | timeout 60 " + kProgram},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder f;
    std::string input1 = kInput1;
    input1.replace(input1.find("'points.dat'"), 12, row.nomfic);
    f.write("input1.txt", input1);
    f.write("points.src", points);
    ASSERT_EQ(::mkfifo((f.path() / "work" / "fifo.dat").c_str(), 0600), 0);
    const Outcome o = f.run("/bin/sh", "-c \"" + row.command + "\"");
    EXPECT_EQ(o.status, 0) << "124 is the time-out";
    EXPECT_EQ(without_name(o.err), regular.err);
    EXPECT_TRUE(f.read("massbal") == regular.massbal);
    EXPECT_TRUE(f.read("massbaln") == regular.massbaln);
  }
}

TEST(Edges, AFileThatGrowsWhileItIsReadIsSaidSo) {
  const std::string points = long_file(8, std::size_t{12} << 20);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Setting setting(threads, 0);
    const Folder f;
    // A writer that appends a record after another for as long as the run lasts.
    const Outcome o =
        run_in_shell(f, points,
                     "(while :; do echo '1990 1.5 1.5 20 1' >> points.dat; done) & w=\\$!; " +
                         kProgram + "; s=\\$?; kill \\$w; exit \\$s");
    EXPECT_EQ(o.status, 0);
    const std::string note = "file8b: note: unit 11 (points.dat) changed size while it was read";
    EXPECT_EQ(o.err.substr(0, note.size()), note) << o.err;
    EXPECT_NE(o.err.find(" bytes: the result files may mix what it held before and after\n"),
              std::string::npos)
        << o.err;
  }
}

// Under a limit of the address space, threads that cannot be had are no failure: the run ends
// as on one thread, with a note when fewer threads read the file than were asked for.
TEST(Edges, UnderAnAddressSpaceLimitTheRunEndsAsOnOneThread) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves";
#endif
  const std::string points = long_file(9, std::size_t{6} << 20);
  const Result one = run_once(kInput1, points, harness::kFile8b, {1, 0});
  ASSERT_EQ(one.status, 0);
  for (const int threads : {15, 64}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Setting setting(threads, 0);
    const Folder f;
    const Outcome o = run_in_shell(f, points, "ulimit -v 500000 && exec " + kProgram);
    EXPECT_EQ(o.status, 0) << o.err;
    // The notes of the one-thread run, after a note of the threads had when fewer.
    std::string err = without_name(o.err);
    const std::string fewer = ": note: only ";
    if (err.substr(0, fewer.size()) == fewer) {
      const std::size_t end = err.find('\n') + 1;
      EXPECT_NE(err.find(" of " + std::to_string(threads) +
                         " threads could be started; the point data file was read on "),
                std::string::npos)
          << err;
      err = without_name(err.substr(end));
    }
    EXPECT_EQ(err, one.err);
    EXPECT_TRUE(f.read("massbal") == one.massbal);
    EXPECT_TRUE(f.read("massbaln") == one.massbaln);
  }
}

}  // namespace
