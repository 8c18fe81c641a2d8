// floor_read: the floor of the run benchmark as a program of its own, so that it is timed as
// file8b is, a child process from its fork to the end of its wait.
//
//   floor_read POINT_FILE
//
// Reads the file with bench::floor_read and prints the sums of its fields on one line.
#include <cstdio>

#include "bench/common.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_read POINT_FILE\n");
    return 2;
  }
  std::printf("%s\n", bench::describe(bench::floor_read(argv[1])).c_str());
  return 0;
}
