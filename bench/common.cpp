// The floor reader, medians and the parameters file of the benchmarks.
#include "bench/common.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "run/run.hpp"

namespace bench {
namespace {

constexpr std::size_t kBlockSize = std::size_t{4} << 20;  // bytes read at a time
constexpr std::size_t kMaxField = 256;  // longest field carried over a block boundary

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

// Converts field `field` (counted from 0 over the whole file) and, at the fifth field of a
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
  if (f == nullptr) {
    std::fprintf(stderr, "floor: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
  // A field cut by the end of a block is moved to the front, and the next block is read
  // behind it.
  const std::unique_ptr<char[]> buf(new char[kMaxField + kBlockSize]);
  FieldSums sums;
  FieldSink sink{path, sums};
  std::size_t kept = 0;
  for (;;) {
    const std::size_t got = std::fread(buf.get() + kept, 1, kBlockSize, f);
    if (got == 0 && std::ferror(f)) {
      std::fprintf(stderr, "floor: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
      std::exit(1);
    }
    const bool at_end = got == 0;
    const char* p = buf.get();
    const char* const end = buf.get() + kept + got;
    kept = 0;
    while (p < end) {
      if (is_separator(*p)) {
        ++p;
        continue;
      }
      const char* const start = p;
      while (p < end && !is_separator(*p)) ++p;
      if (p == end && !at_end) {
        kept = static_cast<std::size_t>(end - start);
        if (kept > kMaxField) floor_fail(path, sink.field, "field too long", start, end);
        std::memmove(buf.get(), start, kept);
        break;
      }
      sink.take(start, p);
    }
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
