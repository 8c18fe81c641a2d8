// Randomised comparison of file8b's one-pass run with the per-cell rescan: seeded random grids
// and point data files, run by both programs, must give byte-identical result files and the
// same exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/harness.hpp"
#include "tests/point_generator.hpp"

namespace {

using harness::Folder;
using harness::Outcome;
using point_generator::Fixture;
using point_generator::Generator;
using point_generator::Sizes;

// Standard error without the program's name that starts each of its lines, and without the
// note on floating-point exceptions: the two programs compute differently on the way.
std::string without_name(const std::string& err) {
  std::string out;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size() - 1;
    const std::size_t colon = err.find(':', at);
    const std::size_t start = colon != std::string::npos && colon < end ? colon : at;
    const std::string line = err.substr(start, end + 1 - start);
    if (line.find(": note: floating-point exceptions raised") != 0) out += line;
    at = end + 1;
  }
  return out;
}

// The first line where two result files part, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  return "file8b: \"" + a.substr(from, a.find('\r', from) - from) + "\"\nrescan: \"" +
         b.substr(from, b.find('\r', from) - from) + "\"";
}

struct Batch {
  std::uint64_t first_seed;
  int seeds;
  Sizes sizes;
};

void PrintTo(const Batch& b, std::ostream* os) {
  *os << "seeds " << b.first_seed << " to " << b.first_seed + b.seeds - 1;
}

class Equivalence : public ::testing::TestWithParam<Batch> {};

TEST_P(Equivalence, OnePassAndRescanWriteTheSameFiles) {
  const Batch& batch = GetParam();
  int with_cells = 0;
  for (std::uint64_t seed = batch.first_seed; seed < batch.first_seed + batch.seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Fixture fixture = Generator(seed, batch.sizes).make();
    Folder one_pass, rescan;
    for (const Folder* f : {&one_pass, &rescan}) {
      f->write("input1.txt", fixture.input1);
      f->write("points.dat", fixture.points);
    }
    const Outcome a = one_pass.run(harness::kFile8b);
    const Outcome b = rescan.run(harness::kRescan);

    bool same = a.status == b.status && a.out.empty() && b.out.empty();
    const bool written = one_pass.exists("massbal") || rescan.exists("massbal");
    std::string massbal[2], massbaln[2];
    if (written) {
      massbal[0] = one_pass.read("massbal");
      massbal[1] = rescan.read("massbal");
      massbaln[0] = one_pass.read("massbaln");
      massbaln[1] = rescan.read("massbaln");
      same = same && massbal[0] == massbal[1] && massbaln[0] == massbaln[1];
    }
    // The same failure or the same notes, apart from the program's name.
    same = same && without_name(a.err) == without_name(b.err);
    if (a.status != 2) {
      EXPECT_EQ(a.status, 0) << a.err;
    }
    if (!same) {
      ADD_FAILURE() << "seed " << seed << ": the runs differ\nstatus " << a.status << " and "
                    << b.status << "\nstderr:\n"
                    << a.err << b.err << "massbal:\n"
                    << first_difference(massbal[0], massbal[1]) << "\nmassbaln:\n"
                    << first_difference(massbaln[0], massbaln[1]) << "\ninput1.txt:\n"
                    << fixture.input1;
      // Keep the inputs to run the case again by hand.
      const std::filesystem::path keep = std::filesystem::temp_directory_path() /
                                         ("file8b_equivalence_seed_" + std::to_string(seed));
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
      std::filesystem::create_directories(keep, ec);
      std::filesystem::copy_file(one_pass.path() / "work" / "input1.txt", keep / "input1.txt", ec);
      std::filesystem::copy_file(one_pass.path() / "work" / "points.dat", keep / "points.dat", ec);
      std::cerr << "inputs kept in " << keep << "\n";
    }
    // Lines beyond the header lines mean at least one cell was written.
    if (a.status == 0 && std::count(massbal[0].begin(), massbal[0].end(), '\n') > 2) {
      ++with_cells;
    }
  }
  // Runs that write no cell compare nothing of the aggregation.
  EXPECT_GE(with_cells, batch.seeds / 3) << "too few generated runs have an accepted cell";
}

std::vector<Batch> batches() {
  std::vector<Batch> b;
  for (int i = 0; i < 3; ++i) b.push_back({1 + 10u * i, 10, {25, 12, 250}});
#ifdef FILE8B_LONG_TESTS
  for (int i = 0; i < 40; ++i) b.push_back({1000 + 100u * i, 100, {25, 12, 250}});
  for (int i = 0; i < 8; ++i) b.push_back({100000 + 10u * i, 10, {60, 60, 1500}});
#endif
  return b;
}

INSTANTIATE_TEST_SUITE_P(equiv, Equivalence, ::testing::ValuesIn(batches()),
                         [](const ::testing::TestParamInfo<Batch>& info) {
                           return "seeds_" + std::to_string(info.param.first_seed) + "_to_" +
                                  std::to_string(info.param.first_seed + info.param.seeds - 1);
                         });

}  // namespace
