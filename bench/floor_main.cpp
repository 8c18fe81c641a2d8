// floor_read: the floor of the run benchmark and its parallel bound as a program of their own,
// so that they are timed as file8b is, a child process from its fork to the end of its wait.
//
//   floor_read POINT_FILE              the floor: bench::floor_read, one thread
//   floor_read POINT_FILE --threads T  the parallel parse bound: bench::parallel_parse
//
// Prints the sums of the fields on one line, "records N, ...".
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/common.hpp"

int main(int argc, char** argv) {
  if (argc == 2) {
    std::printf("%s\n", bench::describe(bench::floor_read(argv[1])).c_str());
    return 0;
  }
  const int threads = argc == 4 && std::strcmp(argv[2], "--threads") == 0 ? std::atoi(argv[3]) : 0;
  if (threads < 1) {
    std::fprintf(stderr, "usage: floor_read POINT_FILE [--threads T]\n");
    return 2;
  }
  const bench::ParallelSums s = bench::parallel_parse(argv[1], threads);
  std::printf("records %" PRId64 ", year sum %" PRId64 ", value sum %.17g\n", s.records, s.years,
              s.value);
  return 0;
}
