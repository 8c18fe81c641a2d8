// gen_points: writes a point data file of N records "year x y z value", one a line, the
// fields separated by single blanks and every line ended by CR LF, and optionally the
// input1.txt of a run over the grid the points fall in.
//
//   gen_points N OUT_FILE [--grid xorig yorig pas nx ny] [--params FILE first_year nannee]
//              [--years FIRST LAST] [--seed S]
//
// Years are whole numbers from FIRST to LAST (1960 to 2020 by default); x and y are metres of
// a projected grid with 0 to 2 decimals, x from 320000 to 330000 and y from 6840000 to
// 6850000, or within the cells of --grid (whole metres from the grid's lower-left corner up
// to its upper-right one); z is 300 to 2000 with 0 or 1 decimal; the value is -5.00 to 4.00
// with 2 decimals.  The same arguments and seed always give the same file.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bench/common.hpp"
#include "run/run.hpp"
#include "testutil/random.hpp"

namespace {

// The seeded generator, with the one draw the points take.
class Random : public testutil::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // A whole number in [lo, hi]; the bias of the modulo is far below what a file can show.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
};

constexpr std::int64_t kPowers[] = {1, 10, 100};

// Writes `scaled` / 10^decimals with exactly `decimals` decimals at `p`; returns the end.
char* put_fixed(char* p, std::int64_t scaled, int decimals) {
  if (scaled < 0) {
    *p++ = '-';
    scaled = -scaled;
  }
  const std::int64_t unit = kPowers[decimals];
  p = std::to_chars(p, p + 24, scaled / unit).ptr;
  if (decimals > 0) {
    *p++ = '.';
    std::int64_t frac = scaled % unit;
    for (int i = decimals - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    p += decimals;
  }
  return p;
}

// Writes a value drawn in hundredths from [lo, hi] with a random 0, 1 or 2 decimals.  The
// hundredths are rounded down to the decimals kept; `lo` being a whole number of metres, the
// value stays in range.
char* put_coordinate(char* p, Random& rng, std::int64_t lo, std::int64_t hi) {
  const std::int64_t hundredths = rng.between(lo, hi);
  const int decimals = static_cast<int>(rng.next() % 3);
  const std::int64_t unit = kPowers[2 - decimals];
  std::int64_t kept = hundredths / unit;
  if (hundredths % unit < 0) --kept;  // division rounds toward zero; this rounds down
  return put_fixed(p, kept, decimals);
}

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "gen_points: %s\n"
               "usage: gen_points N OUT_FILE [--grid xorig yorig pas nx ny]\n"
               "                  [--params FILE first_year nannee] [--years FIRST LAST]"
               " [--seed S]\n",
               message);
  std::exit(2);
}

double real_arg(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) usage("a number is malformed");
  return v;
}

std::int64_t int_arg(const char* text) {
  std::int64_t v = 0;
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, v);
  if (r.ec != std::errc() || r.ptr != end) usage("a whole number is malformed");
  return v;
}

// The command line, read.
struct Args {
  std::int64_t count = 0;
  std::string out_file;
  bool has_grid = false;
  bench::Grid grid;
  std::string params_file;
  int first_year = 0, nannee = 0;
  std::int64_t year_lo = 1960, year_hi = 2020;
  std::uint64_t seed = 1;
};

Args args_of(int argc, char** argv) {
  if (argc < 3) usage("N and OUT_FILE are needed");
  Args a;
  a.count = int_arg(argv[1]);
  if (a.count < 0) usage("N is negative");
  a.out_file = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string_view opt = argv[i];
    auto need = [&](int n) {
      if (i + n >= argc) usage("an option lacks its values");
    };
    if (opt == "--grid") {
      need(5);
      a.grid.xorig = real_arg(argv[++i]);
      a.grid.yorig = real_arg(argv[++i]);
      a.grid.pas = real_arg(argv[++i]);
      a.grid.nx = static_cast<int>(int_arg(argv[++i]));
      a.grid.ny = static_cast<int>(int_arg(argv[++i]));
      if (!(a.grid.pas > 0) || a.grid.nx < 1 || a.grid.ny < 1) usage("the grid is empty");
      a.has_grid = true;
    } else if (opt == "--params") {
      need(3);
      a.params_file = argv[++i];
      a.first_year = static_cast<int>(int_arg(argv[++i]));
      a.nannee = static_cast<int>(int_arg(argv[++i]));
    } else if (opt == "--years") {
      need(2);
      a.year_lo = int_arg(argv[++i]);
      a.year_hi = int_arg(argv[++i]);
      if (a.year_hi < a.year_lo) usage("the years run backwards");
    } else if (opt == "--seed") {
      need(1);
      a.seed = static_cast<std::uint64_t>(int_arg(argv[++i]));
    } else {
      usage("unknown option");
    }
  }
  if (!a.params_file.empty() && !a.has_grid) usage("--params needs --grid");
  return a;
}

// The ranges of x and y in hundredths of a metre, between whole metres.
struct Ranges {
  std::int64_t x_lo = 32000000, x_hi = 33000000, y_lo = 684000000, y_hi = 685000000;
};

Ranges ranges_of(const Args& a) {
  Ranges r;
  if (!a.has_grid) return r;
  const bench::Grid& g = a.grid;
  r.x_lo = static_cast<std::int64_t>(std::ceil(g.xorig - g.pas / 2)) * 100;
  r.x_hi = static_cast<std::int64_t>(std::floor(g.xorig + run::extent_for(g.nx, g.pas))) * 100;
  r.y_lo = static_cast<std::int64_t>(std::ceil(g.yorig - g.pas / 2)) * 100;
  r.y_hi = static_cast<std::int64_t>(std::floor(g.yorig + run::extent_for(g.ny, g.pas))) * 100;
  // The upper corner itself lies outside every cell.
  --r.x_hi;
  --r.y_hi;
  if (r.x_hi < r.x_lo || r.y_hi < r.y_lo) usage("the grid holds no whole metre");
  return r;
}

// Writes one record "year x y z value" CR LF at `p`; returns the end.
char* put_record(char* p, Random& rng, const Args& a, const Ranges& r) {
  p = std::to_chars(p, p + 24, rng.between(a.year_lo, a.year_hi)).ptr;
  *p++ = ' ';
  p = put_coordinate(p, rng, r.x_lo, r.x_hi);
  *p++ = ' ';
  p = put_coordinate(p, rng, r.y_lo, r.y_hi);
  *p++ = ' ';
  // z in tenths, kept with 1 decimal or cut to whole metres.
  const std::int64_t z_tenths = rng.between(3000, 20000);
  const int z_decimals = static_cast<int>(rng.next() % 2);
  p = put_fixed(p, z_decimals == 1 ? z_tenths : z_tenths / 10, z_decimals);
  *p++ = ' ';
  p = put_fixed(p, rng.between(-500, 400), 2);
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

// Writes the point file; returns its size in bytes, or -1 with the message printed.
std::int64_t write_points(const Args& a, const Ranges& r) {
  std::FILE* f = std::fopen(a.out_file.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "gen_points: cannot create %s: %s\n", a.out_file.c_str(),
                 std::strerror(errno));
    return -1;
  }
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  constexpr std::size_t kLongestLine = 128;
  const std::unique_ptr<char[]> buf(new char[kChunk + kLongestLine]);
  char* p = buf.get();
  std::int64_t bytes = 0;
  Random rng(a.seed);
  bool ok = true;
  for (std::int64_t n = 0; n < a.count && ok; ++n) {
    p = put_record(p, rng, a, r);
    if (static_cast<std::size_t>(p - buf.get()) >= kChunk) {
      const std::size_t len = static_cast<std::size_t>(p - buf.get());
      ok = std::fwrite(buf.get(), 1, len, f) == len;
      bytes += static_cast<std::int64_t>(len);
      p = buf.get();
    }
  }
  const std::size_t len = static_cast<std::size_t>(p - buf.get());
  ok = ok && std::fwrite(buf.get(), 1, len, f) == len;
  bytes += static_cast<std::int64_t>(len);
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "gen_points: cannot write %s\n", a.out_file.c_str());
    return -1;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = args_of(argc, argv);
  const std::int64_t bytes = write_points(a, ranges_of(a));
  if (bytes < 0) return 1;
  std::printf("gen_points: %lld records, %llu bytes in %s\n", static_cast<long long>(a.count),
              static_cast<unsigned long long>(bytes), a.out_file.c_str());

  if (!a.params_file.empty()) {
    std::string error;
    const std::string nomfic = std::filesystem::path(a.out_file).filename().string();
    if (!bench::write_params(a.params_file, a.grid, nomfic, a.first_year, a.nannee, &error)) {
      std::fprintf(stderr, "gen_points: %s\n", error.c_str());
      return 1;
    }
    std::printf(
        "gen_points: input1.txt for %d x %d cells of %g from (%.17g, %.17g), %d years "
        "from %d in %s\n",
        a.grid.nx, a.grid.ny, a.grid.pas, a.grid.xorig, a.grid.yorig, a.nannee, a.first_year,
        a.params_file.c_str());
  }
  return 0;
}
