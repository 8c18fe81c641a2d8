// The pieces the thread tests share.
#include "tests/threads_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "recio/recio.hpp"
#include "run/pointread/pointread.hpp"
#include "tests/harness.hpp"

namespace threads_support {
namespace {

// A value of 0 removes the variable instead of storing "0", which the program rejects for
// FILE8B_THREADS with status 2.
void set(const char* name, int v) {
  if (v == 0) {
    ::unsetenv(name);
  } else {
    ::setenv(name, std::to_string(v).c_str(), 1);
  }
}

}  // namespace

Setting::Setting(int threads, int chunk) {
  set("FILE8B_THREADS", threads);
  set("FILE8B_CHUNK_BYTES", chunk);
}

// Clears both variables without restoring earlier values, so of two overlapping Settings the first
// to end also wipes the other's.
Setting::~Setting() {
  ::unsetenv("FILE8B_THREADS");
  ::unsetenv("FILE8B_CHUNK_BYTES");
}

std::string label(Threads t) {
  return std::to_string(t.threads) + " threads, chunks of " + std::to_string(t.chunk);
}

std::string without_name(const std::string& err) {
  // The colon is kept, so expected messages start with ": "; text without a colon comes back
  // whole.
  const std::size_t colon = err.find(':');
  return colon == std::string::npos ? err : err.substr(colon);
}

Result run_once(const std::string& input1, const std::string& points, const char* program,
                Threads t) {
  // Must be set before the program starts and outlive the run.
  const Setting setting(t.threads, t.chunk);
  harness::Folder f;
  f.write("input1.txt", input1);
  f.write("points.dat", points);
  const harness::Outcome o = f.run(program);
  Result r;
  r.status = o.status;
  r.err = without_name(o.err);
  // A file not written leaves an empty string, so expect_same cannot tell it from an empty file.
  if (f.exists("massbal")) r.massbal = f.read("massbal");
  if (f.exists("massbaln")) r.massbaln = f.read("massbaln");
  EXPECT_TRUE(o.out.empty());
  return r;
}

void expect_same(const Result& want, const Result& got, const std::string& what) {
  EXPECT_EQ(want.status, got.status) << what;
  EXPECT_EQ(want.err, got.err) << what;
  // Compared as a bool so that a mismatch does not print both files whole.
  EXPECT_TRUE(want.massbal == got.massbal) << what << ": massbal differs";
  EXPECT_TRUE(want.massbaln == got.massbaln) << what << ": massbaln differs";
}

const char kInput1[] = "1 0 0 1\n0.5 0.5\n1 3.5 2.5\n'points.dat'\n1990\n5\n";

// Record 7 gives 1991, 1.000000, 2.200000, 26 and 2.250000. When i % 6 is 5 the year is 1995, just
// past the five years of kInput1.
std::vector<std::string> fields(int i) {
  return {std::to_string(1990 + i % 6), std::to_string(0.1 + (i * 7 % 40) / 10.0),
          std::to_string(0.1 + (i * 3 % 30) / 10.0), std::to_string(5 + i % 17 * 3),
          std::to_string((i % 11) - 5 + 0.25)};
}

std::string line(int i, const std::string& end) {
  const std::vector<std::string> f = fields(i);
  return f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + end;
}

std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += line(i);
  return s;
}

Aggregated aggregate_file(const std::string& path, bool reference,
                          void (*before_read)(const std::string& path)) {
  // Repeats the grid and years of kInput1; change the two together.
  run::Params params;
  params.pas = 1;
  params.xorig = params.yorig = 0.5;
  params.xetend = 3.5;
  params.yetend = 2.5;
  params.first_year = 1990;
  params.nannee = 5;
  params.nomfic = path;
  // One object serves every call and lay_out fills it again, so calls must not overlap.
  static run::Sweep sweep;
  std::string error;
  EXPECT_TRUE(run::lay_out(params, sweep, &error)) << error;
  Aggregated a;
  recio::open(run::kPointUnit, path, recio::Status::kOld);
  if (before_read != nullptr) before_read(path);
  run::pointread::set_reference_reader(reference);
  run::aggregate(params, sweep, *a.tables, &a.stats);
  // The switch outlasts the call, so it is turned back off for later reads.
  run::pointread::set_reference_reader(false);
  recio::close(run::kPointUnit);
  return a;
}

void expect_same_tables(const Aggregated& want, const Aggregated& got, const std::string& what) {
  EXPECT_EQ(want.stats.records, got.stats.records) << what;
  EXPECT_EQ(want.stats.in_grid_and_years, got.stats.in_grid_and_years) << what;
  EXPECT_EQ(want.stats.multi_line, got.stats.multi_line) << what;
  EXPECT_EQ(want.stats.first_multi_line, got.stats.first_multi_line) << what;
  const run::Tables& a = *want.tables;
  const run::Tables& b = *got.tables;
  // Compares bytes, not values: identical NaNs match, while 0.0 and -0.0 differ.
  EXPECT_EQ(std::memcmp(a.zcel.data(), b.zcel.data(), sizeof a.zcel), 0) << what;
  EXPECT_EQ(a.nbz, b.nbz) << what;
  EXPECT_EQ(std::memcmp(a.year_sums.data(), b.year_sums.data(), sizeof a.year_sums), 0) << what;
  EXPECT_EQ(a.p, b.p) << what;
}

}  // namespace threads_support
