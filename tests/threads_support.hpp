// threads_support: the pieces the thread tests share: the environment settings of the read,
// whole runs in fresh folders, hand-made records over a grid of 4 x 3 cells, and the read of
// a file in this process with the tables and counts it leaves.
#ifndef FILE8B_TESTS_THREADS_SUPPORT_HPP_
#define FILE8B_TESTS_THREADS_SUPPORT_HPP_

#include <memory>
#include <string>
#include <vector>

#include "run/run.hpp"

namespace threads_support {

// FILE8B_THREADS and FILE8B_CHUNK_BYTES for as long as the object lives (0: unset).
class Setting {
 public:
  Setting(int threads, int chunk);
  ~Setting();
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;
};

struct Threads {
  int threads, chunk;
};

// "3 threads, chunks of 64".
std::string label(Threads t);

// What a run left: its exit status, standard error without the program's name, and the
// result files (empty when not written).
struct Result {
  int status = -1;
  std::string err, massbal, massbaln;
};

std::string without_name(const std::string& err);

// Runs `program` in a fresh folder with `input1` and `points` as points.dat, under `t`.
Result run_once(const std::string& input1, const std::string& points, const char* program,
                Threads t);

void expect_same(const Result& want, const Result& got, const std::string& what);

// 4 x 3 cells of 1 around (0.5, 0.5) .. (3.5, 2.5), years 1990 to 1994.
extern const char kInput1[];

// Record i, in a cell and a year that turn with i: its five fields, and its line with the
// fields apart by single blanks; lines(from, to) the records from to to, CR LF ended.
std::vector<std::string> fields(int i);
std::string line(int i, const std::string& end = "\r\n");
std::string lines(int from, int to);

struct Aggregated {
  std::unique_ptr<run::Tables> tables = std::make_unique<run::Tables>();
  run::ReadStats stats;
};

// Aggregates the file `path` over the grid of kInput1, with read_list for every record or
// with the reader the environment sets up.  `before_read`, when given, runs after unit 11 is
// open on `path` and before the read.
Aggregated aggregate_file(const std::string& path, bool reference,
                          void (*before_read)(const std::string& path) = nullptr);

void expect_same_tables(const Aggregated& want, const Aggregated& got, const std::string& what);

}  // namespace threads_support

#endif  // FILE8B_TESTS_THREADS_SUPPORT_HPP_
