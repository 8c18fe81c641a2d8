// The true position in the point data file, and the one-thread read.
#include "run/pointread/reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace run::pointread {

std::size_t read_at(int fd, char* buf, std::size_t want, std::uint64_t offset, bool* eof) {
  std::size_t got = 0;
  *eof = false;
  while (got < want) {
    // Each pass asks only for the rest, at the offset behind what has arrived, since pread may
    // return fewer bytes than asked.
    const ssize_t n = ::pread(fd, buf + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      *eof = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // The zeros go right behind the bytes got, not at the end of the room, so that no token runs on
  // into bytes left from an earlier fill. `buf` must have room for want + kPad bytes.
  std::memset(buf + got, 0, kPad);
  return got;
}

Reader::Reader(int fd, std::size_t block, const Params& params, const Sweep& sweep,
               ReadStats* stats)
    : fd_(fd), buffer_(block), cells_(params, sweep), stats_(stats) {}

void Reader::fill(std::uint64_t offset) {
  bool eof = false;
  const std::size_t got = read_at(fd_, buffer_.data(), buffer_.size, offset, &eof);
  // A file that ends exactly where the block does leaves eof false; the next fill, at that end,
  // gets 0 bytes and sets it.
  bytes_ = Bytes{buffer_.data(), offset, got, eof};
}

bool Reader::read_to(std::uint64_t limit) {
  while (!done && pos.offset < limit) {
    if (!bytes_.holds(pos.offset)) fill(pos.offset);
    const std::uint64_t before = pos.offset;
    const Read r = parse(limit);
    if (r == Read::kRecord || r == Read::kEnd) continue;  // at the limit, or the end
    // A record cut by the end of the bytes held is read again from its start, from bytes
    // read there; one that the parser cannot settle, or that runs over a whole block, by
    // read_list.
    if (r == Read::kIncomplete && (pos.offset > before || bytes_.first != pos.offset)) {
      // With 1000 bytes held from offset 0 and a record cut at 950, parse leaves pos at 950 and
      // the block is read again from there. If the record is still cut, pos has not moved and
      // first is 950, so it goes to read_reference and the loop cannot spin.
      fill(pos.offset);
      continue;
    }
    if (!read_reference()) return false;
  }
  return true;
}

Read Reader::parse(std::uint64_t limit) {
  const Bytes& b = bytes_;
  const char* at = b.data + (pos.offset - b.first);
  std::int64_t line = pos.line;
  Fields f;
  Read r = Read::kRecord;
  while (b.offset_of(at) < limit) {
    r = read_one(b, &at, &line, &f);
    if (r != Read::kRecord) break;
    take(f);
  }
  // read_one moves `at` and `line` only on a whole record, so after any other result pos is the
  // start of the record that was not settled.
  pos = {b.offset_of(at), line};
  if (r == Read::kEnd) finish();
  return r;
}

bool Reader::read_reference() {
  const recio::Position at = recio::tell(kPointUnit);
  // The parser's preads do not move the unit, so it is set to pos unless it already stands there.
  if (at.offset != pos.offset || at.line != pos.line) recio::seek(kPointUnit, pos);
  Fields f;
  recio::ReadSpan span;
  const int rc = read_point(kPointUnit, &f.point, recio::Branch::kBoth, &failure_, &span);
  if (rc == recio::kEnd) {
    finish();
    return true;
  }
  if (rc == recio::kError) return false;
  f.first_line = span.first_line;
  f.last_line = span.last_line;
  take(f);
  pos = recio::tell(kPointUnit);
  return true;
}

void Reader::take(const Fields& f) {
  const bool in = cells_.find(f.point, [&](const detail::Addition& a) { own.add(a); });
  ++stats_->records;
  stats_->in_grid_and_years += in;
  // The count goes up only for a record over several lines, and its old value of 0 marks the
  // first.
  if (f.last_line != f.first_line && stats_->multi_line++ == 0) {
    stats_->first_multi_line = f.first_line;
  }
}

void Reader::take_stretch(const StretchCounts& s) {
  const std::int64_t base = pos.line - s.start_line;
  recio::raise_exceptions(s.exceptions);
  stats_->records += s.records;
  stats_->in_grid_and_years += s.in_grid;
  if (s.multi > 0) {
    // Must come before the count is raised, as a count of 0 tells that no earlier record had
    // several lines.
    if (stats_->multi_line == 0) stats_->first_multi_line = base + s.first_multi;
    stats_->multi_line += s.multi;
  }
  pos = {s.end, base + s.end_line};
}

namespace {

// The additions of the one-thread read, applied a batch at a time in file order.
struct AppliedInOrder {
  static constexpr std::size_t kBatch = 256;
  Tables& tables;
  detail::Addition batch[kBatch];

  static void apply_held(OwnAdditions* own, void* context) {
    detail::apply_all(static_cast<AppliedInOrder*>(context)->tables, own->begin,
                      static_cast<std::size_t>(own->next - own->begin));
    // Without this reset the next add would write behind the batch.
    own->next = own->begin;
  }
};

}  // namespace

void read_in_order(int fd, std::size_t block, const Params& params, const Sweep& sweep,
                   Tables& tables, ReadStats* stats) {
  Reader reader(fd, block, params, sweep, stats);
  AppliedInOrder applied{tables, {}};
  reader.own = {applied.batch, applied.batch, applied.batch + AppliedInOrder::kBatch,
                &AppliedInOrder::apply_held, &applied};
  const bool read = reader.read_to(UINT64_MAX);
  // Applies the last, partly filled batch, which never triggered `full`; it also runs before a
  // failure is reported.
  AppliedInOrder::apply_held(&reader.own, &applied);
  if (!read) recio::fail(reader.failure());
}

}  // namespace run::pointread
