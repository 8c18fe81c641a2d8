// The read cursor: the block, its refill, and the line-level moves over it.
#include "recio/cursor.hpp"

#include <cerrno>
#include <cstring>

namespace recio::detail {
namespace {

// Whether [b, e) holds anything but blanks, tabs, commas and CRs.
bool holds_text(const char* b, const char* e) {
  for (; b < e; ++b) {
    if (*b != ' ' && *b != '\t' && *b != ',' && *b != '\r') return true;
  }
  return false;
}

}  // namespace

void ReadCursor::reserve(std::size_t block_size) {
  // At least 2, so that max_token(), half a block, is never zero.
  if (block_size < 2) block_size = 2;
  if (!buf_ || block_ != block_size) {
    // Not zeroed: the reads fill it, and the pages of a block never read are never touched.
    buf_.reset(new char[block_size + kLookahead]);
    block_ = block_size;
  }
}

void ReadCursor::begin(std::FILE* file, bool console, std::uint64_t offset, std::size_t block_size,
                       ReadError on_error, int tag) {
  reserve(block_size);
  file_ = file;
  console_ = console;
  on_error_ = on_error;
  tag_ = tag;
  start_ = offset;
  pos_ = fill_ = 0;
  mark_ = kNoMark;
  // The block starts out empty, so a peek() before the first refill() meets the sentinel rather
  // than an unset byte.
  buf_[0] = kSentinel;
  at_eof_ = false;
  if (!console_) std::fseek(file_, static_cast<long>(offset), SEEK_SET);
}

bool ReadCursor::refill() {
  // With blocks of 8, start_ 2, the mark at 3 and pos_ and fill_ at 8, five bytes move to the
  // front: pos_ and fill_ become 5, the mark 0 and start_ 5, so offset() stays 10.
  const std::size_t keep = mark_ == kNoMark ? pos_ : mark_;
  if (keep > 0) {
    std::memmove(buf_.get(), buf_.get() + keep, fill_ - keep);
    fill_ -= keep;
    pos_ -= keep;
    if (mark_ != kNoMark) mark_ -= keep;
    start_ += keep;
    buf_[fill_] = kSentinel;
  }
  // The bytes have already moved by now, so pointers into the block are stale even when this
  // returns false.
  if (at_eof_ || fill_ == block_) return false;
  std::size_t n = 0;
  if (console_) {
    int c;
    while (fill_ + n < block_ && (c = std::getc(file_)) != EOF) {
      buf_[fill_ + n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  } else {
    n = std::fread(buf_.get() + fill_, 1, block_ - fill_, file_);
  }
  if (n == 0) {
    // Bytes that came before a failure are handed out first; the error is reported by the refill
    // that gets none.
    if (std::ferror(file_)) on_error_(tag_, errno);
    at_eof_ = true;
    return false;
  }
  fill_ += n;
  buf_[fill_] = kSentinel;
  return true;
}

bool ReadCursor::skip_line(bool begun, bool* text) {
  for (;;) {
    const char* from = here();
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', fill_ - pos_));
    if (text != nullptr && !*text) *text = holds_text(from, nl != nullptr ? nl : limit());
    if (nl != nullptr) {
      move_to(nl + 1);
      return true;
    }
    begun |= pos_ < fill_;
    // Passing everything lets the unmarked refill() empty the block, so a line of any length fits
    // through.
    pos_ = fill_;
    if (!refill()) return begun;
  }
}

bool ReadCursor::next_line(std::string_view* line, std::uint64_t* start, std::uint64_t* end) {
  mark();
  std::size_t scanned = pos_;  // bytes before it hold no line end
  for (;;) {
    const char* nl =
        static_cast<const char*>(std::memchr(buf_.get() + scanned, '\n', fill_ - scanned));
    if (nl != nullptr) {
      const char* b = here();
      const char* e = nl;
      if (e > b && e[-1] == '\r') --e;
      *line = std::string_view(b, static_cast<std::size_t>(e - b));
      *start = offset();
      move_to(nl + 1);
      *end = offset();
      unmark();
      return true;
    }
    // Tested before refilling, since refill() returns false both for a full block and at the end
    // of the file.
    if (full()) break;  // a line longer than a block
    // Held relative to pos_ across the refill, which moves pos_: with pos_ 5 and fill_ 8 it is 3,
    // and the search resumes at index 3 once pos_ is 0.
    scanned = fill_ - pos_;
    const bool got = refill();
    scanned += pos_;
    if (got) continue;
    unmark();
    if (at_limit()) return false;
    // The last line, without a line end.
    const char* b = here();
    const char* e = limit();
    if (e[-1] == '\r') --e;
    *line = std::string_view(b, static_cast<std::size_t>(e - b));
    *start = offset();
    pos_ = fill_;
    *end = offset();
    return true;
  }
  unmark();
  // Copied out because skip_line() may refill over these bytes; a block of 16 keeps the first 8.
  long_line_.assign(here(), max_token());
  *start = offset();
  skip_line();
  *end = offset();
  *line = long_line_;
  return true;
}

}  // namespace recio::detail
