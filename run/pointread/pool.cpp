// The read of the point data file on several threads: the steps of a chunk as
// run/pointread/pointread.hpp lists them.
#include "run/pointread/pool.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "recio/recio.hpp"
#include "run/pointread/pointread.hpp"

namespace run::pointread {
namespace {

// Each part writes whole cache lines of every table: a block of cells is one line of each
// per-cell table and four of each year's sums, and every table starts on a line.
static_assert(alignof(Tables) >= 64 && offsetof(Tables, zcel) % 64 == 0 &&
              offsetof(Tables, nbz) % 64 == 0 && offsetof(Tables, year_sums) % 64 == 0 &&
              offsetof(Tables, p) % 64 == 0 && kCellsPerBlock * sizeof(float) == 64 &&
              kMaxCells % kCellsPerBlock == 0);

// The sequencer's own additions while it applies a chunk itself, a batch at a time.
constexpr std::size_t kDirectBatch = 256;

}  // namespace

std::size_t pool_bytes(int threads, std::size_t chunk) {
  const std::size_t additions = additions_for(chunk) * sizeof(detail::Addition);
  const std::size_t parts = static_cast<std::size_t>(std::min(threads, kMaxParts));
  const std::size_t per_output = additions + kMaxEvents * sizeof(Event) +
                                 (kMaxEvents + 1) * parts * sizeof(std::uint32_t) + sizeof(Output);
  const std::size_t per_thread = kFrontPad + chunk + kOverlap + 1 + kPad + additions + per_output;
  const std::size_t per_slot =
      per_output + additions / 8 + (2 * kMaxEvents + 2) * sizeof(Taken::Run) + sizeof(Slot);
  const std::size_t t = static_cast<std::size_t>(threads);
  return t * per_thread + t * kSlotsPerThread * per_slot;
}

// --- Taken, Slot ---------------------------------------------------------------------------

Taken::Taken(std::size_t own_additions)
    : runs(new Run[2 * kMaxEvents + 2]),
      own(new detail::Addition[own_additions]),
      own_room(own_additions) {}

void Taken::clear() {
  run_count = 0;
  own_taken = 0;
  applied = false;
}

void Taken::close(std::uint32_t held) {
  if (held > own_taken) runs[run_count++] = {true, own_taken, held};
  own_taken = held;
}

void Taken::add_event(std::uint32_t e, std::uint32_t held) {
  close(held);
  if (run_count > 0 && !runs[run_count - 1].own && runs[run_count - 1].last == e) {
    ++runs[run_count - 1].last;
  } else {
    runs[run_count++] = {false, e, e + 1};
  }
}

Output::Output(std::size_t additions_room, int parts)
    : events(new Event[kMaxEvents]),
      additions(new detail::Addition[additions_room]),
      part_begin(new std::uint32_t[(kMaxEvents + 1) * static_cast<std::size_t>(parts)]) {}

Slot::Slot(std::size_t additions_room)
    : taken(std::max<std::size_t>(additions_room / 8, kMinAdditions)) {}

// --- The pool ------------------------------------------------------------------------------

Pool::Pool(int fd, std::size_t chunk, std::uint64_t file_bytes, int threads, const Params& params,
           const Sweep& sweep, Tables& tables, Reader& reader)
    : fd_(fd),
      chunk_(chunk),
      chunks_(static_cast<std::int64_t>((file_bytes + chunk - 1) / chunk)),
      max_additions_(additions_for(chunk)),
      threads_(threads),
      parts_(std::min(threads, kMaxParts)),
      cells_(params, sweep),
      tables_(tables),
      part_state_(new Part[static_cast<std::size_t>(parts_)]),
      reader_(reader),
      direct_(new detail::Addition[kDirectBatch]) {
  for (int c = 0; c < kMaxCells; ++c) {
    part_of_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c / kCellsPerBlock % parts_);
  }
  const int slots = kSlotsPerThread * threads;
  slots_.reserve(static_cast<std::size_t>(slots));
  outputs_.reserve(static_cast<std::size_t>(slots + threads));
  for (int i = 0; i < slots + threads; ++i) {
    outputs_.push_back(std::make_unique<Output>(max_additions_, parts_));
  }
  static_assert(std::uint64_t{kSlotsPerThread + 1} * kMaxThreads < kOutputMask);
  for (int i = 0; i < slots; ++i) {
    slots_.push_back(std::make_unique<Slot>(max_additions_));
    slots_.back()->retired.store(static_cast<std::uint32_t>(i));
    slots_.back()->publication.store(open_for(i));
  }
  work_.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    work_.emplace_back(chunk, max_additions_);
    work_.back().hand = static_cast<std::uint32_t>(slots + t);
  }
}

int Pool::run(bool* read) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(threads_ - 1));
  try {
    for (int t = 1; t < threads_; ++t) threads.emplace_back([this, t] { work(t); });
  } catch (const std::system_error&) {
    // The threads started read the whole file; a part no thread owns is applied by those
    // that wait for a slot.
  }
  const int started = 1 + static_cast<int>(threads.size());
  work(0);
  for (std::thread& t : threads) t.join();
  // What was taken after its part's thread had ended, and what lies beyond the chunks (a file
  // that grew), on this thread alone.
  if (!failed_.load()) {
    sequence();
    for (int k = 0; k < parts_; ++k) apply_part(k);
    OwnAdditions direct{direct_.get(), direct_.get(), direct_.get() + kDirectBatch, &direct_full,
                        this};
    reader_.own = direct;
    if (!reader_.read_to(UINT64_MAX)) failed_.store(true);
    direct_full(&reader_.own, this);
  }
  recio::raise_exceptions(exceptions_.load());
  *read = !failed_.load();
  return started;
}

// Steps 1 to 5 on one thread, chunk after chunk, then its exceptions handed over.
void Pool::work(int index) {
  const int own_part = index % parts_;
  Work& w = work_[static_cast<std::size_t>(index)];
  while (!stopping_.load()) {
    const std::int64_t i = next_.fetch_add(1);  // step 1
    if (i >= chunks_ || !wait_for_slot(i, own_part, w)) break;
    // A thread that had nothing else to do may have parsed this chunk already.
    if (slot(i).publication.load() == open_for(i)) parse_chunk(i, w);
    sequence();
    apply_part(own_part);
  }
  sequence();
  apply_part(own_part);
  exceptions_.fetch_or(recio::raised_exceptions());
}

// Step 1: waits until the slot of chunk i is free for it (or beyond it: another thread parsed
// the chunk meanwhile, and it went through), helping meanwhile.  False when the read stops
// first.
bool Pool::wait_for_slot(std::int64_t i, int own_part, Work& w) {
  const Slot& s = slot(i);
  while (chunk_of(s) < i) {
    if (stopping_.load()) return false;
    if (help(own_part) || back_up(w)) continue;
    signal_.wait_until([&] { return chunk_of(s) >= i || stopping_.load() || has_work(); });
  }
  return true;
}

// Takes what there is to take (step 4) and applies what there is to apply (step 5), its own
// part first; whether it did anything.
bool Pool::help(int own_part) {
  bool did = sequence();
  did |= apply_part(own_part);
  for (int n = 1; n < parts_; ++n) did |= apply_part((own_part + n) % parts_);
  return did;
}

// Steps 2 and 3 for a chunk that holds up the sequencer (its thread was held up): a thread
// with nothing else to do parses it too, once, and the first to publish it gives it.
bool Pool::back_up(Work& w) {
  const std::int64_t t = taken_.load();
  if (t >= chunks_ || t >= next_.load()) return false;
  Slot& s = slot(t);
  if (s.publication.load() != open_for(t) || s.backup.exchange(true)) return false;
  parse_chunk(t, w);
  return true;
}

bool Pool::has_work() const {
  const std::int64_t taken = taken_.load();
  for (int k = 0; k < parts_; ++k) {
    const Part& part = part_state_[static_cast<std::size_t>(k)];
    if (part.applied.load() < taken && !part.busy.load()) return true;
  }
  if (taken >= chunks_) return false;
  const Slot& s = *slots_[static_cast<std::size_t>(taken) % slots_.size()];
  const std::uint64_t p = s.publication.load();
  if ((p >> kOutputBits) != static_cast<std::uint64_t>(taken)) return false;
  if ((p & kOutputMask) != 0) return !sequencing_.load();
  // The chunk that holds up the sequencer, for back_up.
  return !s.backup.load() && taken < next_.load();
}

// Steps 2 and 3: parses chunk i into this thread's own Output and publishes it in the slot,
// unless another thread did first.  The exceptions this thread raised before are the run's
// and are kept; those of the parse go with the events whose records raised them.
void Pool::parse_chunk(std::int64_t i, Work& w) {
  const unsigned run_exceptions = recio::raised_exceptions();
  read_chunk(i, *outputs_[w.hand], w);
  recio::clear_exceptions();
  recio::raise_exceptions(run_exceptions);
  Slot& s = slot(i);
  // The slot's Output before, of chunk i - slots, applied and free: read before the exchange,
  // since once this chunk is published it may be applied and retired in its turn at once.
  const std::uint32_t retired = s.retired.load(std::memory_order_relaxed);
  std::uint64_t open = open_for(i);
  if (s.publication.compare_exchange_strong(open, open | (w.hand + 1))) w.hand = retired;
}

// Step 2: chunk i holds the records that start from the first line start at or after
// i * chunk up to the first line start at or after (i + 1) * chunk; the bytes read run on by
// kOverlap so that a record over that end can be finished.  Reads them into w.buffer and sets
// *b, and [*start, *end) to that stretch of records; false when no line starts in the bytes.
bool Pool::read_region(std::int64_t i, Work& w, Bytes* b, const char** start, const char** end) {
  const std::uint64_t nominal = static_cast<std::uint64_t>(i) * chunk_;
  const std::uint64_t from = i == 0 ? 0 : nominal - 1;
  bool eof = false;
  const std::size_t want = static_cast<std::size_t>(nominal - from) + chunk_ + kOverlap;
  const std::size_t got = read_at(fd_, w.buffer.data(), want, from, &eof);
  *b = Bytes{w.buffer.data(), from, got, eof};
  // The first line start: offset 0, or behind the line end at or after nominal - 1.
  *start = b->data;
  if (i > 0) {
    const char* nl = static_cast<const char*>(std::memchr(b->data, '\n', got));
    if (nl == nullptr) return false;
    *start = nl + 1;
  }
  const std::size_t stop_at = static_cast<std::size_t>(nominal + chunk_ - 1 - from);
  *end = b->end();
  if (stop_at < got) {
    const char* nl = static_cast<const char*>(std::memchr(b->data + stop_at, '\n', got - stop_at));
    if (nl != nullptr) *end = nl + 1;
  }
  return true;
}

namespace {

// The events of a chunk as step 2 reads its records: after the chunk's start, or a stretch
// it could not read, the next kSingles records are events of their own, and the records after
// them one event.  An event's exceptions are those raised from its first record's read to its
// close.
class EventList {
 public:
  explicit EventList(Output& out) : out_(out) { out_.event_count = 0; }

  // Whether there is no room for another event.
  bool full() const { return open_ == nullptr && out_.event_count == kMaxEvents; }
  // Before a record is read: a record that may open an event raises its exceptions anew.
  void before_read() const {
    if (open_ == nullptr) recio::clear_exceptions();
  }
  // The record [start, at) of `f`, read from lines `start_line` to `line`, that made
  // `additions` additions and went to a cell with a year of the run when `in`.
  void add(std::uint64_t start, std::int64_t start_line, std::uint64_t at, std::int64_t line,
           const Fields& f, std::uint32_t additions, bool in) {
    if (open_ == nullptr) {
      open_ = &out_.events[out_.event_count++];
      *open_ = Event{};
      open_->start = start;
      open_->counts.start_line = start_line;
    }
    StretchCounts& c = open_->counts;
    c.end = at;
    c.end_line = line;
    open_->additions += additions;
    ++c.records;
    c.in_grid += in;
    if (f.last_line != f.first_line && c.multi++ == 0) c.first_multi = f.first_line;
    if (singles_ > 0) {
      --singles_;
      close();
    }
  }
  void close() {
    if (open_ != nullptr) open_->counts.exceptions = recio::raised_exceptions();
    open_ = nullptr;
  }
  // The end of the data at `start`: no record from there, with the exceptions of the values
  // read before the end, as the reference reads them.
  void end_of_data(std::uint64_t start, std::int64_t start_line) {
    close();
    if (out_.event_count == kMaxEvents) return;
    Event& e = out_.events[out_.event_count++];
    e = Event{};
    e.start = e.counts.end = start;
    e.counts.start_line = e.counts.end_line = start_line;
    e.end_of_data = true;
    e.counts.exceptions = recio::raised_exceptions();
  }
  // Records are taken up again after a stretch that could not be read.
  void restart() { singles_ = kSingles; }

 private:
  Output& out_;
  Event* open_ = nullptr;
  int singles_ = kSingles;
};

}  // namespace

// Step 2: parses chunk i into `s`: its additions go to w.raw in file order, then to the Output
// part after part.
void Pool::read_chunk(std::int64_t i, Output& s, Work& w) {
  EventList events(s);
  Bytes b;
  const char* at = nullptr;
  const char* region_end = nullptr;
  std::size_t count = 0;  // additions in w.raw
  const bool any = read_region(i, w, &b, &at, &region_end);
  s.region_end = any ? b.offset_of(region_end) : b.first;
  std::int64_t line = 0;
  Fields f;
  while (any && at < region_end && !events.full()) {
    events.before_read();
    const char* const record_start = at;
    const std::int64_t record_line = line;
    const Read r = read_one(b, &at, &line, &f);
    if (r == Read::kRecord) {
      const std::size_t before = count;
      bool fits = true;
      const bool in = cells_.find(f.point, [&](const detail::Addition& a) {
        if (count == max_additions_) {
          fits = false;
        } else {
          w.raw[count++] = a;
        }
      });
      if (!fits) {
        // The sequencer reads the rest of this chunk itself.
        count = before;
        break;
      }
      events.add(b.offset_of(record_start), record_line, b.offset_of(at), line, f,
                 static_cast<std::uint32_t>(count - before), in);
      continue;
    }
    events.close();
    if (r == Read::kEnd) {
      events.end_of_data(b.offset_of(record_start), record_line);
      break;
    }
    if (r == Read::kIncomplete) break;
    // A token that does not convert: if a record truly starts here the run ends on it,
    // which the sequencer will find; if not, this thread started out of step with the
    // records, and picks them up again behind the next line of five tokens.
    at = record_start;
    line = record_line;
    if (!skip_to_certain_start(b, &at, &line)) break;
    events.restart();
  }
  events.close();
  share_out(s, w.raw.get(), count);
}

// Step 2: puts the additions of the events into the slot part after part, in file order
// within a part, and notes where each event's additions start in each part.
void Pool::share_out(Output& s, const detail::Addition* raw, std::size_t count) {
  const std::size_t parts = static_cast<std::size_t>(parts_);
  const std::size_t events = s.event_count;
  std::uint32_t* const begin = s.part_begin.get();
  std::uint32_t in_part[kMaxParts] = {};
  std::size_t a = 0;
  for (std::size_t e = 0; e <= events; ++e) {
    std::copy(in_part, in_part + parts, begin + e * parts);
    if (e == events) break;
    // The events' additions follow one another: each starts where the one before ends.
    for (const std::size_t end = a + s.events[e].additions; a < end; ++a) {
      ++in_part[part_of_[static_cast<std::size_t>(raw[a].cell)]];
    }
  }
  std::uint32_t at[kMaxParts];
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    at[k] = sum;
    sum += in_part[k];
  }
  for (std::size_t e = 0; e <= events; ++e) {
    for (std::size_t k = 0; k < parts; ++k) begin[e * parts + k] += at[k];
  }
  for (std::size_t j = 0; j < count; ++j) {
    const detail::Addition& x = raw[j];
    s.additions[at[part_of_[static_cast<std::size_t>(x.cell)]]++] = x;
  }
}

// Step 4, for whichever thread holds the baton: takes every published chunk, in file
// order.  A chunk published while this thread lets go of the baton is taken up again, by
// this thread or by the one that published it.  Whether it took any.
bool Pool::sequence() {
  bool took = false;
  for (;;) {
    if (sequencing_.exchange(true)) return took;
    for (std::int64_t i = taken_.load(); i < chunks_ && !stopping_.load() && published(i); ++i) {
      take_chunk(i);
      taken_.store(i + 1);
      took = true;
      signal_.notify();
      if (failed_.load() || reader_.done) stop_claims();
    }
    sequencing_.store(false);
    const std::int64_t t = taken_.load();
    if (t >= chunks_ || stopping_.load() || !published(t)) return took;
  }
}

// Step 4: takes chunk i in file order from the Reader's true position: the events that start
// there, and every stretch between them that no event covers read by the Reader itself.
void Pool::take_chunk(std::int64_t i) {
  Slot& s = slot(i);
  const Output& out = output_of(s);
  s.taken.clear();
  detail::Addition* const own = s.taken.own.get();
  reader_.own = {own, own, own + s.taken.own_room, &own_full, this};
  for (std::size_t k = 0; k < out.event_count && !reader_.done; ++k) {
    const Event& e = out.events[k];
    if (e.start < reader_.pos.offset) continue;
    if (!reader_.read_to(e.start)) {
      failed_.store(true);
      break;
    }
    if (reader_.done || e.start != reader_.pos.offset) continue;
    if (e.end_of_data) {
      recio::raise_exceptions(e.counts.exceptions);
      reader_.finish();
      break;
    }
    take_event(s, out, k);
  }
  // What the worker left of its chunk, the Reader reads itself.
  if (!failed_.load() && !reader_.done && !reader_.read_to(out.region_end)) failed_.store(true);
  if (s.taken.applied) {
    direct_full(&reader_.own, this);
  } else {
    s.taken.close(static_cast<std::uint32_t>(reader_.own.next - own));
  }
  s.parts_left.store(parts_);
}

void Pool::take_event(Slot& s, const Output& out, std::size_t k) {
  const Event& e = out.events[k];
  reader_.take_stretch(e.counts);
  if (!s.taken.applied) {
    s.taken.add_event(static_cast<std::uint32_t>(k),
                      static_cast<std::uint32_t>(reader_.own.next - s.taken.own.get()));
    return;
  }
  // The chunk is applied here: the Reader's own additions before the event, then the event's
  // in every part.
  direct_full(&reader_.own, this);
  const std::size_t parts = static_cast<std::size_t>(parts_);
  for (std::size_t p = 0; p < parts; ++p) {
    const std::uint32_t b = out.part_begin[k * parts + p];
    detail::apply_all(tables_, out.additions.get() + b, out.part_begin[(k + 1) * parts + p] - b);
  }
}

// Step 4's fallback, when the Reader's own additions in a chunk outgrow their room: once every
// part has applied the chunks before (nothing after is taken yet), the sequencer applies what
// it took of this chunk and the rest of it itself, and leaves nothing to the parts.
void Pool::apply_directly(std::int64_t i) {
  for (int k = 0; k < parts_; ++k) {
    while (part_state_[static_cast<std::size_t>(k)].applied.load() < i) {
      if (!apply_part(k)) std::this_thread::yield();  // another thread is at it
    }
  }
  Slot& s = slot(i);
  const Output& out = output_of(s);
  Taken& t = s.taken;
  t.close(static_cast<std::uint32_t>(reader_.own.next - t.own.get()));
  const std::size_t parts = static_cast<std::size_t>(parts_);
  for (std::size_t r = 0; r < t.run_count; ++r) {
    const Taken::Run& run = t.runs[r];
    if (run.own) {
      detail::apply_all(tables_, t.own.get() + run.first, run.last - run.first);
      continue;
    }
    for (std::size_t p = 0; p < parts; ++p) {
      const std::uint32_t b = out.part_begin[run.first * parts + p];
      detail::apply_all(tables_, out.additions.get() + b, out.part_begin[run.last * parts + p] - b);
    }
  }
  t.clear();
  t.applied = true;
  reader_.own = {direct_.get(), direct_.get(), direct_.get() + kDirectBatch, &direct_full, this};
}

void Pool::own_full(OwnAdditions* /*own*/, void* context) {
  Pool* pool = static_cast<Pool*>(context);
  pool->apply_directly(pool->taken_.load());
}

void Pool::direct_full(OwnAdditions* own, void* context) {
  detail::apply_all(static_cast<Pool*>(context)->tables_, own->begin,
                    static_cast<std::size_t>(own->next - own->begin));
  own->next = own->begin;
}

// Step 5: applies the taken chunks of part k that are not yet applied, in chunk order, when no
// other thread is at it; whether it applied any.  Looked at again after letting go: a chunk
// taken meanwhile is this thread's to apply when no other took the part up.
bool Pool::apply_part(int k) {
  Part& part = part_state_[static_cast<std::size_t>(k)];
  bool applied = false;
  // One chunk at a time, so that a thread held up while it applies holds up the part for the
  // least time.
  while (part.applied.load() < taken_.load() && !part.busy.exchange(true)) {
    const std::int64_t j = part.applied.load();
    if (j < taken_.load()) {
      Slot& s = slot(j);
      apply_chunk_part(s, k);
      part.applied.store(j + 1);
      if (s.parts_left.fetch_sub(1) == 1) release(j);
      applied = true;
    }
    part.busy.store(false);
    signal_.notify();  // a thread that found the part busy may sleep
  }
  return applied;
}

// Step 5: the additions of part k of the chunk in `s`, in the order the sequencer took them.
void Pool::apply_chunk_part(const Slot& s, int k) {
  const std::size_t parts = static_cast<std::size_t>(parts_);
  const Output& out = output_of(s);
  const Taken& t = s.taken;
  for (std::size_t r = 0; r < t.run_count; ++r) {
    const Taken::Run& run = t.runs[r];
    if (run.own) {
      for (std::uint32_t j = run.first; j < run.last; ++j) {
        const detail::Addition& a = t.own[j];
        if (part_of_[static_cast<std::size_t>(a.cell)] == k) detail::apply(tables_, a);
      }
      continue;
    }
    const std::uint32_t b = out.part_begin[run.first * parts + static_cast<std::size_t>(k)];
    const std::uint32_t e = out.part_begin[run.last * parts + static_cast<std::size_t>(k)];
    detail::apply_all(tables_, out.additions.get() + b, e - b);
  }
}

// Step 5's end: the slot of chunk i goes to chunk i + slots, its Output retired.
void Pool::release(std::int64_t i) {
  Slot& s = slot(i);
  s.retired.store(static_cast<std::uint32_t>((s.publication.load() & kOutputMask) - 1),
                  std::memory_order_relaxed);
  s.backup.store(false);
  s.publication.store(open_for(i + slot_count()));
  signal_.notify();
}

void Pool::stop_claims() {
  stopping_.store(true);
  signal_.notify();
}

}  // namespace run::pointread
