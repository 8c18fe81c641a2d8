// fuzz_threads: arbitrary bytes as the point data file, read by every record through
// read_list, by one thread in small blocks and by several threads in small chunks.
//
// The first byte of the input picks the block and chunk sizes and the number of threads,
// the second the grid (10 x 10 cells of 1 or 40 x 40 cells of 0.25 from (0.5, 0.5), 20 years
// from 1985); the rest is "points.dat".  run::file8b() runs three times; the three runs must
// end with the same status and the same standard error (a diagnostic, the note of the
// floating-point exceptions, or nothing) and leave the same bytes in "massbal" and
// "massbaln".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support.hpp"
#include "run/pointread/pointread.hpp"
#include "run/run.hpp"
#include "testutil/outcome.hpp"

namespace {

// A run's status and standard error, and what it left in the two result files.
struct Outcome : testutil::Outcome {
  std::string massbal, massbaln;
};

// One whole run with FILE8B_THREADS and FILE8B_CHUNK_BYTES set (threads 0: every record
// through read_list), its standard error caught in a file.
Outcome run_with(int threads, int chunk) {
  fuzzing::remove_file("massbal");
  fuzzing::remove_file("massbaln");
  if (threads > 0) {
    ::setenv("FILE8B_THREADS", std::to_string(threads).c_str(), 1);
    ::setenv("FILE8B_CHUNK_BYTES", std::to_string(chunk).c_str(), 1);
  }
  run::pointread::set_reference_reader(threads == 0);
  Outcome o;
  std::FILE* caught = std::fopen("stderr.txt", "w");
  o.status = fuzzing::guarded([&] {
    std::FILE* const saved = stderr;
    stderr = caught;
    try {
      run::file8b();
    } catch (...) {
      stderr = saved;
      throw;
    }
  });
  std::fclose(caught);
  run::pointread::set_reference_reader(false);
  ::unsetenv("FILE8B_THREADS");
  ::unsetenv("FILE8B_CHUNK_BYTES");
  o.err = fuzzing::read_file("stderr.txt");
  o.massbal = fuzzing::read_file("massbal");
  o.massbaln = fuzzing::read_file("massbaln");
  return o;
}

void expect_same(const Outcome& want, const Outcome& got, const std::string& what) {
  FUZZ_EXPECT(want.status == got.status, what + ": status " + std::to_string(want.status) +
                                             " and " + std::to_string(got.status));
  FUZZ_EXPECT(want.err == got.err, what + ": \"" + fuzzing::escaped(want.err) + "\" and \"" +
                                       fuzzing::escaped(got.err) + "\"");
  FUZZ_EXPECT(want.massbal == got.massbal, what + ": massbal differs");
  FUZZ_EXPECT(want.massbaln == got.massbaln, what + ": massbaln differs");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned settings = data[0], grid = data[1];
  const std::string_view points(reinterpret_cast<const char*>(data) + 2, size - 2);
  fuzzing::write_file("input1.txt",
                      grid % 2 == 0 ? "1 0 0 1\n0.5 0.5\n1 9.5 9.5\n'points.dat'\n1985\n20\n"
                                    : "1 0.5 0 2\n0.5 0.5\n0.25 9.9 9.9\npoints.dat\n1985\n20\n");
  fuzzing::write_file("points.dat", points);

  const int block = 64 + static_cast<int>(settings % 64);
  const int threads = 2 + static_cast<int>(settings / 64 % 3);
  const int chunk = 64 + static_cast<int>(settings * 7 % 200);
  const Outcome reference = run_with(0, 0);
  expect_same(reference, run_with(1, block), "one thread, blocks of " + std::to_string(block));
  expect_same(reference, run_with(threads, chunk),
              std::to_string(threads) + " threads, chunks of " + std::to_string(chunk));
  return 0;
}
