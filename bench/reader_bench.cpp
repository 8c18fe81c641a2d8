// reader_bench: the time the record I/O layer takes to read a point data file, against the
// floor of a plain block reader over the same file.
//
//   reader_bench POINT_FILE [RUNS]
//
// Each run of the layer opens the file on unit 11 and reads it to its end with the run's read
// of a point record (one read_list of year, x, y, z and value), summing the fields; each run of the
// floor reads it with bench::floor_read.  The two alternate, RUNS times each (7 by default), and
// the medians are compared.  The sums must agree to the last bit, else the exit status is 1.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/common.hpp"
#include "recio/recio.hpp"
#include "run/run.hpp"

namespace {

constexpr int kUnit = run::kPointUnit;

bench::FieldSums read_through_recio(const std::string& path) {
  recio::open(kUnit, path, recio::Status::kOld);
  bench::FieldSums sums;
  run::Point p;
  while (run::read_point(kUnit, &p, recio::Branch::kEnd) == recio::kDone) {
    sums.add(p.year, p.x, p.y, p.z, p.value);
  }
  recio::close(kUnit);
  return sums;
}

}  // namespace

int main(int argc, char** argv) {
  recio::start(argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: reader_bench POINT_FILE [RUNS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc == 3 ? std::atoi(argv[2]) : 7;
  if (runs < 1) {
    std::fprintf(stderr, "reader_bench: RUNS must be at least 1\n");
    return 2;
  }
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  if (ec) {
    std::fprintf(stderr, "reader_bench: %s: %s\n", path.c_str(), ec.message().c_str());
    return 2;
  }

  // One untimed pass of each brings the file into the page cache and gives the sums.
  const bench::FieldSums reader_sums = read_through_recio(path);
  const bench::FieldSums floor_sums = bench::floor_read(path);

  std::vector<double> reader_times, floor_times;
  for (int i = 0; i < runs; ++i) {
    auto start = bench::Clock::now();
    const bench::FieldSums r = read_through_recio(path);
    reader_times.push_back(bench::seconds_since(start));
    start = bench::Clock::now();
    const bench::FieldSums f = bench::floor_read(path);
    floor_times.push_back(bench::seconds_since(start));
    if (!(r == reader_sums) || !(f == floor_sums)) {
      std::fprintf(stderr, "reader_bench: the sums changed from one run to the next\n");
      return 1;
    }
  }

  const double reader = bench::median(reader_times);
  const double floor = bench::median(floor_times);
  const double records = static_cast<double>(reader_sums.records);
  std::printf("file: %s, %ju bytes, %" PRId64 " records\n", path.c_str(),
              static_cast<std::uintmax_t>(bytes), reader_sums.records);
  std::printf("runs: %d each, alternating; times are medians; load average %s on %u cores\n", runs,
              bench::load_average().c_str(), std::thread::hardware_concurrency());
  std::printf("reader runs: %s; floor runs: %s\n", bench::spread(reader_times).c_str(),
              bench::spread(floor_times).c_str());
  std::printf("reader sums: %s\n", bench::describe(reader_sums).c_str());
  std::printf("floor sums:  %s\n", bench::describe(floor_sums).c_str());
  const bool agree = reader_sums == floor_sums;
  std::printf("sums agree: %s\n", agree ? "yes" : "NO");
  std::printf("reader (recio::read_list): %.4f s, %.3g records/s, %.1f MB/s\n", reader,
              records / reader, static_cast<double>(bytes) / reader / 1e6);
  std::printf("floor (fread + from_chars): %.4f s, %.3g records/s, %.1f MB/s\n", floor,
              records / floor, static_cast<double>(bytes) / floor / 1e6);
  std::printf("reader/floor time ratio: %.2f\n", reader / floor);
  return agree ? 0 : 1;
}
