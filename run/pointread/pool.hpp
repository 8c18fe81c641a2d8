// pool: the read of the point data file on several threads, private to the point reader.
//
// The steps of a chunk and the owners of its slot are listed in run/pointread/pointread.hpp;
// every function below that takes part names its step there.
#ifndef FILE8B_RUN_POINTREAD_POOL_HPP_
#define FILE8B_RUN_POINTREAD_POOL_HPP_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run/aggregate.hpp"
#include "run/pointread/reader.hpp"
#include "run/pointread/record.hpp"
#include "run/run.hpp"

namespace run::pointread {

// Bytes a worker reads beyond its chunk, to finish a record that runs over the chunk's end.
inline constexpr std::size_t kOverlap = std::size_t{4} << 10;
// After a chunk start or a stretch a worker could not read, its next kSingles records are
// events of their own, so that the sequencer can take them up from any of their starts.
inline constexpr int kSingles = 8;
inline constexpr std::size_t kMaxEvents = 64;
// The room for additions: one for every kBytesPerAddition bytes of a chunk (a chunk of
// shorter records is finished by the sequencer), and an eighth of that for the sequencer's
// own reads in a chunk (beyond it the sequencer applies that chunk itself).
inline constexpr std::size_t kBytesPerAddition = 24;
inline constexpr std::size_t kMinAdditions = 64;
// Cells go to the parts in blocks of 16: a cache line of each per-cell table, and four of
// each year's sums.
inline constexpr int kCellsPerBlock = 16;
inline constexpr int kMaxParts = 16;
inline constexpr int kSlotsPerThread = 4;

// The additions a chunk of `chunk` bytes has room for.
constexpr std::size_t additions_for(std::size_t chunk) {
  return chunk / kBytesPerAddition > kMinAdditions ? chunk / kBytesPerAddition : kMinAdditions;
}

// The bytes a pool of `threads` threads over chunks of `chunk` bytes allocates.
std::size_t pool_bytes(int threads, std::size_t chunk);

// A stretch of records a worker read, from a record start to a record start.  Lines are
// counted from the chunk's first line start.
struct Event {
  std::uint64_t start = 0;
  StretchCounts counts;
  // The additions its records make; an event's follow those of the event before.
  std::uint32_t additions = 0;
  bool end_of_data = false;  // no record from `start` to the end of the file
};

// What the sequencer took of one chunk, in file order, for the parts' appliers: runs of the
// chunk's events and runs of the additions of the records it read itself.
struct Taken {
  struct Run {
    bool own;                   // additions of `own`, else events of the chunk
    std::uint32_t first, last;  // [first, last) of those
  };
  std::unique_ptr<Run[]> runs;  // room for 2 * kMaxEvents + 2
  std::size_t run_count = 0;
  std::unique_ptr<detail::Addition[]> own;
  std::size_t own_room = 0;
  std::uint32_t own_taken = 0;  // own additions in the runs so far
  bool applied = false;         // the sequencer applied the chunk itself: nothing is left

  explicit Taken(std::size_t own_additions);
  void clear();
  // Closes the run of the own additions up to `held`, then adds event `e`.
  void add_event(std::uint32_t e, std::uint32_t held);
  // Closes the run of the own additions up to `held`.
  void close(std::uint32_t held);
};

// The parse of one chunk (step 2).  Each thread parses into an Output of its own; the one
// that publishes it first in the chunk's slot gives it to the slot and takes the slot's
// retired Output in exchange, so that no Output is ever written by two threads at once.
struct Output {
  Output(std::size_t additions, int parts);

  std::uint64_t region_end = 0;  // where the chunk's records stop starting
  std::unique_ptr<Event[]> events;
  std::size_t event_count = 0;
  // The additions of the events, part after part and in file order within a part: those of
  // event e in part k are [part_begin[e * parts + k], part_begin[(e + 1) * parts + k]).
  std::unique_ptr<detail::Addition[]> additions;
  std::unique_ptr<std::uint32_t[]> part_begin;
};

// A slot holds one chunk at a time, from its claim (step 1) to its last part's applying
// (step 5).
struct Slot {
  explicit Slot(std::size_t additions);

  // The chunk the slot is for and the Output published for it, as one word:
  // chunk << kOutputBits | (output + 1), the low bits zero while none is published.  Step 3
  // publishes with a compare-exchange from the chunk with none, so that only a parse of this
  // chunk, and only one, is published; step 5 stores the next chunk with none.  Loaded by
  // every step (seq_cst throughout).
  std::atomic<std::uint64_t> publication{0};
  // Step 5: the Output of the chunk before, which step 3's publisher takes in exchange (its
  // stores and loads are ordered by `publication`'s).
  std::atomic<std::uint32_t> retired{0};
  // Step 4: written by the sequencer, read by the appliers after Pool::taken_.
  Taken taken;
  // A thread other than the claimer parses the chunk too (set once by that thread).
  std::atomic<bool> backup{false};
  // Parts of the taken chunk not yet applied: set by the sequencer, counted down by the
  // appliers.
  std::atomic<int> parts_left{0};
};

inline constexpr int kOutputBits = 16;
inline constexpr std::uint64_t kOutputMask = (std::uint64_t{1} << kOutputBits) - 1;

// The applying of one part: the chunks before `applied` are applied; `busy` while a thread
// applies it (set by an exchange, cleared by a store), the only time its cells are written.
struct alignas(64) Part {
  std::atomic<std::int64_t> applied{0};
  std::atomic<bool> busy{false};
};

// What each thread has to itself.
struct Work {
  Work(std::size_t chunk, std::size_t additions)
      : buffer(chunk + kOverlap + 1), raw(new detail::Addition[additions]) {}
  Buffer buffer;                            // the bytes of the chunk it parses
  std::unique_ptr<detail::Addition[]> raw;  // their additions in file order
  std::uint32_t hand = 0;                   // the Output it parses a chunk into (step 2)
};

// Wakes the threads that sleep for want of something to do, when there may be something.
class Signal {
 public:
  // Sleeps until ready() holds (looked at again after every notify).
  template <typename Ready>
  void wait_until(Ready&& ready) {
    waiters_.fetch_add(1);
    for (;;) {
      const std::uint32_t seen = generation_.load();
      if (ready()) break;
      generation_.wait(seen);
    }
    waiters_.fetch_sub(1);
  }
  // Wakes every sleeper, when there is one (a look at one counter otherwise).
  void notify() {
    if (waiters_.load() == 0) return;
    generation_.fetch_add(1);
    generation_.notify_all();
  }

 private:
  alignas(64) std::atomic<std::uint32_t> generation_{0};
  alignas(64) std::atomic<int> waiters_{0};
};

class Pool {
 public:
  // Allocates everything the read needs for `threads` threads over chunks of `chunk` bytes of
  // a file of `file_bytes` (std::bad_alloc when it cannot), before any thread starts.
  Pool(int fd, std::size_t chunk, std::uint64_t file_bytes, int threads, const Params& params,
       const Sweep& sweep, Tables& tables, Reader& reader);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Reads the chunks on the calling thread and on as many more as can be started, up to
  // `threads` in all; returns how many there were.  False in *read when a record did not
  // read (the reader's failure() says which).
  int run(bool* read);

 private:
  Slot& slot(std::int64_t i) { return *slots_[static_cast<std::size_t>(i) % slots_.size()]; }
  std::int64_t slot_count() const { return static_cast<std::int64_t>(slots_.size()); }

  void work(int index);
  bool wait_for_slot(std::int64_t i, int own_part, Work& w);
  bool help(int own_part);
  bool back_up(Work& w);
  bool has_work() const;
  void parse_chunk(std::int64_t i, Work& w);
  bool read_region(std::int64_t i, Work& w, Bytes* b, const char** start, const char** end);
  void read_chunk(std::int64_t i, Output& out, Work& w);
  void share_out(Output& out, const detail::Addition* raw, std::size_t count);
  bool sequence();
  void take_chunk(std::int64_t i);
  void take_event(Slot& s, const Output& out, std::size_t k);
  void apply_directly(std::int64_t i);
  static void own_full(OwnAdditions* own, void* context);
  static void direct_full(OwnAdditions* own, void* context);
  bool apply_part(int k);
  void apply_chunk_part(const Slot& s, int k);
  static std::uint64_t open_for(std::int64_t i) {
    return static_cast<std::uint64_t>(i) << kOutputBits;
  }
  // The chunk slot `s` is for: step 1 of it may begin.
  static std::int64_t chunk_of(const Slot& s) {
    return static_cast<std::int64_t>(s.publication.load() >> kOutputBits);
  }
  // Whether chunk i is published (step 3).
  bool published(std::int64_t i) {
    const std::uint64_t p = slot(i).publication.load();
    return (p >> kOutputBits) == static_cast<std::uint64_t>(i) && (p & kOutputMask) != 0;
  }
  // The Output published in `s`.
  const Output& output_of(const Slot& s) const {
    return *outputs_[(s.publication.load() & kOutputMask) - 1];
  }
  void release(std::int64_t i);
  void stop_claims();

  // Set before the threads start and read-only from then on.
  const int fd_;
  const std::size_t chunk_;
  const std::int64_t chunks_;
  const std::size_t max_additions_;
  const int threads_;
  const int parts_;
  const CellFinder cells_;
  std::array<std::uint8_t, kMaxCells> part_of_{};  // the part of each cell (from 0)
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<Output>> outputs_;  // one a slot and one a thread
  std::vector<Work> work_;                        // work_[t] is thread t's alone
  // The cells of part k are written by the holder of part_state_[k].busy alone (step 5), or by
  // the sequencer when every part has applied what it took (step 4's fallback).
  Tables& tables_;
  std::unique_ptr<Part[]> part_state_;
  // The holder of the baton sequencing_ alone uses the Reader (and through it unit 11 and the
  // ReadStats) and the sequencer's own additions while it applies a chunk itself.
  Reader& reader_;
  std::unique_ptr<detail::Addition[]> direct_;

  // The next chunk to claim (step 1): fetch_add by any thread.
  alignas(64) std::atomic<std::int64_t> next_{0};
  // Chunks before it are taken (step 4): stored by the sequencer alone, after the slot's taken
  // runs, which the appliers read once they load it.
  alignas(64) std::atomic<std::int64_t> taken_{0};
  // The sequencer's baton: whoever sets it (exchange) is the sequencer until it clears it.
  alignas(64) std::atomic<bool> sequencing_{false};
  // No chunk is to be claimed or waited for any more: the end of the data, or a failure.
  alignas(64) std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::atomic<unsigned> exceptions_{0};  // of the threads that ended, or-ed in by each
  Signal signal_;
};

}  // namespace run::pointread

#endif  // FILE8B_RUN_POINTREAD_POOL_HPP_
