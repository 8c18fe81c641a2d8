// reader: the true position in the point data file, private to the point reader.
//
// The Reader reads records one after the other in file order from where the last one ended,
// from bytes it reads itself with pread, and hands any record its parser cannot settle to
// recio's read_list on unit 11 at the true start of that record, so that its diagnostic, if
// any, is the reference's own.  Alone it is the one-thread read; in the pool it is the
// order-keeping part of the sequencer (pool.hpp), which takes the workers' events from it.
#ifndef FILE8B_RUN_POINTREAD_READER_HPP_
#define FILE8B_RUN_POINTREAD_READER_HPP_

#include <cstddef>
#include <cstdint>
#include <string>

#include "recio/recio.hpp"
#include "run/aggregate.hpp"
#include "run/pointread/record.hpp"
#include "run/run.hpp"
#include "run/search.hpp"

namespace run::pointread {

// The cells of one record, by the aggregation's rules (run/aggregate.hpp).
class CellFinder {
 public:
  CellFinder(const Params& params, const Sweep& sweep)
      : params_(params),
        sweep_(sweep),
        guess_(sweep, params.pas),
        half_(params.pas / 2),
        inverse_pas_(1 / params.pas) {}

  // Calls add(addition) for each cell of `point`; returns whether the record went to a cell
  // with a year of the run.
  template <typename Add>
  bool find(const Point& point, Add&& add) const {
    bool in_a_cell = false;
    const int k = year_index(params_, point.year);
    detail::for_each_cell(sweep_, &guess_, half_, inverse_pas_, point.x, point.y, [&](int icel) {
      add(detail::addition_for(icel, k, point));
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

// Where the Reader puts the additions of the records it reads itself: [begin, next) are
// held, [next, end) is room, and when the room is full `full` takes the additions held on
// (applying them, or moving them elsewhere) and gives new room.
struct OwnAdditions {
  detail::Addition* begin = nullptr;
  detail::Addition* next = nullptr;
  detail::Addition* end = nullptr;
  void (*full)(OwnAdditions* own, void* context) = nullptr;
  void* context = nullptr;

  void add(const detail::Addition& a) {
    *next++ = a;
    if (next == end) full(this, context);
  }
};

// What a worker read of a stretch of records from a record start to a record start, as the
// Reader takes it in (pool.hpp has the rest of it).
struct StretchCounts {
  std::uint64_t end = 0;         // where the record after the stretch starts
  std::int64_t start_line = 0;   // lines before its start, from the chunk's first line
  std::int64_t end_line = 0;     // lines before `end`, counted as start_line is
  std::uint32_t records = 0;     // records read whole
  std::uint32_t in_grid = 0;     // of those, records in a cell with a year of the run
  std::uint32_t multi = 0;       // records whose values came from more than one line
  std::int64_t first_multi = 0;  // the first line of the first of those, as start_line
  unsigned exceptions = 0;       // the floating-point exceptions its records raised
};

class Reader {
 public:
  // `fd` is the point data file open on unit 11; `block` the bytes the Reader reads at a time.
  Reader(int fd, std::size_t block, const Params& params, const Sweep& sweep, ReadStats* stats);

  recio::Position pos;  // where the next record read starts
  bool done = false;    // the end of the data was reached

  // Where the additions of the records this Reader reads go (set by its user).
  OwnAdditions own;

  // Reads records from `pos` while they start before `limit` and the data lasts, with the
  // parser where it settles them and with read_list where not.  False when a record does not
  // read: failure() is then read_list's diagnostic, and nothing after that record is read.
  bool read_to(std::uint64_t limit);
  const std::string& failure() const { return failure_; }

  // Takes a stretch a worker read, which starts at `pos`: its counts, its exceptions (raised
  // on this thread) and its end as the new position.
  void take_stretch(const StretchCounts& s);

  // The end of the data.
  void finish() { done = true; }

 private:
  // Reads records from the bytes held while they start before `limit`.
  Read parse(std::uint64_t limit);
  // One record through read_list at `pos`.
  bool read_reference();
  // Reads the bytes from `offset` on into the buffer.
  void fill(std::uint64_t offset);
  void take(const Fields& f);

  const int fd_;
  Buffer buffer_;
  Bytes bytes_;
  CellFinder cells_;
  ReadStats* stats_;
  std::string failure_;
};

// Reads up to `want` bytes at `offset` of `fd` into `buf`; the count read, and *eof when the
// file ended before `want`.  A read that fails stops short without the end of the file: what
// was not read goes to read_list, which reports the failure.  Zeroes the kPad bytes behind.
std::size_t read_at(int fd, char* buf, std::size_t want, std::uint64_t offset, bool* eof);

// The one-thread read: the whole file through one Reader of blocks of `block` bytes, every
// addition applied to `tables` in file order.  A record that does not read ends the run.
void read_in_order(int fd, std::size_t block, const Params& params, const Sweep& sweep,
                   Tables& tables, ReadStats* stats);

}  // namespace run::pointread

#endif  // FILE8B_RUN_POINTREAD_READER_HPP_
