// The point data file read by one thread and by several: generated and hand-made runs give
// the same result files, exit status and standard error at every thread count and chunk
// size, and the same tables and read counts as every record read by read_list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "run/aggregate.hpp"
#include "run/internal.hpp"
#include "run/pointread/pointread.hpp"
#include "run/run.hpp"
#include "tests/harness.hpp"
#include "tests/point_generator.hpp"
#include "tests/threads_support.hpp"
#include "testutil/random.hpp"

namespace {

using harness::Folder;
using harness::Outcome;
using point_generator::Fixture;
using point_generator::Generator;
using point_generator::Sizes;
using namespace threads_support;

// The settings every run is compared at: one thread with tiny blocks, several with tiny
// chunks (records over chunk edges at every offset), more threads than chunks.
const Threads kSettings[] = {{1, 64}, {3, 64}, {2, 97}, {4, 211}, {8, 1000}, {5, 4096}};

TEST(Threads, GeneratedRunsAreTheSameAtEveryThreadCount) {
  int failures = 0, with_cells = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const Fixture fx = Generator(seed, Sizes{25, 12, 250}).make();
    const Result base = run_once(fx.input1, fx.points, harness::kFile8b, {1, 0});
    failures += base.status == 2;
    with_cells += base.status == 0 && base.massbal.size() > 600;
    for (const Threads t : kSettings) {
      expect_same(base, run_once(fx.input1, fx.points, harness::kFile8b, t),
                  "seed " + std::to_string(seed) + ", " + label(t));
    }
  }
  // The seeds include runs that fail on a bad record and runs that write cells.
  EXPECT_GE(failures, 1);
  EXPECT_GE(with_cells, 10);
}

// --- Hand-made files ------------------------------------------------------------------------

// Records split over two or three lines at every place, with blank lines between.
std::string split_records() {
  std::string s;
  for (int i = 0; i < 300; ++i) {
    const std::vector<std::string> f = fields(i);
    const int cut = 1 + i % 4;
    for (int k = 0; k < 5; ++k) {
      if (k > 0) s += k == cut ? (i % 3 == 0 ? "\n \t\n" : "\r\n") : (i % 2 ? " " : ",");
      s += f[k];
    }
    s += i % 5 == 0 ? "   remark 1 2 3\n" : "\n";
  }
  return s;
}

std::string with_cr_only_ends() {
  std::string s = lines(0, 50);
  // One line of ten records ended by CRs alone: only its first is a record.
  for (int i = 50; i < 60; ++i) s += line(i, "\r");
  s += "\n" + lines(60, 200);
  return s;
}

std::string with_nul_bytes(bool in_a_value) {
  std::string s = lines(0, 80);
  s += line(80, std::string(" remark \0\0 here\r\n", 17));
  s += lines(81, 170);
  if (in_a_value) s += std::string("1992 1.5 1.5 2\0 0.5\r\n", 21);
  return s + lines(170, 260);
}

std::string with_long_lines() {
  std::string s = lines(0, 40);
  s += line(40, " " + std::string(200000, 'r') + "\r\n");       // a long remark
  s += std::string(300000, ' ') + "\r\n";                       // a long blank line
  s += "1991" + std::string(150000, ' ') + "1.5 1.5 20 1.0\n";  // a record over a long line
  return s + lines(41, 200);
}

std::string two_bad_records(const std::string& first, const std::string& second) {
  return lines(0, 40) + first + lines(40, 220) + second + lines(220, 260);
}

std::string general_spellings() {
  std::string s;
  for (int i = 0; i < 200; ++i) {
    const std::vector<std::string> f = fields(i);
    switch (i % 5) {
      case 0:
        s += "+" + f[0] + " " + f[1] + "E0 " + f[2] + " 1.5d2 " + f[4] + "\n";
        break;
      case 1:
        s += f[0] + "\t" + f[1] + "\t" + f[2] + "\tNaN\t-inf\n";
        break;
      case 2:
        s += "  " + f[0] + " , " + f[1] + " , " + f[2] + " , 0012.50 , -.5\n";
        break;
      default:
        s += line(i);
    }
  }
  return s;
}

struct Case {
  const char* name;
  std::string points;
};

std::vector<Case> cases() {
  return {
      {"split records", split_records()},
      {"CR-only line ends", with_cr_only_ends()},
      {"NUL in a remark", with_nul_bytes(false)},
      {"NUL in a value", with_nul_bytes(true)},
      {"long lines", with_long_lines()},
      {"two bad records: a decimal year first",
       two_bad_records("1990.5 1 1 20 1\n", "1990 1 x 20 1\n")},
      {"two bad records: a bad real first",
       two_bad_records("1991 1 1 2x 1\r\n", "1990.5 1 1 20 1\n")},
      {"bad tokens in remarks, then a bad record", lines(0, 30) + line(30, " x y 1990.5 z\r\n") +
                                                       lines(31, 230) + "1993 1.5\n1.5 20 bad\n" +
                                                       lines(230, 250)},
      {"a value out of range", lines(0, 150) + "1990 1 1 20 1e400\n" + lines(150, 200)},
      // Sums that overflow in the cells: exceptions raised by the additions, not the reading.
      {"sums that overflow",
       lines(0, 150) + "1990 1.5 1.5 3e38 1.7e308\n1990 1.5 1.5 3e38 1.7e308\n" + lines(150, 300)},
      {"a token longer than the reader takes", lines(0, 10) + "1990 1.5 1.5 " +
                                                   std::string(std::size_t{3} << 20, '7') + " 1\n" +
                                                   lines(10, 20)},
      {"last record cut short", lines(0, 200) + "1990 1.5 1.5"},
      {"no last line end", lines(0, 199) + line(199, "")},
      {"blank lines of separators", lines(0, 100) + " , \t \r\n,,,\n\n" + lines(100, 200) + " \n"},
      {"general spellings", general_spellings()},
  };
}

TEST(Threads, HandMadeFilesReadAsTheReferenceReadsThem) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The per-cell rescan reads every record with read_list.
    const Result reference = run_once(kInput1, c.points, harness::kRescan, {1, 0});
    expect_same(reference, run_once(kInput1, c.points, harness::kFile8b, {1, 0}), "default");
    for (const Threads t : kSettings) {
      expect_same(reference, run_once(kInput1, c.points, harness::kFile8b, t), label(t));
    }
  }
}

TEST(Threads, TheFirstBadRecordInTheFileIsReported) {
  const std::string points = two_bad_records("1990.5 1 1 20 1\n", "1990 1 x 20 1\n");
  for (const Threads t : kSettings) {
    const Result r = run_once(kInput1, points, harness::kFile8b, t);
    EXPECT_EQ(r.status, 2) << label(t);
    EXPECT_EQ(r.err, ": unit 11 (points.dat), line 41: cannot read an integer from \"1990.5\"\n")
        << label(t);
  }
}

// A bad setting ends the run before any file is touched: the results of the run before stay
// as they were, a missing input1.txt is not created, and a grid of no cells is no exception.
TEST(Threads, BadSettingsEndTheRunBeforeAnyFileIsTouched) {
  struct Row {
    const char* variable;
    const char* value;
  };
  const Row rows[] = {
      {"FILE8B_THREADS", "0"},           {"FILE8B_THREADS", "-1"},
      {"FILE8B_THREADS", "65"},          {"FILE8B_THREADS", "999"},
      {"FILE8B_THREADS", "four"},        {"FILE8B_THREADS", ""},
      {"FILE8B_THREADS", " 4"},          {"FILE8B_THREADS", "4 "},
      {"FILE8B_CHUNK_BYTES", "10"},      {"FILE8B_CHUNK_BYTES", "1048577"},
      {"FILE8B_CHUNK_BYTES", "2097152"},
  };
  const std::string kOldResult = "the results of the run before\r\n";
  // 4 x 3 cells, and a grid of none (an extent of -1 takes not even the first cell).
  const char* const grids[] = {kInput1, "1 0 0 1\n0.5 0.5\n1 -1 -1\n'points.dat'\n1990\n5\n"};
  for (const char* grid : grids) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.variable) + "=\"" + row.value + "\"");
      const std::string message =
          std::string(": ") + row.variable + " is \"" + row.value + "\": not a whole number of " +
          (std::string(row.variable) == "FILE8B_THREADS" ? "threads from 1 to 64\n"
                                                         : "bytes from 64 to 1048576\n");
      ::setenv(row.variable, row.value, 1);
      Folder f;
      f.write("input1.txt", grid);
      f.write("points.dat", lines(0, 10));
      f.write("massbal", kOldResult);
      const Outcome o = f.run(harness::kFile8b);
      Folder bare;  // no input1.txt at all
      const Outcome without_input = bare.run(harness::kFile8b);
      ::unsetenv(row.variable);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(without_name(o.err), message);
      EXPECT_EQ(f.read("massbal"), kOldResult);
      EXPECT_FALSE(f.exists("massbaln"));
      EXPECT_EQ(without_input.status, 2);
      EXPECT_EQ(without_name(without_input.err), message);
      EXPECT_FALSE(bare.exists("input1.txt"));
    }
  }
}

// --- In this process: the tables and the counts ------------------------------------------

TEST(Threads, TablesAndCountsAreThoseOfTheReference) {
  const Folder folder;
  const std::string path = (folder.path() / "work" / "points.dat").string();
  std::vector<std::pair<std::string, std::string>> files = {
      {"split records", split_records()},
      {"CR-only line ends", with_cr_only_ends()},
      {"long lines", with_long_lines()},
      {"general spellings", general_spellings()},
      {"multi-line records late", lines(0, 300) + "1991 1.5\n1.5 20 2\n" + lines(300, 320)},
  };
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    // The generated points over this grid, without the records that do not read.
    std::string points = Generator(seed, Sizes{25, 12, 250}).make().points;
    for (const char* bad : {"1990.5 1 1 20 1\n", "1990 1 x 20 1\n"}) {
      if (const std::size_t at = points.find(bad); at != std::string::npos) {
        points.erase(at, std::strlen(bad));
      }
    }
    files.emplace_back("seed " + std::to_string(seed), points);
  }
  for (const auto& [name, points] : files) {
    folder.write("points.dat", points);
    const Aggregated reference = aggregate_file(path, true);
    EXPECT_GT(reference.stats.records, 0) << name;
    for (const Threads t : kSettings) {
      const Setting setting(t.threads, t.chunk);
      expect_same_tables(reference, aggregate_file(path, false), name + ", " + label(t));
    }
  }
}

// The record reader's conversions, its fast ones for the common line among them, give every
// value bit for bit as recio converts the token, over spellings of every length, sign and
// place of the point, separated by each separator, with and without a remark.
TEST(Threads, TheRecordReaderConvertsEveryValueAsRecioDoes) {
  testutil::SplitMix64 random(11);
  auto pick = [&](std::uint64_t n) { return random.next() % n; };
  auto digits = [&](std::uint64_t most) {
    std::string d;
    for (std::uint64_t n = pick(most + 1); n > 0; --n) d += static_cast<char>('0' + pick(10));
    return d;
  };
  auto number = [&](bool integer) {
    const char* signs[] = {"", "", "-", "+"};
    std::string t = signs[pick(4)];
    if (integer) return t + "1" + digits(9);
    switch (pick(6)) {
      case 0:
        return t + digits(20);
      case 1:
        return t + digits(9) + "." + digits(9);
      case 2:
        return t + digits(4) + "." + digits(3);
      case 3:
        return t + "." + digits(10);
      case 4:
        return t + digits(17) + "." + digits(17);
      default:
        return t + digits(3) + (pick(2) ? "e" : ".") + digits(2);
    }
  };
  const char* gaps[] = {" ", " ", "  ", ",", "\t", " , "};
  int fast = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string tokens[5];
    std::string line = pick(4) == 0 ? "  " : "";
    for (int k = 0; k < 5; ++k) {
      tokens[k] = number(k == 0);
      line += tokens[k] + (k < 4 ? gaps[pick(6)] : "");
    }
    line += pick(5) == 0 ? " a remark 1 2\r\n" : pick(2) ? "\n" : "\r\n";
    std::int32_t want_year = 0;
    double want[4];
    bool converts = recio::to_integer(tokens[0], &want_year);
    for (int k = 0; k < 4; ++k) converts &= recio::to_real(tokens[k + 1], &want[k]);
    run::Point point;
    const bool read = run::pointread::read_record(line, &point);
    const std::int32_t year = point.year;
    const double reals[4] = {point.x, point.y, point.z, point.value};
    // What the reader does not read it leaves to read_list, which reads the same tokens.
    if (!read) continue;
    ++fast;
    ASSERT_TRUE(converts) << line;
    EXPECT_EQ(year, want_year) << line;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(std::memcmp(&reals[k], &want[k], sizeof want[k]), 0) << line << " value " << k;
    }
  }
  EXPECT_GT(fast, 100000);
}

// --- The result files from the threads that edit the cells' lines --------------------------

// 20 x 20 cells of 1 around (0.5, 0.5) .. (19.5, 19.5), years 1990 to 1992: enough cells for
// their lines to be edited on several threads, in batches that do not divide them evenly.
// The normalising factor is 1e-12 times the cell's mean height.
const char kManyCells[] = "0 1e-12 0 1\n0.5 0.5\n1 20 20\n'points.dat'\n1990\n3\n";
constexpr int kManyCellsCount = 400;
constexpr int kManyCellsWritten = kManyCellsCount / 5 * 4;  // all but the one-year kind
static_assert(kManyCellsWritten >= run::detail::kMinThreadedCells);

// The records of cell i (from 0) of kManyCells, by the kind i % 5 picks.  Closing and writing
// the cells raises each exception the closing note names, none of them while reading: a NaN
// mean height (0 / 0, invalid), a normalised value below the normal range (underflow, and
// "denormal" as it is edited), one beyond the largest double (overflow).
std::string many_cells_records(int i, bool one_year_only) {
  const std::string at = std::to_string(i % 20 + 0.5) + " " + std::to_string(i / 20 + 0.5);
  auto record = [&](int year, const char* z, const char* value) {
    return std::to_string(year) + " " + at + " " + z + " " + value + "\n";
  };
  if (one_year_only) return record(1990 + i % 3, "20", "1.5");
  switch (i % 5) {
    case 0:
      return record(1990, "20", "1.5") + record(1991, "30", "-2.25") + record(1991, "40", "1");
    case 1:  // a mean height of 1e22: a factor of 1e10
      return record(1990, "1e22", "1e-300") + record(1992, "1e22", "-3e-300");
    case 2:  // no z above 10
      return record(1990, "5", "1") + record(1991, "10", "2");
    case 3:  // a factor of 2e-11
      return record(1991, "20", "1e300") + record(1992, "20", "-2.5");
    default:  // data in one year only: left out
      return record(1992, "20", "0.5") + record(1992, "20", "0.25");
  }
}

TEST(Threads, CellsEditedOnSeveralThreadsAreWrittenAsByOne) {
  for (const bool one_year_only : {false, true}) {
    SCOPED_TRACE(one_year_only ? "every cell with one year" : "cells of every kind");
    std::string points;
    for (int i = 0; i < kManyCellsCount; ++i) points += many_cells_records(i, one_year_only);
    const Result base = run_once(kManyCells, points, harness::kFile8b, {1, 0});
    EXPECT_EQ(base.status, 0);
    if (one_year_only) {
      EXPECT_EQ(base.err,
                ": note: no cell was written: 400 records read, 400 in the grid and the years, "
                "400 cells with data in one year only\n");
    } else {
      EXPECT_EQ(base.err,
                ": note: floating-point exceptions raised during the run: invalid, denormal, "
                "overflow, underflow\n");
      // The header, then three lines for each cell with two years of data.
      std::size_t lines = 0;
      for (std::size_t at = 0; (at = base.massbal.find("\r\n", at)) != std::string::npos; ++at) {
        ++lines;
      }
      EXPECT_EQ(lines, 1 + 3 * std::size_t{kManyCellsWritten});
    }
    for (const int threads : {2, 3, 8}) {
      expect_same(base, run_once(kManyCells, points, harness::kFile8b, {threads, 0}),
                  std::to_string(threads) + " threads");
    }
  }
}

TEST(Threads, TheHeightCountWrapsInsteadOfOverflowing) {
  auto tables = std::make_unique<run::Tables>();
  tables->nbz[0] = INT_MAX;
  tables->zcel[0] = 1.5f;
  run::detail::apply(*tables, {0, -1, 20.25, 1.0});
  EXPECT_EQ(tables->nbz[0], INT_MIN);
  EXPECT_EQ(tables->zcel[0], 21.75f);
  // z of 10 does not count.
  run::detail::apply(*tables, {0, -1, 10.0, 1.0});
  EXPECT_EQ(tables->nbz[0], INT_MIN);
}

}  // namespace
