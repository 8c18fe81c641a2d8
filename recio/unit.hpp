// The unit table (private to the layer): connections, the sequential and direct writes of a
// connection, flushing, and the diagnostics every transfer reports through.
#ifndef FILE8B_RECIO_UNIT_HPP_
#define FILE8B_RECIO_UNIT_HPP_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "recio/cursor.hpp"
#include "recio/recio.hpp"

namespace recio::detail {

struct Unit {
  bool connected = false;
  bool console = false;  // units 5 and 6 on standard input and output
  bool writable = true;
  bool written = false;        // written to since it was connected
  std::string name;            // as opened, trailing blanks removed
  std::filesystem::path path;  // absolute, for truncation and replacement
  std::FILE* file = nullptr;
  Access access = Access::kSequential;
  int record_length = 0;
  std::uint64_t size = 0;  // bytes in the file, as far as this unit knows

  // Sequential position.  Reading: the cursor holds it.  Idle or writing: the next line goes
  // to `offset`.
  enum class State { kIdle, kReading, kWriting } state = State::kIdle;
  ReadCursor in;
  std::uint64_t offset = 0;
  std::int64_t line = 0;  // lines passed so far
  ReadSpan span;          // of the last list-directed read
  // The line the last read took, for rewrite_last_read.
  bool has_last = false;
  std::uint64_t last_start = 0, last_end = 0;

  // The record a formatted write is making, and the bytes of the direct record a read took.
  std::string record;
  std::string direct_bytes;
};

// Ends the program: flushes every unit, writes "<program>: <message>" to standard error and
// exits with status 2.
[[noreturn]] void fatal(std::string_view message);

// For harnesses that run the program's code many times in one process (fuzzing): `hook` is
// called instead of exiting, with the exit status, and must not return (it may throw).
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);
// Disconnects every unit but the console without flushing or reporting anything.
void reset_units();

// The block size of units that begin reading from now on; 0 gives the default of 4 MiB.
// Tests use small blocks to put block edges anywhere in a short input.
void set_read_block(std::size_t bytes);

inline bool has(Branch branch, Branch which) {
  return (static_cast<unsigned>(branch) & static_cast<unsigned>(which)) != 0;
}

// The unit `unit` (a number outside 0 to 99 ends the program), and the same when it must be
// connected for `what`.
Unit& unit_at(int unit);
Unit& connected_unit(int unit, const char* what);

// "unit 11 (points.dat)", with ", line 7" or ", record 3".
std::string where(int unit, const Unit& u);
std::string where_line(int unit, const Unit& u, std::int64_t line);
std::string where_record(int unit, const Unit& u, long record);

void flush_unit(int unit, Unit& u);
void require_writable(int unit, const Unit& u);

// Puts a sequential unit into reading at its position (nothing when it reads already).
void begin_read(int unit, Unit& u);
// Writes `text` and CR LF as the last line of sequential `unit` (lines after the position go).
void write_line(int unit, Unit& u, std::string_view text);
// Writes `text` as record `record` of direct `unit`, blank-padded, with CR LF.
void write_record(int unit, Unit& u, long record, std::string_view text);

}  // namespace recio::detail

#endif  // FILE8B_RECIO_UNIT_HPP_
