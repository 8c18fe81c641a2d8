// Pieces shared by the benchmarks: the floor reader of point data files and its parallel
// bound, the sums they form, medians of timed runs, the machine's load and stolen time, and
// the input1.txt of a run over a regular grid.
#ifndef FILE8B_BENCH_COMMON_HPP_
#define FILE8B_BENCH_COMMON_HPP_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The sums over every record of a point data file, in file order, so that two readers that
// convert each field to the same value give bit-identical sums.
struct FieldSums {
  std::int64_t records = 0;
  std::int64_t years = 0;
  double x = 0, y = 0, z = 0, value = 0;

  void add(std::int32_t year, double xv, double yv, double zv, double v) {
    ++records;
    years += year;
    x += xv;
    y += yv;
    z += zv;
    value += v;
  }
  bool operator==(const FieldSums&) const = default;
};

// The sums on one line, the reals with every digit they need to be told apart.
std::string describe(const FieldSums& sums);

// The floor: reads `path` in 4 MiB blocks with std::fread, splits it on blanks, commas and
// line ends, converts the first field of every five to an int and the other four to doubles
// with std::from_chars, and sums them.  A field that does not convert, or a count of fields
// that is not a multiple of five, ends the program with a message.
FieldSums floor_read(const std::string& path);

// What the parallel parse counts: the records, the sum of their years, and the sum of their
// values (in an order that changes with the threads, so only roughly that of FieldSums).
struct ParallelSums {
  std::int64_t records = 0;
  std::int64_t years = 0;
  double value = 0;
};

// The parallel parse bound: `threads` threads take chunks of the file in turn, read each with
// pread, and split and convert its lines as floor_read does.  Every chunk must hold whole
// records (a file of one record a line); otherwise, as when a field does not convert, the
// program ends with a message.
ParallelSums parallel_parse(const std::string& path, int threads);

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of `times` (the mean of the two middle ones for an even count); 0 when empty.
double median(std::vector<double> times);

// The fastest and the slowest of `times`, as "a to b s", to show how much the runs varied.
std::string spread(const std::vector<double>& times);

// The 1, 5 and 15 minute load averages of the machine, or "unknown"; timings taken while
// other work runs on the machine are slower and vary more.
std::string load_average();

// The machine's CPU time since its start from the first line of /proc/stat, in clock ticks:
// all of it, and the time the hypervisor took from it (steal).  Zeros where there is none.
struct CpuTimes {
  std::uint64_t total = 0, stolen = 0;
};
CpuTimes cpu_times();

// The share of the CPU time stolen between two readings, as "12.3 % of 1234.5 CPU seconds",
// or "unknown".
std::string stolen_share(const CpuTimes& before, const CpuTimes& after);

// A regular grid of nx by ny square cells of side `pas`, the first centred on (xorig, yorig).
struct Grid {
  double xorig = 0, yorig = 0, pas = 0;
  int nx = 0, ny = 0;
};

// Writes the six lines of input1.txt, CR LF ended, for a run over `grid`: factor 1, the
// extents that make the sweep visit exactly nx by ny cells, the point file `nomfic` (at most
// 14 characters), and `nannee` years from `first_year`.  Returns false with `error` set when
// the name is too long or the file cannot be written.
bool write_params(const std::string& file, const Grid& grid, std::string_view nomfic,
                  int first_year, int nannee, std::string* error);

}  // namespace bench

#endif  // FILE8B_BENCH_COMMON_HPP_
