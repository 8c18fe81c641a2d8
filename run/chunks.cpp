// The fast read of the point data file: the reader that keeps the true position in file
// order, and the workers that parse chunks ahead of it and apply the additions.
#include "run/chunks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "recio/number.hpp"
#include "recio/recio.hpp"
#include "run/fpflags.hpp"
#include "run/record.hpp"

namespace run::chunks {
namespace {

// The floating-point exceptions a worker's records raise are handed to the reader, which
// raises them again for the records it takes (run/fpflags.hpp).
using detail::clear_fp_flags;
using detail::fp_flags;
using detail::raise_fp_flags;

// Bytes a worker reads beyond its chunk, to finish a record that runs over the chunk's end.
constexpr std::size_t kOverlap = std::size_t{4} << 10;
// After a chunk start or a stretch a worker could not read, its next records are kept as
// events of their own, so that the reader can take them up from any of their starts.
constexpr int kSingles = 8;
constexpr std::size_t kMaxEvents = 64;
constexpr std::size_t kMinChunkBytes = 64;

// Reads up to `want` bytes at `offset` into `buf`; the count read, and whether the file
// ended before `want`.  A failing read stops short without the end of the file: what was not
// read goes to the reference reader, which reports the failure.
std::size_t read_at(int fd, char* buf, std::size_t want, std::uint64_t offset, bool* eof) {
  std::size_t got = 0;
  *eof = false;
  while (got < want) {
    const ssize_t n = ::pread(fd, buf + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      *eof = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  std::memset(buf + got, 0, kPad);
  return got;
}

// Fetches the year slot of `a` ahead of its addition, whether or not it is a year of the
// run (the first slot then), rather than after a branch that years in no order mispredict.
inline void prefetch_slot(const Tables& tables, const Addition& a) {
  __builtin_prefetch(&tables.year_sums[static_cast<std::size_t>(std::max(a.slot, 0))]);
}

// Applies additions [a, a + n) in order, each year slot fetched a few additions ahead.
void apply_run(Tables& tables, const Addition* a, std::size_t n) {
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < n && i < kAhead; ++i) prefetch_slot(tables, a[i]);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetch_slot(tables, a[i + kAhead]);
    apply(tables, a[i]);
  }
}

// The additions, applied in file order.  Each year slot is fetched when its addition comes
// in and added to a few additions later, which keeps the order.
class Applier {
 public:
  explicit Applier(Tables& tables) : tables_(tables) {}
  void add(const Addition& a) {
    Addition& slot = queue_[queued_ % kQueue];
    if (queued_ >= kQueue) apply(tables_, slot);
    slot = a;
    ++queued_;
    prefetch_slot(tables_, a);
  }
  void flush() {
    for (std::uint64_t i = queued_ >= kQueue ? queued_ - kQueue : 0; i < queued_; ++i) {
      apply(tables_, queue_[i % kQueue]);
    }
    queued_ = 0;
  }

 private:
  static constexpr std::uint64_t kQueue = 16;
  Tables& tables_;
  Addition queue_[kQueue];
  std::uint64_t queued_ = 0;
};

// The cells of one record.  Calls add(addition) for each; returns whether the record was
// given to a cell with a year of the run.
class CellFinder {
 public:
  CellFinder(const Params& params, const Sweep& sweep)
      : params_(params),
        sweep_(sweep),
        guess_(sweep, params.pas),
        half_(params.pas / 2),
        inverse_pas_(1 / params.pas) {}
  template <typename Add>
  bool find(const Fields& f, Add&& add) const {
    bool in_a_cell = false;
    const int k = year_index(params_, f.year);
    for_each_cell(sweep_, guess_, half_, inverse_pas_, f.reals[0], f.reals[1], [&](int icel) {
      add(addition_for(icel, k, f.reals[2], f.reals[3]));
      in_a_cell = true;
    });
    return in_a_cell && k != 0;
  }

 private:
  const Params& params_;
  const Sweep& sweep_;
  detail::CellGuess guess_;
  double half_, inverse_pas_;
};

// What the reader took of one chunk, in file order, for the threads that apply it: runs of
// the events a worker made of the chunk and runs of the additions of the records the reader
// read itself.
struct Taken {
  struct Run {
    bool own;                   // additions of `own`, else events of the chunk
    std::uint32_t first, last;  // [first, last) of those
  };
  std::vector<Run> runs;
  std::vector<Addition> own;
  void clear() {
    runs.clear();
    own.clear();
  }
  void add_own(const Addition& a) {
    const auto n = static_cast<std::uint32_t>(own.size());
    if (runs.empty() || !runs.back().own || runs.back().last != n) runs.push_back({true, n, n});
    own.push_back(a);
    ++runs.back().last;
  }
  void add_event(std::uint32_t e) {
    if (runs.empty() || runs.back().own || runs.back().last != e) runs.push_back({false, e, e});
    ++runs.back().last;
  }
};

// The true position in the file and everything taken in up to it, in file order.
class Reader {
 public:
  Reader(const Params& params, const Sweep& sweep, Tables& tables, ReadStats* stats)
      : cells_(params, sweep), applier_(tables), stats_(stats) {}

  recio::Position pos;  // where the next record read starts
  bool done = false;    // the end of the data was reached

  // Called before a failure ends the run (the workers stop first).
  void (*before_failure)(void*) = nullptr;
  void* before_failure_arg = nullptr;

  // Reads records from `b`, which holds `pos`, while they start before `limit`.
  Read parse(const Bytes& b, std::uint64_t limit) {
    const char* at = b.data + (pos.offset - b.first);
    std::int64_t line = pos.line;
    Fields f;
    Read r = Read::kRecord;
    while (b.first + static_cast<std::uint64_t>(at - b.data) < limit) {
      r = read_one(b, &at, &line, &f);
      if (r != Read::kRecord) break;
      take(f);
    }
    pos = {b.first + static_cast<std::uint64_t>(at - b.data), line};
    if (r == Read::kEnd) finish();
    return r;
  }

  // One record through recio's read_list at `pos`: the reference, for what the parser
  // cannot settle.  A record that does not read ends the run with read_list's diagnostic.
  void read_reference() {
    const recio::Position at = recio::tell(kPointUnit);
    if (at.offset != pos.offset || at.line != pos.line) recio::seek(kPointUnit, pos);
    Fields f;
    double& x = f.reals[0];
    double& y = f.reals[1];
    double& z = f.reals[2];
    double& value = f.reals[3];
    std::string message;
    const int rc =
        recio::read_list(kPointUnit, {f.year, x, y, z, value}, recio::Branch::kBoth, &message);
    if (rc == recio::kEnd) {
      finish();
      return;
    }
    if (rc == recio::kError) {
      if (before_failure != nullptr) before_failure(before_failure_arg);
      recio::fail(message);
    }
    const recio::ReadSpan span = recio::last_read(kPointUnit);
    f.first_line = span.first_line;
    f.last_line = span.last_line;
    take(f);
    pos = recio::tell(kPointUnit);
  }

  // Reads from `pos` on until it reaches `limit` or the data ends: with the parser where
  // `b` holds the bytes, else (and where the parser cannot settle a record) with read_list.
  void advance_to(const Bytes* b, std::uint64_t limit) {
    while (!done && pos.offset < limit) {
      if (b != nullptr && b->holds(pos.offset)) {
        const std::uint64_t before = pos.offset;
        const Read r = parse(*b, limit);
        if (done || pos.offset >= limit) return;
        // Records that ran past the bytes at hand are read again from their start.
        if (r == Read::kIncomplete && pos.offset > before) continue;
      }
      read_reference();
    }
  }

  // From now on the additions of the records read go to `taken` (null: to the tables, in
  // order).
  void take_into(Taken* taken) {
    applier_.flush();
    taken_ = taken;
  }

  // Takes event `index` of a worker's chunk, which starts at `pos`, into the Taken that
  // take_into() gave.
  template <typename Event>
  void take_event(const Event& e, std::uint32_t index) {
    const std::int64_t base = pos.line - e.start_line;
    raise_fp_flags(e.fp_flags);
    taken_->add_event(index);
    stats_->records += e.records;
    stats_->in_grid_and_years += e.in_grid;
    if (e.multi > 0) {
      if (stats_->multi_line == 0) stats_->first_multi_line = base + e.first_multi;
      stats_->multi_line += e.multi;
    }
    pos = {e.end, base + e.end_line};
  }

  void finish() {
    done = true;
    applier_.flush();
  }

 private:
  void take(const Fields& f) {
    const bool in = cells_.find(f, [&](const Addition& a) {
      if (taken_ != nullptr) {
        taken_->add_own(a);
      } else {
        applier_.add(a);
      }
    });
    ++stats_->records;
    stats_->in_grid_and_years += in;
    if (f.last_line != f.first_line && stats_->multi_line++ == 0) {
      stats_->first_multi_line = f.first_line;
    }
  }

  CellFinder cells_;
  Applier applier_;
  ReadStats* stats_;
  Taken* taken_ = nullptr;
};

// --- One thread --------------------------------------------------------------------------

void read_in_order(int fd, std::size_t block, Reader& reader) {
  const Buffer buf(block);
  while (!reader.done) {
    bool eof = false;
    const std::size_t got = read_at(fd, buf.data(), block, reader.pos.offset, &eof);
    const Bytes b{buf.data(), reader.pos.offset, got, eof};
    const std::uint64_t before = reader.pos.offset;
    const Read r = reader.parse(b, UINT64_MAX);
    if (reader.done) break;
    // A record cut by the end of the block is read again from its start in the next one;
    // one that does not fit a whole block, or that the parser cannot settle, by read_list.
    if (r == Read::kIncomplete && reader.pos.offset > before) continue;
    reader.read_reference();
  }
}

// --- Several threads ---------------------------------------------------------------------
//
// Workers parse chunks into events and additions; the reader takes them in file order (see
// the header); the additions of a taken chunk are then applied part by part, the cells being
// shared out in parts: each part's additions are applied chunk after chunk, in file order
// within a chunk, by one thread at a time, so that every cell gets its additions in file
// order, as one thread gives them.

// A stretch of records a worker read, from a record start to a record start.  Lines are
// counted from the chunk's first line start.
struct Event {
  std::uint64_t start = 0, end = 0;
  std::int64_t start_line = 0, end_line = 0;
  // The additions its records make; an event's follow those of the event before.
  std::uint32_t additions = 0;
  std::uint32_t records = 0, in_grid = 0, multi = 0;
  std::int64_t first_multi = 0;
  unsigned fp_flags = 0;     // the floating-point exceptions its records raised
  bool end_of_data = false;  // no record from `start` to the end of the file
};

// The cells go to the parts in blocks of 16 (a cache line of each per-cell table, so that
// two threads never write into one line): block b to part b mod parts.  A part a thread, but
// with two threads one part, which either applies when it is free: its additions then stay in
// file order and are not shared out.
constexpr int kMaxParts = 16;
constexpr int kCellsPerBlock = 16;
// A thread applies the additions of the parts of other threads when they are this many chunks
// behind (at most half the slots), or when it waits for a slot.
constexpr std::int64_t kForeignLag = 8;

struct Slot {
  std::unique_ptr<Buffer> buf;
  Bytes bytes;
  std::uint64_t region_end = 0;  // where the chunk's records stop starting
  std::vector<Event> events;
  // The additions of the events, part after part and in file order within a part: those of
  // event e in part k are [part_begin[e * parts + k], part_begin[(e + 1) * parts + k]).
  std::vector<Addition> additions;
  std::vector<std::uint32_t> part_begin;
  Taken taken;                     // what the reader took of the chunk
  std::atomic<int> parts_left{0};  // parts of the taken chunk not yet applied
  // The handing over between the worker that fills the slot, the reader, and the threads
  // that apply it.
  std::mutex mutex;
  std::condition_variable changed;
  std::int64_t free_for = 0;    // the chunk the slot may take next
  std::int64_t ready = -1;      // the chunk whose events it holds
  std::int64_t taken_for = -1;  // the chunk the reader took from it last
};

// The applying of one part: the next chunk whose additions it needs, and whether a thread
// is at it.
struct alignas(64) Part {
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> busy{false};
};

class Pool {
 public:
  Pool(int fd, std::size_t chunk, std::uint64_t file_bytes, int threads, const Params& params,
       const Sweep& sweep, Tables& tables)
      : fd_(fd),
        chunk_(chunk),
        chunks_(static_cast<std::int64_t>((file_bytes + chunk - 1) / chunk)),
        max_additions_(std::max<std::size_t>(chunk / 24, 64)),
        parts_(threads == 2 ? 1 : std::min(threads, kMaxParts)),
        foreign_lag_(std::min<std::int64_t>(kForeignLag, slots_for(threads) / 2)),
        cells_(params, sweep),
        tables_(tables),
        part_state_(static_cast<std::size_t>(parts_)) {
    for (int c = 0; c < kMaxCells; ++c) {
      part_of_[static_cast<std::size_t>(c)] =
          static_cast<std::uint8_t>(c / kCellsPerBlock % parts_);
    }
    const int slots = slots_for(threads);
    slots_ = std::vector<Slot>(static_cast<std::size_t>(slots));
    for (int i = 0; i < slots; ++i) {
      Slot& s = slots_[static_cast<std::size_t>(i)];
      s.buf = std::make_unique<Buffer>(chunk + kOverlap + 1);
      s.events.reserve(kMaxEvents);
      s.additions.reserve(max_additions_);
      s.part_begin.reserve((kMaxEvents + 1) * static_cast<std::size_t>(parts_));
      s.free_for = i;
    }
    reader_raw_.reserve(max_additions_);
    try {
      // The reader's own thread is one of them: it parses chunks too while it would wait.
      for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for still read the whole file; none, and the caller
      // reads it alone.
    }
  }
  ~Pool() { stop(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::int64_t chunks() const { return chunks_; }
  bool started() const { return !workers_.empty(); }

  // The events of chunk i, once a worker has them, for the reader.  Until then the reader
  // applies what is taken of its part (and of parts far behind), or parses the next chunk no
  // worker has taken when its slot is free.
  Slot& wait(std::int64_t i) {
    Slot& s = slot(i);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (s.ready == i) return s;
      }
      if (apply_taken(0, foreign_lag_)) continue;
      if (parse_next_free()) continue;
      // The chunk comes without the reader's help: a worker that waits for the slot of chunk
      // i applies every part of the chunk before it in that slot, or finds a thread at it.
      std::unique_lock<std::mutex> lock(s.mutex);
      s.changed.wait(lock, [&] { return s.ready == i; });
      return s;
    }
  }

  // Hands chunk i, which the reader has taken, to the threads that apply it.
  void taken(std::int64_t i) {
    Slot& s = slot(i);
    s.parts_left.store(parts_);
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.taken_for = i;
    }
    taken_.store(i + 1);
    s.changed.notify_all();  // a worker waiting for the slot helps to apply it
  }

  // Stops the workers, then applies on this thread what was taken and is not yet applied,
  // and raises the floating-point exceptions all applying raised.
  void finish() {
    stop();
    apply_taken(0);
    raise_fp_flags(apply_flags_.load());
  }

  void stop() {
    stopping_.store(true);
    for (Slot& s : slots_) {
      // Taking the lock orders the flag before a waiter's next look at it.
      { std::lock_guard<std::mutex> lock(s.mutex); }
      s.changed.notify_all();
    }
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

 private:
  Slot& slot(std::int64_t i) { return slots_[static_cast<std::size_t>(i) % slots_.size()]; }
  std::int64_t slot_count() const { return static_cast<std::int64_t>(slots_.size()); }

  // Hands the slot of chunk i to a later chunk.
  void release(std::int64_t i) {
    Slot& s = slot(i);
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.free_for = i + slot_count();
    }
    s.changed.notify_all();
  }

  // Applies what is taken and not yet applied of part `own`, and of every other part that is
  // `lag` chunks or more behind, when no other thread is at it.  Whether it applied anything.
  // A thread keeps to its own part while the others keep up, so that each part's cells stay
  // in the cache of one core.
  bool apply_taken(int own, std::int64_t lag = 1) {
    bool applied = apply_part(own);
    const std::int64_t taken = taken_.load();
    for (int n = 1; n < parts_; ++n) {
      const int k = (own + n) % parts_;
      if (taken - part_state_[static_cast<std::size_t>(k)].next.load() >= lag) {
        applied |= apply_part(k);
      }
    }
    return applied;
  }

  bool apply_part(int k) {
    Part& part = part_state_[static_cast<std::size_t>(k)];
    bool applied = false;
    // Looked at again after letting go: a chunk taken meanwhile is this thread's to apply
    // when no other thread took the part up.
    while (part.next.load() < taken_.load() && !part.busy.exchange(true)) {
      // The exceptions the additions raise are the run's; this thread's own are kept.
      const unsigned raised = fp_flags();
      clear_fp_flags();
      for (std::int64_t i = part.next.load(); i < taken_.load(); i = part.next.load()) {
        Slot& s = slot(i);
        apply_slot_part(s, k);
        part.next.store(i + 1);
        if (s.parts_left.fetch_sub(1) == 1) release(i);
        applied = true;
      }
      apply_flags_.fetch_or(fp_flags());
      clear_fp_flags();
      raise_fp_flags(raised);
      part.busy.store(false);
    }
    return applied;
  }

  // The additions of part k of the chunk in `s`, in the order the reader took them.
  void apply_slot_part(const Slot& s, int k) {
    const std::size_t parts = static_cast<std::size_t>(parts_);
    for (const Taken::Run& r : s.taken.runs) {
      if (r.own) {
        for (std::uint32_t j = r.first; j < r.last; ++j) {
          const Addition& a = s.taken.own[j];
          if (part_of_[static_cast<std::size_t>(a.cell)] == k) apply(tables_, a);
        }
      } else {
        const std::uint32_t b = s.part_begin[r.first * parts + static_cast<std::size_t>(k)];
        const std::uint32_t e = s.part_begin[r.last * parts + static_cast<std::size_t>(k)];
        apply_run(tables_, s.additions.data() + b, e - b);
      }
    }
  }

  // For the reader: parses the next chunk no worker has taken, when its slot is free.
  bool parse_next_free() {
    std::int64_t j = next_.load();
    if (j >= chunks_) return false;
    Slot& t = slot(j);
    {
      std::lock_guard<std::mutex> lock(t.mutex);
      if (t.free_for != j) return false;
    }
    if (!next_.compare_exchange_strong(j, j + 1)) return true;  // look again
    // The exceptions this thread raised so far are the run's; those of the parse are the
    // chunk's, handed over with its events.
    const unsigned raised = fp_flags();
    parse_chunk(j, t, reader_raw_);
    clear_fp_flags();
    raise_fp_flags(raised);
    std::lock_guard<std::mutex> lock(t.mutex);
    t.ready = j;
    return true;
  }

  void work(int index) {
    // Each thread's own, away from every other thread's data.
    std::vector<Addition> raw;
    raw.reserve(max_additions_);
    const int first_part = index % parts_;
    for (;;) {
      apply_taken(first_part, foreign_lag_);
      const std::int64_t i = next_.fetch_add(1);
      if (i >= chunks_) return;
      Slot& s = slot(i);
      {
        std::unique_lock<std::mutex> lock(s.mutex);
        bool helped = false;
        for (;;) {
          s.changed.wait(lock, [&] {
            return stopping_.load() || s.free_for == i ||
                   (!helped && s.taken_for == i - slot_count());
          });
          if (stopping_.load()) return;
          if (s.free_for == i) break;
          // The chunk before in the slot is taken: apply it rather than wait.
          lock.unlock();
          apply_taken(first_part);
          helped = true;
          lock.lock();
        }
      }
      parse_chunk(i, s, raw);
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.ready = i;
      }
      s.changed.notify_all();
    }
  }

  // Chunk i holds the records that start from the first line start at or after i * chunk
  // up to the first line start at or after (i + 1) * chunk; the bytes read run on by
  // kOverlap so that a record over that end can be finished.  `raw` takes the additions in
  // file order before they are shared out into the slot.
  void parse_chunk(std::int64_t i, Slot& s, std::vector<Addition>& raw) {
    s.events.clear();
    raw.clear();
    read_chunk(i, s, raw);
    share_out(s, raw);
  }

  void read_chunk(std::int64_t i, Slot& s, std::vector<Addition>& raw) {
    const std::uint64_t nominal = static_cast<std::uint64_t>(i) * chunk_;
    const std::uint64_t from = i == 0 ? 0 : nominal - 1;
    bool eof = false;
    const std::size_t want = static_cast<std::size_t>(nominal - from) + chunk_ + kOverlap;
    const std::size_t got = read_at(fd_, s.buf->data(), want, from, &eof);
    s.bytes = Bytes{s.buf->data(), from, got, eof};
    const Bytes& b = s.bytes;
    s.region_end = from;
    // The first line start: offset 0, or behind the line end at or after nominal - 1.
    const char* start = b.data;
    if (i > 0) {
      const char* nl = static_cast<const char*>(std::memchr(b.data, '\n', got));
      if (nl == nullptr) return;
      start = nl + 1;
    }
    const std::size_t stop_at = static_cast<std::size_t>(nominal + chunk_ - 1 - from);
    const char* region_end = b.end();
    if (stop_at < got) {
      const char* nl = static_cast<const char*>(std::memchr(b.data + stop_at, '\n', got - stop_at));
      if (nl != nullptr) region_end = nl + 1;
    }
    s.region_end = from + static_cast<std::uint64_t>(region_end - b.data);

    const char* at = start;
    std::int64_t line = 0;
    int singles = kSingles;
    Event* run = nullptr;  // the event being extended
    Fields f;
    auto offset = [&](const char* q) { return from + static_cast<std::uint64_t>(q - b.data); };
    // The exceptions of each record are looked at when it is taken; those of a read that is
    // not taken are dropped.
    clear_fp_flags();
    while (at < region_end && s.events.size() < kMaxEvents) {
      const char* const record_start = at;
      const std::int64_t record_line = line;
      const Read r = read_one(b, &at, &line, &f);
      if (r == Read::kRecord) {
        const std::size_t before = raw.size();
        bool fits = true;
        const bool in = cells_.find(f, [&](const Addition& a) {
          if (raw.size() == max_additions_) {
            fits = false;
          } else {
            raw.push_back(a);
          }
        });
        if (!fits) {
          // The reader parses the rest of this chunk itself.
          raw.resize(before);
          break;
        }
        const unsigned raised = fp_flags();
        const bool single = singles > 0;
        if (single || run == nullptr) {
          s.events.push_back({});
          run = &s.events.back();
          run->start = offset(record_start);
          run->start_line = record_line;
          if (single) --singles;
        }
        run->end = offset(at);
        run->end_line = line;
        run->additions += static_cast<std::uint32_t>(raw.size() - before);
        ++run->records;
        run->in_grid += in;
        if (f.last_line != f.first_line && run->multi++ == 0) run->first_multi = f.first_line;
        if (raised != 0) {
          run->fp_flags |= raised;
          clear_fp_flags();
        }
        if (single) run = nullptr;
        continue;
      }
      if (r == Read::kEnd) {
        Event e;
        e.start = e.end = offset(record_start);
        e.start_line = e.end_line = record_line;
        e.end_of_data = true;
        e.fp_flags = fp_flags();  // of the values read before the end, as the reference reads them
        s.events.push_back(e);
        break;
      }
      if (r == Read::kIncomplete) break;
      if (fp_flags() != 0) clear_fp_flags();
      // A token that does not convert: if a record truly starts here the run ends on it,
      // which the reader will find; if not, this worker started out of step with the records.
      at = record_start;
      line = record_line;
      if (!skip_to_certain_start(b, &at, &line)) break;
      run = nullptr;
      singles = kSingles;
    }
  }

  // Puts the additions of the events into the slot part after part, in file order within a
  // part, and notes where each event's additions start in each part.
  void share_out(Slot& s, std::vector<Addition>& raw) {
    const std::size_t parts = static_cast<std::size_t>(parts_);
    const std::size_t events = s.events.size();
    s.part_begin.assign((events + 1) * parts, 0);
    if (parts == 1) {
      // One part: the additions are in order already, and the buffers change places.
      for (std::size_t e = 0; e < events; ++e) {
        s.part_begin[e + 1] = s.part_begin[e] + s.events[e].additions;
      }
      std::swap(s.additions, raw);
      return;
    }
    std::uint32_t count[kMaxParts] = {};
    std::size_t a = 0;
    for (std::size_t e = 0; e <= events; ++e) {
      std::copy(count, count + parts,
                s.part_begin.begin() + static_cast<std::ptrdiff_t>(e * parts));
      if (e == events) break;
      // The events' additions follow one another: each starts where the one before ends.
      for (const std::size_t end = a + s.events[e].additions; a < end; ++a) {
        ++count[part_of_[static_cast<std::size_t>(raw[a].cell)]];
      }
    }
    std::uint32_t at[kMaxParts];
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < parts; ++k) {
      at[k] = sum;
      sum += count[k];
    }
    for (std::size_t e = 0; e <= events; ++e) {
      for (std::size_t k = 0; k < parts; ++k) s.part_begin[e * parts + k] += at[k];
    }
    s.additions.resize(raw.size());
    for (const Addition& x : raw) s.additions[at[part_of_[static_cast<std::size_t>(x.cell)]]++] = x;
  }

  const int fd_;
  const std::size_t chunk_;
  const std::int64_t chunks_;
  const std::size_t max_additions_;
  const int parts_;
  const std::int64_t foreign_lag_;  // chunks behind at which a thread helps with another part
  CellFinder cells_;
  Tables& tables_;
  std::array<std::uint8_t, kMaxCells> part_of_{};
  std::vector<Part> part_state_;
  std::vector<Addition> reader_raw_;  // the additions of a chunk the reader parses
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::atomic<std::int64_t> next_{0};   // the next chunk to parse
  std::atomic<std::int64_t> taken_{0};  // chunks before it are taken by the reader
  std::atomic<unsigned> apply_flags_{0};
  std::atomic<bool> stopping_{false};
};

void stop_pool(void* pool) { static_cast<Pool*>(pool)->stop(); }

void read_in_chunks(int fd, const Options& options, std::uint64_t file_bytes, const Params& params,
                    const Sweep& sweep, Tables& tables, Reader& reader) {
  Pool pool(fd, options.chunk_bytes, file_bytes, options.threads, params, sweep, tables);
  if (!pool.started()) {
    read_in_order(fd, options.chunk_bytes, reader);
    return;
  }
  reader.before_failure = stop_pool;
  reader.before_failure_arg = &pool;
  for (std::int64_t i = 0; i < pool.chunks() && !reader.done; ++i) {
    Slot& s = pool.wait(i);
    s.taken.clear();
    reader.take_into(&s.taken);
    for (std::size_t k = 0; k < s.events.size(); ++k) {
      const Event& e = s.events[k];
      if (e.start < reader.pos.offset) continue;
      reader.advance_to(&s.bytes, e.start);
      if (reader.done) break;
      if (e.start != reader.pos.offset) continue;
      if (e.end_of_data) {
        raise_fp_flags(e.fp_flags);
        reader.finish();
        break;
      }
      reader.take_event(e, static_cast<std::uint32_t>(k));
    }
    // What the worker left of its chunk, the reader reads from the same bytes.
    reader.advance_to(&s.bytes, s.region_end);
    reader.take_into(nullptr);
    pool.taken(i);
  }
  pool.finish();
  reader.before_failure = nullptr;
  reader.advance_to(nullptr, UINT64_MAX);
}

// Ends the run on a bad environment setting.
[[noreturn]] void refuse(const char* variable, const char* text, const char* cause) {
  recio::fail(std::string(variable) + " is \"" + text + "\": " + cause);
}

bool whole_number(const char* text, std::uint64_t* out) {
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, *out);
  return r.ec == std::errc() && r.ptr == end && end != text;
}

}  // namespace

int threads_from_environment() {
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  if (const char* text = std::getenv("FILE8B_THREADS"); text != nullptr) {
    std::uint64_t n = 0;
    if (!whole_number(text, &n) || n < 1 || n > static_cast<std::uint64_t>(kMaxThreads)) {
      refuse("FILE8B_THREADS", text,
             ("not a whole number of threads from 1 to " + std::to_string(kMaxThreads)).c_str());
    }
    threads = static_cast<int>(n);
  }
  return std::clamp(threads, 1, kMaxThreads);
}

Options options_from_environment(std::uint64_t file_bytes) {
  Options o;
  bool chunk_set = false;
  if (const char* text = std::getenv("FILE8B_CHUNK_BYTES"); text != nullptr) {
    std::uint64_t bytes = 0;
    if (!whole_number(text, &bytes) || bytes < kMinChunkBytes || bytes > (std::uint64_t{1} << 30)) {
      refuse("FILE8B_CHUNK_BYTES", text, "not a whole number of bytes from 64 to 2^30");
    }
    o.chunk_bytes = static_cast<std::size_t>(bytes);
    chunk_set = true;
  }
  const int threads = threads_from_environment();
  if (threads == 1) {
    o.threads = 1;
    if (!chunk_set) o.chunk_bytes = kBlockBytes;
    return o;
  }
  if (!chunk_set) {
    // The slots of about 2 * chunk, the overlap and the events each.
    const std::size_t per_slot = kSlotBudget / static_cast<std::size_t>(slots_for(threads));
    const std::size_t fixed =
        kFrontPad + kOverlap + kPad +
        kMaxEvents * (sizeof(Event) + static_cast<std::size_t>(kMaxParts) * sizeof(std::uint32_t));
    const std::size_t room = per_slot > fixed + 2 * 4096 ? (per_slot - fixed) / 2 : 4096;
    o.chunk_bytes = std::min(kChunkBytes, room / 4096 * 4096);
  }
  const std::uint64_t least = chunk_set ? o.chunk_bytes + 1 : kMinParallelBytes;
  const std::uint64_t chunks = (file_bytes + o.chunk_bytes - 1) / o.chunk_bytes;
  if (file_bytes < least || chunks < 2) {
    o.threads = 1;
    if (!chunk_set) o.chunk_bytes = kBlockBytes;
    return o;
  }
  o.threads =
      static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), chunks));
  return o;
}

bool read_record(std::string_view text, std::int32_t* year, double reals[4]) {
  const Buffer buf(text.size());
  std::memcpy(buf.data(), text.data(), text.size());
  const Bytes b{buf.data(), 0, text.size(), true};
  const char* at = b.data;
  std::int64_t line = 0;
  Fields f;
  if (read_one(b, &at, &line, &f) != Read::kRecord) return false;
  *year = f.year;
  std::copy(f.reals, f.reals + 4, reals);
  return true;
}

bool read_points(const char* path, const Options& options, const Params& params, const Sweep& sweep,
                 Tables& tables, ReadStats* stats) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  *stats = ReadStats{};
  Reader reader(params, sweep, tables, stats);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const std::uint64_t file_bytes = static_cast<std::uint64_t>(st.st_size);
  // The file is read once, front to back (the chunks a little out of order).
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::size_t chunk = std::max(options.chunk_bytes, kMinChunkBytes);
  if (options.threads <= 1) {
    read_in_order(fd, chunk, reader);
  } else {
    Options o = options;
    o.chunk_bytes = chunk;
    read_in_chunks(fd, o, file_bytes, params, sweep, tables, reader);
  }
  reader.finish();
  return true;
}

}  // namespace run::chunks
