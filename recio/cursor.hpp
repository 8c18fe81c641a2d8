// The read cursor (private to the layer): the block of a sequential unit's input that the
// scanners above it read, and the only code that refills it.
//
// The unread bytes are [here(), limit()).  A refill moves what is still needed to the front of
// the block and reads more behind it; the cursor's own position, and the mark when one is
// set, move with the bytes, so a scanner that holds its places as the cursor's position and
// mark never adjusts an index.  Behind limit() there are always kLookahead readable bytes,
// the first of them a zero byte that no scan takes for a digit, sign, point or separator:
// the number scanner reads eight bytes at a time and stops there without testing the
// position.  The block size is a parameter, so tests can put block edges anywhere in a short
// input.
#ifndef FILE8B_RECIO_CURSOR_HPP_
#define FILE8B_RECIO_CURSOR_HPP_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "recio/number.hpp"

namespace recio::detail {

// A block keeps the longest value a read takes whole, twice over.
inline constexpr std::size_t kDefaultBlock = 2 * number::kMaxValueLength;
inline constexpr std::size_t kLookahead = 16;
inline constexpr char kSentinel = '\0';

class ReadCursor {
 public:
  // Called when the file cannot be read, with the tag given to begin() and errno; must not
  // return.
  using ReadError = void (*)(int tag, int error);

  // Starts reading `file` at byte `offset` (the console is read where it stands, a line at
  // a time, so that a prompt is answered line by line), with blocks of `block_size` bytes
  // (at least 2).  A block of the same size is reused.
  void begin(std::FILE* file, bool console, std::uint64_t offset, std::size_t block_size,
             ReadError on_error, int tag);

  // Allocates the block of `block_size` bytes that begin() would allocate, now.
  void reserve(std::size_t block_size);

  const char* here() const { return buf_.get() + pos_; }
  const char* limit() const { return buf_.get() + fill_; }
  bool at_limit() const { return pos_ == fill_; }
  char peek() const { return buf_[pos_]; }
  // The byte after here(); the sentinel when here() is the last byte in the block.
  char peek_next() const { return buf_[pos_ + 1]; }
  void advance() { ++pos_; }
  void move_to(const char* p) { pos_ = static_cast<std::size_t>(p - buf_.get()); }

  // Keeps the bytes from here() on in the block across refills, until unmark().
  void mark() { mark_ = pos_; }
  void unmark() { mark_ = kNoMark; }
  const char* marked() const { return buf_.get() + mark_; }

  // Reads more input behind limit(), dropping the bytes before the mark (before here()
  // without one).  False when no byte came: at the end of the file, or when the kept bytes
  // fill the block.
  bool refill();
  // Whether the kept bytes fill the block, so that no refill can add to them.
  bool full() const { return fill_ - (mark_ == kNoMark ? pos_ : mark_) == block_; }

  // The file offset of here(), and of a byte in the block.
  std::uint64_t offset() const { return start_ + pos_; }
  std::uint64_t offset_of(const char* p) const {
    return start_ + static_cast<std::uint64_t>(p - buf_.get());
  }
  // The longest value a scanner keeps whole: half a block (number::kMaxValueLength for the
  // default block).
  std::size_t max_token() const { return block_ / 2; }

  // Moves behind the next line end (or to the end of the file).  Returns whether a line was
  // passed: a last line without a line end counts when the caller has `begun` it or any of it
  // is passed.  With `text`, sets *text when the bytes passed over hold anything but blanks,
  // tabs, commas and CRs.
  bool skip_line(bool begun = true, bool* text = nullptr);
  // Hands out the next line in *line, without its line end, and its file offsets: where it
  // starts and where the next line starts.  False at the end of the file.  A line longer
  // than a block is cut at half a block, and the rest of it is passed over.
  bool next_line(std::string_view* line, std::uint64_t* start, std::uint64_t* end);

 private:
  static constexpr std::size_t kNoMark = ~std::size_t{0};

  std::unique_ptr<char[]> buf_;  // block_ + kLookahead bytes
  std::size_t block_ = 0;
  std::size_t pos_ = 0, fill_ = 0, mark_ = kNoMark;
  std::uint64_t start_ = 0;  // file offset of buf_[0]
  bool at_eof_ = false;
  std::FILE* file_ = nullptr;
  bool console_ = false;
  ReadError on_error_ = nullptr;
  int tag_ = 0;
  std::string long_line_;  // the cut head of a line longer than a block
};

}  // namespace recio::detail

#endif  // FILE8B_RECIO_CURSOR_HPP_
