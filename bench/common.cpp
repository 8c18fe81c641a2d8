// The floor reader, the parallel parse, medians and the parameters file of the benchmarks.
#include "bench/common.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "run/run.hpp"

namespace bench {
namespace {

constexpr std::size_t kBlockSize = std::size_t{4} << 20;  // bytes read at a time
constexpr std::size_t kMaxField = 256;  // longest field carried over a block boundary
// The parallel parse: chunks claimed in turn by the threads, each read with the bytes that
// finish its last line.
constexpr std::size_t kParallelChunk = std::size_t{1} << 20;
constexpr std::size_t kParallelOverlap = std::size_t{64} << 10;

// Separators of the floor: blank, comma, CR and LF.
constexpr std::array<bool, 256> separators() {
  std::array<bool, 256> t{};
  t[' '] = t[','] = t['\r'] = t['\n'] = true;
  return t;
}
constexpr std::array<bool, 256> kSeparator = separators();

bool is_separator(char c) { return kSeparator[static_cast<unsigned char>(c)]; }

[[noreturn]] void floor_fail(const std::string& path, std::int64_t field, const char* what,
                             const char* b, const char* e) {
  std::fprintf(stderr, "floor: %s: field %" PRId64 ": %s \"%.*s\"\n", path.c_str(), field + 1, what,
               static_cast<int>(std::min<std::ptrdiff_t>(e - b, 40)), b);
  std::exit(1);
}

// Converts field `field` (counted from 0 over the stretch read) and, at the fifth field of a
// record, adds the record to `sums`.
struct FieldSink {
  const std::string& path;
  FieldSums& sums;
  std::int64_t field = 0;
  std::int32_t year = 0;
  double reals[4] = {};

  void take(const char* b, const char* e) {
    const int column = static_cast<int>(field % 5);
    std::from_chars_result r;
    if (column == 0) {
      r = std::from_chars(b, e, year);
    } else {
      r = std::from_chars(b, e, reals[column - 1]);
    }
    if (r.ec != std::errc() || r.ptr != e) floor_fail(path, field, "cannot convert", b, e);
    if (column == 4) sums.add(year, reals[0], reals[1], reals[2], reals[3]);
    ++field;
  }
};

// Splits [p, end) on the separators and hands every field to `sink`; a field that runs to
// `end` is handed over only when `whole`, else its start is returned (end when there is none).
const char* take_fields(const char* p, const char* end, bool whole, FieldSink& sink) {
  while (p < end) {
    if (is_separator(*p)) {
      ++p;
      continue;
    }
    const char* const start = p;
    while (p < end && !is_separator(*p)) ++p;
    if (p == end && !whole) return start;
    sink.take(start, p);
  }
  return end;
}

[[noreturn]] void fail_on(const std::string& path, const char* what) {
  std::fprintf(stderr, "floor: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(1);
}

}  // namespace

std::string describe(const FieldSums& s) {
  char line[256];
  std::snprintf(line, sizeof line,
                "records %" PRId64 ", year sum %" PRId64
                ", x sum %.17g, y sum %.17g, "
                "z sum %.17g, value sum %.17g",
                s.records, s.years, s.x, s.y, s.z, s.value);
  return line;
}

FieldSums floor_read(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) fail_on(path, "cannot open");
  // A field cut by the end of a block is moved to the front, and the next block is read
  // behind it.
  const std::unique_ptr<char[]> buf(new char[kMaxField + kBlockSize]);
  FieldSums sums;
  FieldSink sink{path, sums};
  std::size_t kept = 0;
  for (;;) {
    const std::size_t got = std::fread(buf.get() + kept, 1, kBlockSize, f);
    if (got == 0 && std::ferror(f)) fail_on(path, "cannot read");
    const bool at_end = got == 0;
    const char* const end = buf.get() + kept + got;
    const char* const rest = take_fields(buf.get(), end, at_end, sink);
    kept = static_cast<std::size_t>(end - rest);
    if (kept > kMaxField) floor_fail(path, sink.field, "field too long", rest, end);
    std::memmove(buf.get(), rest, kept);
    if (at_end) break;
  }
  std::fclose(f);
  if (sink.field % 5 != 0) {
    std::fprintf(stderr, "floor: %s: %" PRId64 " fields, not a whole number of records\n",
                 path.c_str(), sink.field);
    std::exit(1);
  }
  return sums;
}

ParallelSums parallel_parse(const std::string& path, int threads) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) fail_on(path, "cannot open");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t chunks = (size + kParallelChunk - 1) / kParallelChunk;
  std::atomic<std::uint64_t> next{0};
  std::vector<ParallelSums> of_thread(static_cast<std::size_t>(threads));
  auto work = [&](ParallelSums& out) {
    // The chunk, the byte before it (to see whether it starts a line) and the overlap.
    const std::unique_ptr<char[]> buf(new char[1 + kParallelChunk + kParallelOverlap]);
    for (std::uint64_t i; (i = next.fetch_add(1)) < chunks;) {
      const std::uint64_t from = i == 0 ? 0 : i * kParallelChunk - 1;
      const std::size_t want =
          static_cast<std::size_t>(i * kParallelChunk - from) + kParallelChunk + kParallelOverlap;
      std::size_t got = 0;
      while (got < want) {
        const ssize_t n = ::pread(fd, buf.get() + got, want - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail_on(path, "cannot read");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      // Its lines: from the first line start at or after i * chunk to the first at or after
      // (i + 1) * chunk.
      const char* const data = buf.get();
      const char* b = data;
      if (i > 0) {
        const char* nl = static_cast<const char*>(std::memchr(data, '\n', got));
        if (nl == nullptr) continue;
        b = nl + 1;
      }
      const std::size_t stop = static_cast<std::size_t>((i + 1) * kParallelChunk - 1 - from);
      const char* e = data + got;
      if (stop < got) {
        const char* nl = static_cast<const char*>(std::memchr(data + stop, '\n', got - stop));
        if (nl != nullptr) e = nl + 1;
      }
      if (b >= e) continue;
      FieldSums sums;
      FieldSink sink{path, sums};
      take_fields(b, e, true, sink);
      if (sink.field % 5 != 0) floor_fail(path, sink.field, "a chunk of part records", b, b);
      out.records += sums.records;
      out.years += sums.years;
      out.value += sums.value;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, std::ref(of_thread[t]));
  work(of_thread[0]);
  for (std::thread& t : pool) t.join();
  ::close(fd);
  ParallelSums total;
  for (const ParallelSums& s : of_thread) {
    total.records += s.records;
    total.years += s.years;
    total.value += s.value;
  }
  return total;
}

double median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

std::string spread(const std::vector<double>& times) {
  if (times.empty()) return "no runs";
  const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.3f to %.3f s", *lo, *hi);
  return text;
}

std::string load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "unknown";
  double one = 0, five = 0, fifteen = 0;
  const int got = std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen);
  std::fclose(f);
  if (got != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

CpuTimes cpu_times() {
  CpuTimes t;
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (f == nullptr) return t;
  // cpu  user nice system idle iowait irq softirq steal guest guest_nice
  unsigned long long v[10] = {};
  const int got = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0],
                              &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  std::fclose(f);
  if (got < 8) return t;
  // guest time is counted in user time already.
  for (int i = 0; i < 8; ++i) t.total += v[i];
  t.stolen = v[7];
  return t;
}

std::string stolen_share(const CpuTimes& before, const CpuTimes& after) {
  const long ticks = sysconf(_SC_CLK_TCK);
  if (after.total <= before.total || ticks <= 0) return "unknown";
  const double total = static_cast<double>(after.total - before.total);
  const double stolen = static_cast<double>(after.stolen - before.stolen);
  char text[96];
  std::snprintf(text, sizeof text, "%.1f %% of %.1f CPU seconds", 100 * stolen / total,
                total / static_cast<double>(ticks));
  return text;
}

bool write_params(const std::string& file, const Grid& grid, std::string_view nomfic,
                  int first_year, int nannee, std::string* error) {
  if (nomfic.size() > 14) {
    *error = "the point file name \"" + std::string(nomfic) +
             "\" is longer than the 14 characters input1.txt holds";
    return false;
  }
  // Extents that give exactly nx cells a row and ny rows.
  run::Params p;
  p.coef0 = 1;
  p.divis = 1;
  p.xorig = grid.xorig;
  p.yorig = grid.yorig;
  p.pas = grid.pas;
  p.xetend = run::extent_for(grid.nx, grid.pas);
  p.yetend = run::extent_for(grid.ny, grid.pas);
  p.nomfic = std::string(nomfic);
  p.first_year = first_year;
  p.nannee = nannee;
  const std::string text = run::params_text(
      p,
      {"coef0 coef1 coef2 divis: factor 1", "xorig yorig: centre of the first cell",
       "pas xetend yetend: " + std::to_string(grid.nx) + " x " + std::to_string(grid.ny) + " cells",
       "point file", "first year", "number of years"});
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) {
    *error = "cannot create " + file + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) {
    *error = "cannot write " + file;
    return false;
  }
  return true;
}

}  // namespace bench
