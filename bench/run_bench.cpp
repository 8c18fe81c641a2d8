// run_bench: the time and peak memory of whole file8b runs over generated point data files,
// against the floor of a plain block reader over the same files, and the per-cell rescan
// reference extrapolated from a few cells.
//
//   run_bench WORK_DIR [--file8b PATH] [--gen PATH] [--floor PATH]
//             [--rescan PATH | --no-rescan] [--sizes N[,N...]] [--threads T[,T...]]
//
// For each size (10^6 and 10^7 records by default) a folder of WORK_DIR gets a point data
// file over a grid of 80 x 50 = 4000 cells and an input1.txt for 50 years.  The floor
// (floor_read) and file8b run there as child processes, each timed from its fork to the end
// of its wait, with its peak resident memory from the rusage of that wait.  They run in
// rounds, one run of each per round and in turn: the floor, file8b, and from 10^7 records on
// file8b at each thread count (FILE8B_THREADS; 1, 2, 4, 8 and every core by default), each
// followed by the parallel parse bound on as many threads (floor_read --threads T); 5 rounds
// below 10^7 records, 7 at 10^7 and 3 beyond.  The times are medians, and the share of the
// CPU time the hypervisor stole meanwhile (/proc/stat) is printed with them.  The last two
// lines printed are the file8b/floor ratio at the largest size and the largest peak memory of
// file8b; after them come, for 10^7 records and for the largest size beyond it, a ratio line
// "file8b/floor time ratio at T threads: R", a "file8b/parallel-parse ratio at T threads: R"
// line and a peak memory line for each count and the stolen time of those runs, then a closing
// note with the figures and the core count.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common.hpp"

#ifndef FILE8B_BENCH_FILE8B
#define FILE8B_BENCH_FILE8B ""
#endif
#ifndef FILE8B_BENCH_GEN_POINTS
#define FILE8B_BENCH_GEN_POINTS ""
#endif
#ifndef FILE8B_BENCH_FLOOR
#define FILE8B_BENCH_FLOOR ""
#endif
#ifndef FILE8B_BENCH_RESCAN
#define FILE8B_BENCH_RESCAN ""
#endif

namespace {

namespace fs = std::filesystem;

// The grid of every run: 80 x 50 cells of 125 m over x 320000 to 330000 and y 6841000 to
// 6847250, and 50 years from 1965 among point years of 1960 to 2020.
constexpr bench::Grid kGrid{320062.5, 6841062.5, 125.0, 80, 50};
constexpr int kFirstYear = 1965;
constexpr int kYears = 50;
// The rescan reference runs on the first cells of the same grid's first row.
constexpr int kRescanCells = 10;

// The largest anonymous resident memory of this process at a fork, in MiB.  A child's
// ru_maxrss counts the pages it shares with this process until its exec, so a figure at or
// below this one would say nothing about file8b itself.
double g_anon_at_fork_mib = 0;

double anon_resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtod(line.c_str() + 8, nullptr) / 1024.0;
  }
  return 0;
}

struct Child {
  double seconds = 0;
  double peak_mib = 0;  // ru_maxrss of the child
  int status = 0;       // as wait4 gives it
};

// Runs `args` (args[0] being the executable's path) in folder `dir`, with standard output
// and standard error sent to `out` and `err` when those are not empty, and waits for it.
Child run_child(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out,
                const fs::path& err, int threads = 0) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  malloc_trim(0);  // hands freed heap pages back, so that the child starts from few pages
  g_anon_at_fork_mib = std::max(g_anon_at_fork_mib, anon_resident_mib());
  Child child;
  const auto start = bench::Clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "run_bench: fork: %s\n", std::strerror(errno));
    std::exit(1);
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    // This process has one thread, so the environment may change between fork and exec.
    if (threads > 0 && setenv("FILE8B_THREADS", std::to_string(threads).c_str(), 1) != 0) {
      _exit(126);
    }
    auto redirect = [](const fs::path& file, int fd) {
      if (file.empty()) return true;
      const int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      return f >= 0 && dup2(f, fd) >= 0 && close(f) == 0;
    };
    if (!redirect(out, STDOUT_FILENO) || !redirect(err, STDERR_FILENO)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  struct rusage usage {};
  int status = 0;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "run_bench: wait4: %s\n", std::strerror(errno));
      std::exit(1);
    }
  }
  child.seconds = bench::seconds_since(start);
  child.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on this system
  child.status = status;
  return child;
}

bool succeeded(const Child& c) { return WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0; }

std::string how_it_ended(const Child& c) {
  if (WIFEXITED(c.status)) return "exit status " + std::to_string(WEXITSTATUS(c.status));
  if (WIFSIGNALED(c.status)) return "signal " + std::to_string(WTERMSIG(c.status));
  return "status " + std::to_string(c.status);
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts the line ends of `file` a small piece at a time, so that this process stays small.
long count_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char piece[16384];
  long lines = 0;
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    lines += std::count(piece, piece + in.gcount(), '\n');
  }
  return lines;
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "run_bench: %s\n", message.c_str());
  std::exit(1);
}

std::string grid_args_text(const bench::Grid& g) {
  char text[128];
  std::snprintf(text, sizeof text, "%.17g %.17g %.17g %d %d", g.xorig, g.yorig, g.pas, g.nx, g.ny);
  return text;
}

// A run of file8b with FILE8B_THREADS set, and the parallel parse bound on as many threads.
struct ThreadResult {
  int threads = 0;
  double seconds = 0, peak_mib = 0;
  double bound = 0;
};

struct SizeResult {
  std::int64_t records = 0;
  double file8b = 0, floor = 0, peak_mib = 0;
  std::vector<ThreadResult> by_threads;
  std::string stolen;  // the share of the CPU time stolen while its runs ran
};

// Times the rescan reference over the first kRescanCells cells in `dir`/rescan and prints
// its figures and the linear extrapolation to the whole grid.
void time_rescan(const std::string& rescan, const fs::path& dir, std::int64_t records) {
  const fs::path sub = dir / "rescan";
  fs::create_directories(sub);
  std::error_code ec;
  fs::remove(sub / "points.dat", ec);
  fs::create_symlink(fs::path("..") / "points.dat", sub / "points.dat");
  bench::Grid few = kGrid;
  few.nx = kRescanCells;
  few.ny = 1;
  std::string error;
  if (!bench::write_params((sub / "input1.txt").string(), few, "points.dat", kFirstYear, kYears,
                           &error)) {
    fail(error);
  }
  const Child c = run_child({rescan}, sub, sub / "rescan.out", sub / "rescan.err");
  if (!succeeded(c)) {
    std::printf("  rescan reference: file8b_rescan failed (%s), line skipped: %s\n",
                how_it_ended(c).c_str(), contents(sub / "rescan.err").c_str());
    return;
  }
  // Its cells are the first of file8b's sweep, written in the same order by the same code, so
  // its result files are the first lines of file8b's.
  for (const char* name : {"massbal", "massbaln"}) {
    std::ifstream a(dir / name, std::ios::binary), b(sub / name, std::ios::binary);
    bool same = true;
    long lines = 0;
    for (std::string la, lb; same && std::getline(b, lb); ++lines) {
      same = std::getline(a, la) && la == lb;
    }
    std::printf("  rescan %s (%ld lines) equals the start of file8b's: %s\n", name, lines,
                same && lines > 0 ? "yes" : "NO");
  }
  const int cells = kGrid.nx * kGrid.ny;
  const double per_cell = c.seconds / kRescanCells;
  const double whole = per_cell * cells;
  std::printf("  rescan reference (file8b_rescan, 1 run over %d cells): %.3f s, %.4f s a cell\n",
              kRescanCells, c.seconds, per_cell);
  std::printf(
      "  rescan reference extrapolated linearly to %d cells (not measured): %.1f s, "
      "%.3g records/s\n",
      cells, whole, static_cast<double>(records) / whole);
}

SizeResult bench_size(std::int64_t records, const fs::path& work, const std::string& file8b,
                      const std::string& gen, const std::string& floor, const std::string& rescan,
                      const std::vector<int>& thread_counts) {
  const fs::path dir = work / ("records_" + std::to_string(records));
  fs::create_directories(dir);
  const fs::path points = dir / "points.dat";
  std::printf("== %" PRId64 " records\n", records);
  std::vector<std::string> gen_args = {gen, std::to_string(records), points.string(), "--grid"};
  std::istringstream grid_words(grid_args_text(kGrid));
  for (std::string w; grid_words >> w;) gen_args.push_back(w);
  for (const std::string& w : {std::string("--params"), (dir / "input1.txt").string(),
                               std::to_string(kFirstYear), std::to_string(kYears)}) {
    gen_args.push_back(w);
  }
  const Child g = run_child(gen_args, dir, "", "");
  if (!succeeded(g)) fail("gen_points failed (" + how_it_ended(g) + ")");

  // Rounds of one run each, in turn: the floor, file8b, and from 10^7 records on file8b at
  // each thread count and the parallel parse bound on as many, so that a machine that speeds
  // up or slows down over the minutes, or has time stolen, weighs on all of them alike.
  const int rounds = records > 10000000 ? 3 : records == 10000000 ? 7 : 5;
  const bool by_threads = records >= 10000000;
  std::vector<double> file8b_times, floor_times;
  std::vector<std::vector<double>> thread_times(thread_counts.size());
  std::vector<std::vector<double>> bound_times(thread_counts.size());
  const bench::CpuTimes cpu_before = bench::cpu_times();
  SizeResult result;
  result.records = records;
  if (by_threads) {
    for (const int t : thread_counts) result.by_threads.push_back({t, 0, 0});
  }
  std::string sums;
  long lines = 0;
  std::string massbal, massbaln;
  for (int i = 0; i < rounds; ++i) {
    const Child f = run_child({floor, points.string()}, dir, dir / "floor.out", dir / "floor.err");
    if (!succeeded(f))
      fail("the floor failed (" + how_it_ended(f) + "): " + contents(dir / "floor.err"));
    if (i == 0) sums = contents(dir / "floor.out");
    if (contents(dir / "floor.out") != sums) fail("the floor's sums changed");
    floor_times.push_back(f.seconds);

    std::error_code ec;
    fs::remove(dir / "massbal", ec);
    fs::remove(dir / "massbaln", ec);
    const Child c = run_child({file8b}, dir, dir / "file8b.out", dir / "file8b.err");
    if (!succeeded(c)) {
      fail("file8b failed (" + how_it_ended(c) + "): " + contents(dir / "file8b.err"));
    }
    const std::string err = contents(dir / "file8b.err");
    if (!err.empty() && i == 0) std::printf("  file8b standard error: %s", err.c_str());
    file8b_times.push_back(c.seconds);
    result.peak_mib = std::max(result.peak_mib, c.peak_mib);
    if (i == 0) {
      lines = count_lines(dir / "massbal");
      massbal = contents(dir / "massbal");
      massbaln = contents(dir / "massbaln");
    }
    // Every run at a thread count must write the result files of the first run.
    for (std::size_t k = 0; k < result.by_threads.size(); ++k) {
      ThreadResult& r = result.by_threads[k];
      const Child t = run_child({file8b}, dir, dir / "file8b.out", dir / "file8b.err", r.threads);
      if (!succeeded(t)) {
        fail("file8b at " + std::to_string(r.threads) + " threads failed (" + how_it_ended(t) +
             "): " + contents(dir / "file8b.err"));
      }
      if (contents(dir / "massbal") != massbal || contents(dir / "massbaln") != massbaln) {
        fail("the result files differ at " + std::to_string(r.threads) + " threads");
      }
      thread_times[k].push_back(t.seconds);
      r.peak_mib = std::max(r.peak_mib, t.peak_mib);
      const Child b = run_child({floor, points.string(), "--threads", std::to_string(r.threads)},
                                dir, dir / "bound.out", dir / "bound.err");
      if (!succeeded(b)) {
        fail("the parallel parse failed (" + how_it_ended(b) + "): " + contents(dir / "bound.err"));
      }
      if (contents(dir / "bound.out").find("records " + std::to_string(records) + ",") != 0) {
        fail("the parallel parse read other than " + std::to_string(records) +
             " records: " + contents(dir / "bound.out"));
      }
      bound_times[k].push_back(b.seconds);
    }
  }
  result.stolen = bench::stolen_share(cpu_before, bench::cpu_times());
  if (sums.find("records " + std::to_string(records) + ",") != 0) {
    fail("the floor read other than " + std::to_string(records) + " records: " + sums);
  }
  for (std::size_t k = 0; k < result.by_threads.size(); ++k) {
    result.by_threads[k].seconds = bench::median(thread_times[k]);
    result.by_threads[k].bound = bench::median(bound_times[k]);
  }
  result.file8b = bench::median(file8b_times);
  result.floor = bench::median(floor_times);
  const double n = static_cast<double>(records);
  std::printf(
      "  file8b: %.3f s median of %d (%s), %.3g records/s; peak resident memory %.1f "
      "MiB\n",
      result.file8b, rounds, bench::spread(file8b_times).c_str(), n / result.file8b,
      result.peak_mib);
  std::printf("  file8b wrote %ld lines to massbal (%ld accepted cells of %d)\n", lines,
              (lines - 1) / 3, kGrid.nx * kGrid.ny);
  // A cross-check of the peak by a separate, small measuring process, where there is one.
  const fs::path gnu_time = "/usr/bin/time";
  if (fs::exists(gnu_time)) {
    const Child t =
        run_child({gnu_time.string(), "-f", "%M", "-o", (dir / "time.txt").string(), file8b}, dir,
                  dir / "file8b.out", dir / "file8b.err");
    const double kib = std::strtod(contents(dir / "time.txt").c_str(), nullptr);
    if (succeeded(t) && kib > 0) {
      std::printf("  peak resident memory by %s (one more run): %.1f MiB\n", gnu_time.c_str(),
                  kib / 1024.0);
    }
  }
  std::printf("  floor: %.3f s median of %d (%s), %.3g records/s\n", result.floor, rounds,
              bench::spread(floor_times).c_str(), n / result.floor);
  std::printf("  file8b/floor time ratio: %.2f\n", result.file8b / result.floor);
  for (const ThreadResult& r : result.by_threads) {
    std::printf(
        "  FILE8B_THREADS=%d: %.3f s median of %d, ratio %.3f, peak %.1f MiB, result files the "
        "same; parallel parse on %d threads %.3f s, file8b/parallel-parse %.3f\n",
        r.threads, r.seconds, rounds, r.seconds / result.floor, r.peak_mib, r.threads, r.bound,
        r.seconds / r.bound);
  }
  std::printf("  stolen time during these runs (/proc/stat): %s; load average %s\n",
              result.stolen.c_str(), bench::load_average().c_str());
  if (rescan.empty() || records > 10000000) {
    std::printf("  rescan reference: %s, line skipped\n",
                rescan.empty() ? "file8b_rescan not available" : "too long at this size");
  } else {
    time_rescan(rescan, dir, records);
  }
  return result;
}

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "run_bench: %s\n"
               "usage: run_bench WORK_DIR [--file8b PATH] [--gen PATH] [--floor PATH]"
               " [--rescan PATH | --no-rescan] [--sizes N[,N...]] [--threads T[,T...]]\n",
               message);
  std::exit(2);
}

// The command line, read, with the programs' paths made absolute.
struct Options {
  fs::path work;
  std::string file8b = FILE8B_BENCH_FILE8B;
  std::string gen = FILE8B_BENCH_GEN_POINTS;
  std::string floor = FILE8B_BENCH_FLOOR;
  std::string rescan = FILE8B_BENCH_RESCAN;
  std::vector<std::int64_t> sizes = {1000000, 10000000};
  std::vector<int> thread_counts;
};

// The values of a comma-separated list, each read by `read`.
template <typename T, typename Read>
std::vector<T> list_of(const std::string& value, Read read) {
  std::vector<T> out;
  std::istringstream in(value);
  for (std::string s; std::getline(in, s, ',');) out.push_back(read(s));
  return out;
}

Options options_of(int argc, char** argv, int cores) {
  if (argc < 2) usage("WORK_DIR is needed");
  Options o;
  o.work = fs::absolute(argv[1]);
  for (const int t : {1, 2, 4, 8, cores}) {
    if (t >= 1 &&
        std::find(o.thread_counts.begin(), o.thread_counts.end(), t) == o.thread_counts.end()) {
      o.thread_counts.push_back(t);
    }
  }
  for (int i = 2; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--no-rescan") {
      o.rescan.clear();
      continue;
    }
    if (i + 1 >= argc) usage("an option lacks its value");
    const std::string value = argv[++i];
    if (opt == "--file8b") {
      o.file8b = value;
    } else if (opt == "--gen") {
      o.gen = value;
    } else if (opt == "--floor") {
      o.floor = value;
    } else if (opt == "--rescan") {
      o.rescan = value;
    } else if (opt == "--threads") {
      o.thread_counts = list_of<int>(value, [](const std::string& s) { return std::stoi(s); });
      if (o.thread_counts.empty()) usage("no thread counts");
    } else if (opt == "--sizes") {
      o.sizes = list_of<std::int64_t>(value, [](const std::string& s) { return std::stoll(s); });
      if (o.sizes.empty()) usage("no sizes");
    } else {
      usage("unknown option");
    }
  }
  if (o.file8b.empty() || !fs::exists(o.file8b)) usage("file8b not found; pass --file8b PATH");
  if (o.gen.empty() || !fs::exists(o.gen)) usage("gen_points not found; pass --gen PATH");
  if (o.floor.empty() || !fs::exists(o.floor)) usage("floor_read not found; pass --floor PATH");
  if (!o.rescan.empty() && !fs::exists(o.rescan)) {
    std::printf("file8b_rescan not found at %s; the rescan lines are skipped\n", o.rescan.c_str());
    o.rescan.clear();
  }
  o.file8b = fs::absolute(o.file8b).string();
  o.gen = fs::absolute(o.gen).string();
  o.floor = fs::absolute(o.floor).string();
  if (!o.rescan.empty()) o.rescan = fs::absolute(o.rescan).string();
  return o;
}

// The summary: a line a size, then the figures of the largest size and of the thread counts.
void print_summary(const std::vector<SizeResult>& results, int cores) {
  std::printf(
      "== summary (anonymous resident memory of the measuring process at its forks: "
      "at most %.1f MiB)\n",
      g_anon_at_fork_mib);
  double peak = 0;
  for (const SizeResult& r : results) {
    std::printf("%10" PRId64
                " records: file8b %.3f s (%.3g records/s), floor %.3f s (%.3g "
                "records/s), ratio %.2f, peak %.1f MiB\n",
                r.records, r.file8b, static_cast<double>(r.records) / r.file8b, r.floor,
                static_cast<double>(r.records) / r.floor, r.file8b / r.floor, r.peak_mib);
    peak = std::max(peak, r.peak_mib);
  }
  const SizeResult& largest = *std::max_element(
      results.begin(), results.end(),
      [](const SizeResult& a, const SizeResult& b) { return a.records < b.records; });
  std::printf("file8b/floor time ratio: %.2f\n", largest.file8b / largest.floor);
  std::printf("file8b peak memory MiB: %.1f\n", peak);
  // The thread counts, at 10^7 records and, when it ran, at the largest size beyond.
  std::string note;
  for (const SizeResult& r : results) {
    const bool goal_size = r.records == 10000000;
    if (r.by_threads.empty() || (!goal_size && &r != &largest)) continue;
    const std::string at = goal_size ? "" : ", " + std::to_string(r.records) + " records";
    // Appended piece by piece: one expression of + draws a false -Wstringop-overflow from
    // g++ 12 at -O3.
    if (!note.empty()) note += "; ";
    note += std::to_string(r.records);
    note += " records:";
    for (const ThreadResult& t : r.by_threads) {
      std::printf("file8b/floor time ratio at %d threads%s: %.3f\n", t.threads, at.c_str(),
                  t.seconds / r.floor);
      std::printf("file8b/parallel-parse ratio at %d threads%s: %.3f\n", t.threads, at.c_str(),
                  t.seconds / t.bound);
      std::printf("file8b peak memory MiB at %d threads%s: %.1f\n", t.threads, at.c_str(),
                  t.peak_mib);
      char piece[128];
      std::snprintf(piece, sizeof piece, " %d threads %.3f (%.1f MiB, %.3f of the parallel parse)",
                    t.threads, t.seconds / r.floor, t.peak_mib, t.seconds / t.bound);
      note += piece;
    }
    std::printf("stolen time during the %s runs%s: %s\n", goal_size ? "10^7-record" : "largest",
                at.c_str(), r.stolen.c_str());
  }
  std::printf(
      "note: %d cores, load average %s at the end; file8b/floor ratio and peak memory by "
      "thread count: %s\n",
      cores, bench::load_average().c_str(), note.empty() ? "none measured" : note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const Options o = options_of(argc, argv, cores);
  fs::create_directories(o.work);
  std::printf("grid: %d x %d = %d cells of %g m, %d years from %d; work folder %s\n", kGrid.nx,
              kGrid.ny, kGrid.nx * kGrid.ny, kGrid.pas, kYears, kFirstYear, o.work.c_str());
  std::printf("load average %s on %u cores\n", bench::load_average().c_str(),
              std::thread::hardware_concurrency());
  std::vector<SizeResult> results;
  for (const std::int64_t n : o.sizes) {
    results.push_back(bench_size(n, o.work, o.file8b, o.gen, o.floor, o.rescan, o.thread_counts));
    // Each size's files go before the next is made, so that the largest alone needs disk.
    std::error_code ec;
    fs::remove_all(o.work / ("records_" + std::to_string(n)), ec);
  }
  print_summary(results, cores);
  return 0;
}
