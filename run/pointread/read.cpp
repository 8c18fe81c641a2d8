// The read of the point data file: its checks, and the choice of one thread or several.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "recio/recio.hpp"
#include "run/pointread/pointread.hpp"
#include "run/pointread/pool.hpp"
#include "run/pointread/reader.hpp"
#include "run/pointread/record.hpp"

namespace run::pointread {
namespace {

bool g_reference_reader = false;

std::string unit_name(const Params& params) {
  return "unit " + std::to_string(kPointUnit) + " (" + params.point_file() + ")";
}

// The read on plan.threads threads; on one when the memory for them cannot be had.
void read_in_threads(int fd, const Plan& plan, std::uint64_t file_bytes, const Params& params,
                     const Sweep& sweep, Tables& tables, ReadStats* stats) {
  std::unique_ptr<Reader> reader;
  std::unique_ptr<Pool> pool;
  try {
    reader = std::make_unique<Reader>(fd, plan.chunk_bytes + kOverlap, params, sweep, stats);
    pool = std::make_unique<Pool>(fd, plan.chunk_bytes, file_bytes, plan.threads, params, sweep,
                                  tables, *reader);
  } catch (const std::bad_alloc&) {
    pool.reset();
    reader.reset();
    recio::note("the memory for " + std::to_string(plan.threads) +
                " threads could not be had; the point data file is read on one");
    read_in_order(fd, kBlockBytes, params, sweep, tables, stats);
    return;
  }
  bool read = false;
  const int started = pool->run(&read);
  if (!read) recio::fail(reader->failure());
  if (started < plan.threads) {
    recio::note("only " + std::to_string(started) + " of " + std::to_string(plan.threads) +
                " threads could be started; the point data file was read on " +
                std::to_string(started));
  }
}

}  // namespace

void set_reference_reader(bool on) { g_reference_reader = on; }

bool read_points(const Params& params, const Sweep& sweep, Tables& tables, ReadStats* stats) {
  if (g_reference_reader) return false;
  const int fd = recio::file_descriptor(kPointUnit);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto at_start = static_cast<std::uint64_t>(st.st_size);
  const Plan plan = plan_for(settings_from_environment(), at_start);
  // The file is read once, front to back (the chunks a little out of order).
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // read_list may read any record, on any thread: its memory is taken now.
  recio::reserve_read(kPointUnit);
  if (plan.threads == 1) {
    read_in_order(fd, plan.chunk_bytes, params, sweep, tables, stats);
  } else {
    read_in_threads(fd, plan, at_start, params, sweep, tables, stats);
  }
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) != at_start) {
    recio::note(unit_name(params) + " changed size while it was read, from " +
                std::to_string(at_start) + " to " + std::to_string(st.st_size) +
                " bytes: the result files may mix what it held before and after");
  }
  return true;
}

bool read_record(std::string_view text, Point* point) {
  const Buffer buf(text.size());
  std::memcpy(buf.data(), text.data(), text.size());
  const Bytes b{buf.data(), 0, text.size(), true};
  const char* at = b.data;
  std::int64_t line = 0;
  Fields f;
  if (read_one(b, &at, &line, &f) != Read::kRecord) return false;
  *point = f.point;
  return true;
}

}  // namespace run::pointread
