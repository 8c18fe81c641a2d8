// The unit table and the transfers over it.
#include "recio/recio.hpp"

#include <cerrno>
#include <cfenv>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Tells stop() that the SSE status register can be read; the denormal flag is taken from there
// because the standard floating-point environment has no macro for it.
#define FILE8B_HAVE_MXCSR 1
#endif

#include "recio/internal.hpp"
#include "recio/number.hpp"

namespace recio {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlockSize = std::size_t{4} << 20;  // bytes read from a file at a time
// Half a block, so that a value still within the limit, once moved to the front of the buffer,
// leaves at least 2 MiB free for the next fread. The general scan in read_list therefore never
// stalls on a full buffer.
constexpr std::size_t kMaxToken = kBlockSize / 2;         // longest value a read accepts
// Stands behind the bytes read, so that a scan for digits stops at the end of the buffer
// without testing the position.
constexpr char kSentinel = '\0';
// With the buffer full, buf[kBlockSize] holds the sentinel, and the remaining bytes let an
// eight-byte load that starts near the end stay inside the allocation.
constexpr std::size_t kSlack = 16;

// One entry of the unit table. `state` decides which position counts: while reading it is
// buf_start + pos, since the stream itself has run ahead by up to a block; otherwise it is
// `offset`. Direct-access transfers leave the state at kIdle and position the file themselves for
// each record.
struct Unit {
  bool connected = false;
  bool console = false;  // units 5 and 6 on standard input and output
  bool writable = true;
  std::string name;  // as opened, trailing blanks removed
  fs::path path;     // absolute, for truncation and replacement
  std::FILE* file = nullptr;
  Access access = Access::kSequential;
  int record_length = 0;
  std::uint64_t size = 0;  // bytes in the file, as far as this unit knows

  // Sequential position.  Reading: the unread bytes are buf[pos, fill), buf[0] being at file
  // offset buf_start.  Idle or writing: the next line goes to `offset`.
  enum class State { kIdle, kReading, kWriting } state = State::kIdle;
  // Allocated by the first read and kept until the unit is closed or opened anew. It is never
  // reallocated in between, so read_list may hold a pointer to it across calls of more().
  std::unique_ptr<char[]> buf;
  std::size_t pos = 0, fill = 0;
  std::uint64_t buf_start = 0;
  bool at_eof = false;
  std::uint64_t offset = 0;
  std::int64_t line = 0;  // lines passed so far
  ReadSpan span;          // of the last list-directed read
  // The line the last read took, for rewrite_last_read.
  bool has_last = false;
  // File offsets of that line as a half-open range that includes its line end: "ab" with CR LF at
  // offset 10 gives 10 and 14.
  std::uint64_t last_start = 0, last_end = 0;
};

Unit g_units[kMaxUnit + 1];
std::string g_program = "file8b";
// Set while fatal() flushes the units. A flush that fails calls fatal() again, and the flag makes
// that inner call report at once instead of flushing without end.
bool g_failing = false;
detail::ExitHook g_exit_hook = nullptr;

// Ends the program, through the hook if one is set. The flag is cleared first, so that if the hook
// leaves by an exception, the next failure flushes the units again; if the hook returns, the exit
// still takes place.
[[noreturn]] void leave(int status) {
  if (g_exit_hook != nullptr) {
    g_failing = false;
    g_exit_hook(status);
  }
  std::exit(status);
}

// Branch values act as a bit mask, so one argument can ask for the return on errors, on end of
// file, or on both.
bool has(Branch branch, Branch which) {
  return (static_cast<unsigned>(branch) & static_cast<unsigned>(which)) != 0;
}

std::string where(int unit, const Unit& u) {
  std::string s = "unit " + std::to_string(unit);
  if (u.console) {
    s += unit == kStdin ? " (standard input)" : " (standard output)";
  } else if (u.connected) {
    s += " (" + u.name + ")";
  }
  return s;
}

std::string where_line(int unit, const Unit& u, std::int64_t line) {
  return where(unit, u) + ", line " + std::to_string(line);
}

std::string where_record(int unit, const Unit& u, long record) {
  return where(unit, u) + ", record " + std::to_string(record);
}

Unit& unit_at(int unit) {
  if (unit < 0 || unit > kMaxUnit) {
    detail::fatal("unit " + std::to_string(unit) + " is outside 0 to " + std::to_string(kMaxUnit));
  }
  return g_units[unit];
}

Unit& connected_unit(int unit, const char* what) {
  Unit& u = unit_at(unit);
  if (!u.connected) detail::fatal(where(unit, u) + ": " + what + " on a unit not connected");
  return u;
}

// Runs while g_console_ready is initialised. That object must stay below g_units and g_program in
// this file, because objects of one file are constructed in the order they are defined.
void connect_console() {
  Unit& in = g_units[kStdin];
  in.connected = in.console = true;
  in.file = stdin;
  in.writable = false;
  Unit& out = g_units[kStdout];
  out.connected = out.console = true;
  out.file = stdout;
}

// Console units exist from the start of the program.
const bool g_console_ready = (connect_console(), true);

// Pushes buffered lines out and reports a failure with the number of the last line written. Units
// that are not in the writing state have nothing pending: write_record flushes for itself.
void flush_unit(int unit, Unit& u) {
  if (!u.connected || u.file == nullptr || u.state != Unit::State::kWriting) return;
  if (std::fflush(u.file) != 0 || std::ferror(u.file)) {
    // Saved before anything else can change errno. Clearing the stream's error keeps a later flush
    // from reporting the same failure again.
    const int err = errno;
    std::clearerr(u.file);
    detail::fatal(where_line(unit, u, u.line) + ": cannot write: " + std::strerror(err));
  }
}

void flush_all() {
  for (int i = 0; i <= kMaxUnit; ++i) flush_unit(i, g_units[i]);
}

// --- Sequential reading ------------------------------------------------------------------

void begin_read(int unit, Unit& u) {
  // A read that follows another goes on in the buffer; only the change from idle or writing sets
  // the buffer up anew at `offset`.
  if (u.state == Unit::State::kReading) return;
  if (u.state == Unit::State::kWriting) flush_unit(unit, u);
  // Room behind a block for the sentinel and for reading numbers eight bytes at a time.
  if (!u.buf) u.buf = std::make_unique<char[]>(kBlockSize + kSlack);
  u.buf_start = u.offset;
  u.pos = u.fill = 0;
  // The buffer is empty here, so the sentinel stands at its very start until more() brings the
  // first bytes.
  u.buf[0] = kSentinel;
  u.at_eof = false;
  // Besides setting the position, this is the call C requires between writing and reading on a
  // stream opened for update. The console is not positioned.
  if (!u.console) std::fseek(u.file, static_cast<long>(u.offset), SEEK_SET);
  u.state = Unit::State::kReading;
}

// Reads more of the file behind buf[fill), first moving buf[keep, fill) to the front.
// Returns how far the buffer contents moved down; `got` tells whether any byte came.
std::size_t more(int unit, Unit& u, std::size_t keep, bool* got) {
  *got = false;
  // Callers hold indexes into the buffer and must subtract the returned shift from each of them.
  // With keep = 100 and fill = 130, the 30 unread bytes move to the front, buf_start grows by 100
  // and an index of 110 becomes 10.
  std::size_t shift = 0;
  if (keep > 0) {
    std::memmove(u.buf.get(), u.buf.get() + keep, u.fill - keep);
    u.fill -= keep;
    u.buf_start += keep;
    shift = keep;
    u.buf[u.fill] = kSentinel;
  }
  // A full buffer also returns with `got` false, without being at the end of the file. A caller
  // that keeps a whole block must test for that before it takes the result as the end, as
  // next_line does.
  if (u.at_eof || u.fill == kBlockSize) return shift;
  std::size_t n = 0;
  if (u.console) {
    // The console is read a line at a time so that a prompt is answered line by line.
    int c;
    while (u.fill + n < kBlockSize && (c = std::getc(u.file)) != EOF) {
      u.buf[u.fill + n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  } else {
    n = std::fread(u.buf.get() + u.fill, 1, kBlockSize - u.fill, u.file);
  }
  if (n == 0) {
    if (std::ferror(u.file)) {
      detail::fatal(where_line(unit, u, u.line + 1) + ": cannot read: " + std::strerror(errno));
    }
    // Remembered, so that the stream is not asked again, which on a console would wait for more
    // typing. A rewind, a seek or a fresh begin_read clears it.
    u.at_eof = true;
    return shift;
  }
  u.fill += n;
  u.buf[u.fill] = kSentinel;
  *got = true;
  return shift;
}

// Whether [b, e) holds anything but blanks, tabs, commas and CRs.
bool holds_text(const char* b, const char* e) {
  for (; b < e; ++b) {
    if (*b != ' ' && *b != '\t' && *b != ',' && *b != '\r') return true;
  }
  return false;
}

// Moves the read position behind the next line end (or to the end of the file).  A last line
// without a line end counts as a line when the caller has `begun` it or any of it is passed.
// With `text`, sets it when the bytes passed over hold anything but separators.
void skip_line(int unit, Unit& u, bool begun = true, bool* text = nullptr) {
  // Each round passes over what is buffered and lets more() discard it, so a line of any length
  // needs no more than one block.
  for (;;) {
    const char* from = u.buf.get() + u.pos;
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', u.fill - u.pos));
    if (text != nullptr && !*text)
      *text = holds_text(from, nl != nullptr ? nl : u.buf.get() + u.fill);
    if (nl != nullptr) {
      u.pos = static_cast<std::size_t>(nl - u.buf.get()) + 1;
      ++u.line;
      return;
    }
    begun |= u.pos < u.fill;
    u.pos = u.fill;
    bool got;
    more(unit, u, u.pos, &got);
    u.pos = 0;
    if (!got) {
      // The file ended without a line end. Counting depends on `begun`: if the last value of a
      // read stopped exactly at the end of the file, no bytes are left to pass here, yet its line
      // has to count.
      if (begun) ++u.line;
      return;
    }
  }
}

// Hands out the next line as [*begin, *end), without its line end; false at the end of file.
// A line longer than a block is cut at half a block, and the rest of it is passed over.
bool next_line(int unit, Unit& u, const char** begin, const char** end) {
  begin_read(unit, u);
  // Bytes before this index are known to hold no line end, so a line that takes several reads, as
  // on a console, is not searched again from its start.
  std::size_t scanned = u.pos;
  for (;;) {
    const char* nl =
        static_cast<const char*>(std::memchr(u.buf.get() + scanned, '\n', u.fill - scanned));
    if (nl != nullptr) {
      const std::size_t stop = static_cast<std::size_t>(nl - u.buf.get());
      *begin = u.buf.get() + u.pos;
      *end = nl;
      if (*end > *begin && (*end)[-1] == '\r') --*end;
      u.has_last = true;
      u.last_start = u.buf_start + u.pos;
      u.last_end = u.buf_start + stop + 1;
      u.pos = stop + 1;
      ++u.line;
      return true;
    }
    // Tested before more(), which could not add anything to a full block and would make this look
    // like the end of the file.
    if (u.fill - u.pos == kBlockSize) break;  // a line longer than a block
    scanned = u.fill;
    bool got;
    const std::size_t shift = more(unit, u, u.pos, &got);
    u.pos -= shift;
    scanned -= shift;
    if (got) continue;
    if (u.fill == u.pos) return false;
    // The last line, without a line end.
    *begin = u.buf.get() + u.pos;
    *end = u.buf.get() + u.fill;
    // The line has at least one byte here, because an empty rest returned just above, so looking
    // one byte back stays inside it.
    if ((*end)[-1] == '\r') --*end;
    u.has_last = true;
    u.last_start = u.buf_start + u.pos;
    u.last_end = u.buf_start + u.fill;
    u.pos = u.fill;
    ++u.line;
    return true;
  }
  // Shared by all units and overwritten by the next overlong line. The copy is needed because
  // skip_line refills the buffer the line starts in.
  static std::string long_line;
  long_line.assign(u.buf.get() + u.pos, kMaxToken);
  u.has_last = true;
  u.last_start = u.buf_start + u.pos;
  skip_line(unit, u);
  // Taken after the skip, so the recorded range covers the whole line in the file, although the
  // caller gets only its first 2 MiB.
  u.last_end = u.buf_start + u.pos;
  *begin = long_line.data();
  *end = long_line.data() + long_line.size();
  return true;
}

// --- Sequential writing ------------------------------------------------------------------

void require_writable(int unit, const Unit& u) {
  if (!u.writable) detail::fatal(where(unit, u) + ": cannot write: the file is read-only");
}

// Turns the unit to writing at its current position. Further calls return at once until a read,
// rewind or seek changes the state, so the truncation and the check of the last byte are done once
// per run of lines.
void begin_write(int unit, Unit& u) {
  if (u.state == Unit::State::kWriting) return;
  require_writable(unit, u);
  // Writing goes on behind the last byte handed out, not where the stream stands. With buf_start
  // 0, pos 120 and a whole block read, the next line goes to offset 120.
  if (u.state == Unit::State::kReading) u.offset = u.buf_start + u.pos;
  u.state = Unit::State::kWriting;
  u.has_last = false;
  if (u.console) return;
  // The line written becomes the last of the file: whatever follows the position goes.
  if (u.offset < u.size) {
    std::error_code ec;
    fs::resize_file(u.path, u.offset, ec);
    if (ec) detail::fatal(where(unit, u) + ": cannot write: " + ec.message());
    u.size = u.offset;
  }
  // A last line without a line end gets one first, so that the new line does not run on
  // from it.
  if (u.offset > 0 && u.offset == u.size) {
    std::fseek(u.file, static_cast<long>(u.offset - 1), SEEK_SET);
    const int last = std::fgetc(u.file);
    // C demands a positioning call between reading and writing on the same stream, so this is
    // needed even though the fgetc has left the stream at this offset.
    std::fseek(u.file, static_cast<long>(u.offset), SEEK_SET);
    if (last != '\n' && last != EOF) {
      // A CR already there only lacks its LF.
      const std::string_view end = last == '\r' ? "\n" : "\r\n";
      if (std::fwrite(end.data(), 1, end.size(), u.file) != end.size()) {
        detail::fatal(where(unit, u) + ": cannot write: " + std::strerror(errno));
      }
      u.offset += end.size();
      u.size = u.offset;
    }
    return;
  }
  // Reached for a write at the start of the file, where there is no byte before the position to
  // look at.
  std::fseek(u.file, static_cast<long>(u.offset), SEEK_SET);
}

void write_line(int unit, Unit& u, std::string_view text) {
  begin_write(unit, u);
  // Counted before the write, so that a failure message names the line being written and not the
  // one before it.
  ++u.line;
  // An empty line writes only its line end (fwrite takes no null pointer, even for 0 bytes).
  if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), u.file) != text.size()) ||
      std::fwrite("\r\n", 1, 2, u.file) != 2) {
    detail::fatal(where_line(unit, u, u.line) + ": cannot write: " + std::strerror(errno));
  }
  // The two extra bytes are the CR and LF. Both offset and size must follow each line, since tell,
  // a later read and the next begin_write rely on them.
  u.offset += text.size() + 2;
  u.size = u.offset;
  // Console lines go out one by one, so a prompt is visible before the program waits for its
  // answer.
  if (u.console) flush_unit(unit, u);
}

// --- Direct access -----------------------------------------------------------------------

void write_record(int unit, Unit& u, long record, std::string_view text) {
  if (u.access != Access::kDirect) {
    detail::fatal(where(unit, u) + ": direct write on a sequential unit");
  }
  require_writable(unit, u);
  if (record < 1) {
    detail::fatal(where_record(unit, u, record) + ": cannot write: record numbers start at 1");
  }
  const std::size_t length = static_cast<std::size_t>(u.record_length);
  // The last two columns of a record hold CR and LF, so a length of 80 takes 78 characters. A
  // length of 1 has no room for them and is all text.
  const std::size_t text_columns = length >= 2 ? length - 2 : length;
  if (text.size() > text_columns) {
    detail::fatal(where_record(unit, u, record) + ": cannot write: " + std::to_string(text.size()) +
                  " characters do not fit a record of " + std::to_string(length));
  }
  const std::uint64_t at = static_cast<std::uint64_t>(record - 1) * length;
  std::string bytes;
  // Records between the old end of the file and this one are filled with blank lines.
  const std::uint64_t from = std::min(u.size, at);
  // Walks file offsets and derives the column from each. With length 10, size 20 and record 4,
  // `at` is 30 and `from` is 20: bytes 20 to 29 become a blank record 3 and 30 to 39 the text. For
  // a record within the file, `from` equals `at` and only that record is written.
  for (std::uint64_t o = from; o < at + length; ++o) {
    const std::uint64_t column = o % length;
    if (o >= at && column < text.size()) {
      bytes += text[column];
    } else if (length >= 2 && column == length - 2) {
      bytes += '\r';
    } else if (length >= 2 && column == length - 1) {
      bytes += '\n';
    } else {
      bytes += ' ';
    }
  }
  std::fseek(u.file, static_cast<long>(from), SEEK_SET);
  if (std::fwrite(bytes.data(), 1, bytes.size(), u.file) != bytes.size() ||
      std::fflush(u.file) != 0) {
    detail::fatal(where_record(unit, u, record) + ": cannot write: " + std::strerror(errno));
  }
  // Rewriting an earlier record must not lower the size, which read_formatted uses to decide
  // whether a record exists.
  u.size = std::max(u.size, at + length);
}

}  // namespace

// --- Diagnostics -------------------------------------------------------------------------

namespace detail {

// Every fatal path ends here: pending output is flushed, one line goes to standard error, and the
// program leaves with status 2. Standard output is flushed before the message, so the two appear
// in order on a shared terminal.
[[noreturn]] void fatal(std::string_view message) {
  if (!g_failing) {
    g_failing = true;
    flush_all();  // a failure here reports itself instead, once
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %.*s\n", g_program.c_str(), static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  leave(2);
}

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

// Returns file units to the unconnected state and leaves the console units as they are. A write
// that fails in fclose is not reported here, unlike in close().
void reset_units() {
  for (int i = 0; i <= kMaxUnit; ++i) {
    Unit& u = g_units[i];
    if (u.connected && !u.console) {
      std::fclose(u.file);
      u = Unit{};
    }
  }
}

// Makes any bytes fit for a one-line message: a tab between a and b shows as a\x09b. The limit of
// 40 counts bytes of the input, so the quoted form can be longer.
std::string quote(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string s = "\"";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    }
  }
  if (text.size() > kShown) s += "...";
  return s + "\"";
}

}  // namespace detail

// --- Connections -------------------------------------------------------------------------

void start(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) {
    const std::string_view arg0 = argv[0];
    const std::size_t slash = arg0.find_last_of('/');
    g_program = std::string(slash == std::string_view::npos ? arg0 : arg0.substr(slash + 1));
  }
}

int open(int unit, std::string_view name, Status status, Access access, int record_length,
         Branch branch, std::string* message) {
  Unit& u = unit_at(unit);
  // Done before anything is checked, so a refused open leaves a file unit unconnected. It also
  // flushes pending lines, which matters if the same file is opened again. On a console unit this
  // only flushes; a successful open then makes it an ordinary file unit.
  close(unit);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::string file(name);
  // Reports a cause that the caller may handle: with Branch::kError it returns kError and the
  // message, otherwise it is fatal. A missing record length is a mistake in the call and is fatal
  // either way.
  auto refuse = [&](const std::string& cause) {
    const std::string text = "unit " + std::to_string(unit) +
                             (file.empty() ? "" : " (" + file + ")") + ": cannot open: " + cause;
    if (!has(branch, Branch::kError)) detail::fatal(text);
    if (message != nullptr) *message = text;
    return kError;
  };
  if (file.empty()) return refuse("no file name");
  if (access == Access::kDirect && record_length < 1) {
    detail::fatal("unit " + std::to_string(unit) + " (" + file +
                  "): direct access needs a record length");
  }
  std::error_code ec;
  const fs::path path = fs::absolute(fs::path(file), ec);
  const fs::file_status st = fs::status(path, ec);
  const bool exists = fs::exists(st);
  if (exists && fs::is_directory(st)) return refuse("it is a folder");
  if (status == Status::kOld && !exists) return refuse("no such file");
  bool writable = true;
  std::FILE* f = std::fopen(file.c_str(), "r+b");
  // The mode w+b empties an existing file, so it is used only when the status query and the failed
  // fopen agree that there is none.
  if (f == nullptr && !exists && errno == ENOENT) f = std::fopen(file.c_str(), "w+b");
  if (f == nullptr && exists) {
    // A file that exists but cannot be opened for update is still usable for reading. The cleared
    // flag makes a later write stop in require_writable.
    f = std::fopen(file.c_str(), "rb");
    writable = false;
  }
  if (f == nullptr) return refuse(std::strerror(errno));

  u = Unit{};
  u.connected = true;
  u.name = file;
  u.path = path;
  u.file = f;
  u.writable = writable;
  u.access = access;
  u.record_length = record_length;
  u.size = static_cast<std::uint64_t>(fs::file_size(path, ec));
  // On failure file_size returns the largest value of its type, which would otherwise pass for a
  // huge file.
  if (ec) u.size = 0;
  return kDone;
}

void close(int unit) {
  Unit& u = unit_at(unit);
  if (!u.connected) return;
  if (u.console) {
    flush_unit(unit, u);
    return;
  }
  flush_unit(unit, u);
  std::fclose(u.file);
  u = Unit{};
}

// Goes back to the first line; on a unit not connected or on the console it does nothing. A write
// straight after it starts at offset 0, so begin_write removes all the old content.
void rewind(int unit) {
  Unit& u = unit_at(unit);
  if (!u.connected || u.console) return;
  if (u.access == Access::kDirect) {
    detail::fatal(where(unit, u) + ": cannot rewind a direct-access unit");
  }
  flush_unit(unit, u);
  u.state = Unit::State::kIdle;
  u.offset = 0;
  u.line = 0;
  u.pos = u.fill = 0;
  u.buf_start = 0;
  u.at_eof = false;
  u.has_last = false;
  u.span = ReadSpan{};
  std::fseek(u.file, 0, SEEK_SET);
}

Position tell(int unit) {
  Unit& u = connected_unit(unit, "tell");
  if (u.console || u.access != Access::kSequential) {
    detail::fatal(where(unit, u) + ": tell on a unit that is not a sequential file");
  }
  const std::uint64_t offset = u.state == Unit::State::kReading ? u.buf_start + u.pos : u.offset;
  return {offset, u.line};
}

// Sets the fields alone; the stream is positioned later by begin_read or begin_write. Offset and
// line number must belong together, as tell() returns them, or diagnostics name wrong lines.
// Writing after a seek cuts the file off at that place.
void seek(int unit, Position at) {
  Unit& u = connected_unit(unit, "seek");
  if (u.console || u.access != Access::kSequential) {
    detail::fatal(where(unit, u) + ": seek on a unit that is not a sequential file");
  }
  flush_unit(unit, u);
  u.state = Unit::State::kIdle;
  u.offset = at.offset;
  u.line = at.line;
  u.pos = u.fill = 0;
  u.buf_start = at.offset;
  u.at_eof = false;
  u.has_last = false;
  u.span = ReadSpan{};
}

[[noreturn]] void stop() {
  // The units are closed first, so that output which cannot be written ends the run through
  // fatal() with status 2 instead of the 0 below.
  for (int i = 0; i <= kMaxUnit; ++i) close(i);
  std::fflush(stdout);
  struct Flag {
    bool raised;
    const char* name;
  };
  bool denormal = false;
#ifdef FILE8B_HAVE_MXCSR
  denormal = (_mm_getcsr() & 0x0002) != 0;
#endif
  const Flag flags[] = {{std::fetestexcept(FE_INVALID) != 0, "invalid"},
                        {denormal, "denormal"},
                        {std::fetestexcept(FE_DIVBYZERO) != 0, "divide-by-zero"},
                        {std::fetestexcept(FE_OVERFLOW) != 0, "overflow"},
                        {std::fetestexcept(FE_UNDERFLOW) != 0, "underflow"}};
  std::string raised;
  for (const Flag& f : flags) {
    if (!f.raised) continue;
    if (!raised.empty()) raised += ", ";
    raised += f.name;
  }
  if (!raised.empty()) {
    std::fprintf(stderr, "%s: note: floating-point exceptions raised during the run: %s\n",
                 g_program.c_str(), raised.c_str());
  }
  std::fflush(stderr);
  leave(0);
}

[[noreturn]] void fail(std::string_view message) { detail::fatal(message); }

std::string quote(std::string_view text) { return detail::quote(text); }

// Without a format or precision, to_chars gives the fewest digits that read back as the same
// double, so 0.1 gives "0.1". The longest such text has 24 characters and fits the buffer.
std::string shortest(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Compares as blank-padded texts of the given lengths: "AB" of length 2 equals "AB" of length 4.
// Bytes past a length are ignored and missing ones count as blanks. A tab sorts below a blank, so
// "A" is greater than "A" followed by a tab.
int compare(std::string_view a, int a_length, std::string_view b, int b_length) {
  const int n = std::max(a_length, b_length);
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const unsigned char ca = i < a_length && k < a.size() ? a[k] : ' ';
    const unsigned char cb = i < b_length && k < b.size() ? b[k] : ' ';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// --- List-directed transfers -------------------------------------------------------------

namespace {

// Characters that end an unquoted value; a text also ends at a slash.
struct Delimiters {
  bool number[256] = {};
  bool text[256] = {};
  constexpr Delimiters() {
    for (unsigned char c : {' ', '\t', ',', '\r', '\n'}) number[c] = text[c] = true;
    // Thus "a/b" read as a text gives "a", while "1/2" read as a number stays one token and fails
    // to convert.
    text[static_cast<unsigned char>('/')] = true;
  }
};
constexpr Delimiters kDelimiters;

const char* expected(Item::Kind kind) {
  switch (kind) {
    case Item::Kind::kInt:
      return "an integer";
    case Item::Kind::kReal8:
    case Item::Kind::kReal4:
      return "a real";
    case Item::Kind::kText:
      return "a text";
  }
  return "a value";
}

// Texts have exactly kTextWidth characters after a read, cut or filled with blanks.
void set_text(std::string& out, std::string_view text) {
  out.assign(text.substr(0, kTextWidth));
  out.resize(kTextWidth, ' ');
}

}  // namespace

int read_list(int unit, std::initializer_list<Item> items, Branch branch, std::string* message) {
  Unit& u = connected_unit(unit, "read");
  if (u.access == Access::kDirect) {
    detail::fatal(where(unit, u) + ": list-directed read on a direct-access unit");
  }
  begin_read(unit, u);
  // This read does not record the range of its line, so a rewrite_last_read after it must be
  // refused and not hit an older line.
  u.has_last = false;
  char* const buf = u.buf.get();
  // The position and line are worked on in local copies; each way out must store them back in the
  // unit before skip_line or the return.
  std::size_t p = u.pos;
  std::int64_t line = u.line;
  ReadSpan& span = u.span;
  span = ReadSpan{};
  span.first_line = span.last_line = line + 1;

  // Stops the read at a value that does not convert: the rest of its line is dropped.
  auto bad = [&](Item::Kind kind, std::size_t begin, std::size_t end, const char* cause) {
    const std::string text = where_line(unit, u, line + 1) + ": cannot read " + expected(kind) +
                             " from " + detail::quote(std::string_view(buf + begin, end - begin)) +
                             cause;
    span.last_line = line + 1;
    u.pos = end;
    u.line = line;
    skip_line(unit, u);
    if (!has(branch, Branch::kError)) detail::fatal(text);
    if (message != nullptr) *message = text;
    return kError;
  };

  int index = -1;
  for (const Item& item : items) {
    // Stays at the item that failed when the read returns early, and is set to -1 when all items
    // are done. Items before it keep the values already stored.
    span.failed_item = ++index;
    // Pass over separators and line ends to the start of the value.
    for (;;) {
      if (p == u.fill) {
        bool got;
        // All buffered bytes are used up, so nothing is kept and p becomes 0.
        p -= more(unit, u, p, &got);
        if (!got) {
          u.pos = p;
          u.line = line;
          span.last_line = line + 1;
          const std::string text = where_line(unit, u, line + 1) + ": end of file where " +
                                   expected(item.kind()) + " was expected";
          if (!has(branch, Branch::kEnd)) detail::fatal(text);
          if (message != nullptr) *message = text;
          return kEnd;
        }
      }
      const char c = buf[p];
      if (c == '\n') {
        ++line;
      } else if (!kDelimiters.number[static_cast<unsigned char>(c)]) {
        break;
      }
      ++p;
    }
    // Set at the first value, so blank lines passed on the way to it are not part of the span.
    if (index == 0) span.first_line = line + 1;

    // Plain numbers, the bulk of every point data file, convert in the same pass that finds
    // their end; every other form takes the general path below.
    if (item.kind() == Item::Kind::kReal8 || item.kind() == Item::Kind::kInt) {
      const char* end = item.kind() == Item::Kind::kReal8
                            ? detail::plain_double(buf + p, &item.as<double>())
                            : detail::plain_int32(buf + p, &item.as<std::int32_t>());
      if (end != nullptr) {
        p = static_cast<std::size_t>(end - buf);
        continue;
      }
    }

    std::size_t begin = p;
    const bool quoted = item.kind() == Item::Kind::kText && (buf[p] == '\'' || buf[p] == '"');
    const bool* delimiter =
        item.kind() == Item::Kind::kText ? kDelimiters.text : kDelimiters.number;
    // Scan to the end of the value, keeping it whole in the buffer.
    if (quoted) {
      span.quoted_text = true;
      // Copies the text as it scans, so nothing already passed has to stay in the buffer and the
      // length limit does not apply. A doubled quote stands for one: 'it''s' gives it's. A text
      // that is never closed ends with its line or the file.
      const char quote = buf[p++];
      std::string& out = item.as<std::string>();
      out.clear();
      for (;;) {
        if (p == u.fill) {
          bool got;
          const std::size_t shift = more(unit, u, p, &got);
          p -= shift;
          if (!got) break;
        }
        const char c = buf[p];
        if (c == '\n') break;
        if (c == '\r') {
          // A CR ends the text only as part of the line end: look at what follows it.
          if (p + 1 == u.fill) {
            bool got;
            // Keeps the CR itself, which moves to the front of the buffer with its successor
            // behind it. If nothing follows, the CR counts as the line end.
            p -= more(unit, u, p, &got);
          }
          if (p + 1 == u.fill || buf[p + 1] == '\n') break;
        }
        ++p;
        if (c == quote) {
          if (p == u.fill) {
            bool got;
            p -= more(unit, u, p, &got);
          }
          // The second quote of a pair is passed over and the first is stored below; a quote
          // followed by anything else closes the text.
          if (p < u.fill && buf[p] == quote) {
            ++p;
          } else {
            break;
          }
        }
        if (out.size() < static_cast<std::size_t>(kTextWidth)) {
          out += c;
        } else {
          span.cut_text = true;
        }
      }
      out.resize(kTextWidth, ' ');
      continue;
    }
    for (;;) {
      while (p < u.fill && !delimiter[static_cast<unsigned char>(buf[p])]) ++p;
      if (p < u.fill || p - begin > kMaxToken) break;
      bool got;
      // Keeps everything from the start of the value. With begin at 4194300 and p at the end of a
      // full block, the shift is 4194300, begin becomes 0 and p becomes 4.
      const std::size_t shift = more(unit, u, begin, &got);
      begin -= shift;
      p -= shift;
      if (!got) break;
    }
    // The limit holds wherever the value lies in the block, not only when it fills it.
    // Its first 40 characters and "..." are shown.
    if (p - begin > kMaxToken) return bad(item.kind(), begin, begin + 41, ": value too long");
    const char* b = buf + begin;
    const char* e = buf + p;
    detail::Conv conv = detail::Conv::kOk;
    switch (item.kind()) {
      case Item::Kind::kInt:
        conv = detail::to_int32(b, e, &item.as<std::int32_t>());
        break;
      case Item::Kind::kReal8:
        conv = detail::to_double(b, e, &item.as<double>());
        break;
      case Item::Kind::kReal4:
        conv = detail::to_float(b, e, &item.as<float>());
        break;
      case Item::Kind::kText:
        set_text(item.as<std::string>(), std::string_view(b, static_cast<std::size_t>(e - b)));
        span.cut_text |= e - b > kTextWidth;
        break;
    }
    if (conv != detail::Conv::kOk) {
      return bad(item.kind(), begin, p, conv == detail::Conv::kRange ? ": out of range" : "");
    }
  }
  // The read ends with its line: the rest of it is dropped.
  span.last_line = line + 1;
  span.failed_item = -1;
  u.pos = p;
  u.line = line;
  // Further values on the line are lost by design, but reported: reading two numbers from "1 2 3"
  // sets dropped_text, while trailing blanks or commas do not. Without items nothing has begun, so
  // such a read at the end of the file counts no line.
  skip_line(unit, u, items.size() > 0, &span.dropped_text);
  return kDone;
}

ReadSpan last_read(int unit) { return connected_unit(unit, "last_read").span; }

void write_list(int unit, std::string_view text) {
  Unit& u = connected_unit(unit, "write");
  std::string line;
  line.reserve(text.size() + 1);
  // List-directed output starts each line with a blank, as in Fortran. The overload without text
  // writes a truly empty line.
  line += ' ';
  line += text;
  write_line(unit, u, line);
}

void write_list(int unit) { write_line(unit, connected_unit(unit, "write"), {}); }

void note(std::string_view text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: note: %.*s\n", g_program.c_str(), static_cast<int>(text.size()),
               text.data());
  std::fflush(stderr);
}

// --- Formatted transfers -----------------------------------------------------------------

void write_formatted(int unit, const Format& format, std::initializer_list<Value> values,
                     std::optional<int> record) {
  write_formatted(unit, format, values.begin(), static_cast<int>(values.size()), record);
}

void write_formatted(int unit, const Format& format, const Value* values, int count,
                     std::optional<int> record) {
  Unit& u = connected_unit(unit, "write");
  static std::string text;
  if (record || u.access == Access::kDirect) {
    if (!record) detail::fatal(where(unit, u) + ": a direct-access write needs a record number");
    // A format that yields several records fills consecutive ones, starting at the number given.
    long next = *record;
    FormatEngine::write(format, values, count, text,
                        [&](const std::string& r) { write_record(unit, u, next++, r); });
    return;
  }
  FormatEngine::write(format, values, count, text,
                      [&](const std::string& r) { write_line(unit, u, r); });
}

std::vector<std::string> edit(const Format& format, const Value* values, int count) {
  std::vector<std::string> records;
  std::string text;
  FormatEngine::write(format, values, count, text,
                      [&](const std::string& r) { records.push_back(r); });
  return records;
}

// Replaces the line that the last formatted read took, by writing a full copy of the file with the
// new line in place and renaming it over the old one. Reading can then go on with the line after
// it.
void rewrite_last_read(int unit, const Format& format, std::initializer_list<Value> values) {
  Unit& u = connected_unit(unit, "rewrite");
  if (u.console || u.access != Access::kSequential || u.state != Unit::State::kReading ||
      !u.has_last) {
    detail::fatal(where(unit, u) + ": no line read to replace");
  }
  require_writable(unit, u);
  std::string text;
  int records = 0;
  FormatEngine::write(format, values.begin(), static_cast<int>(values.size()), text,
                      [&](const std::string&) { ++records; });
  if (records != 1) detail::fatal(where(unit, u) + ": a replacement must be a single line");
  // The new line ends in CR LF whatever the old one ended in, even if it was the last line and had
  // no line end.
  text += "\r\n";

  const long line = u.line;
  const std::string message = where_line(unit, u, line) + ": cannot replace the line: ";
  fs::path temp;
  // Looks for a name not in use next to the file itself, because a rename can replace a file only
  // within one file system.
  for (int i = 0;; ++i) {
    temp = u.path;
    temp += ".tmp" + std::to_string(i);
    std::error_code ec;
    if (!fs::exists(temp, ec)) break;
  }
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) detail::fatal(message + std::strerror(errno));
  bool ok = true;
  auto copy = [&](std::uint64_t from, std::uint64_t to) {
    std::fseek(u.file, static_cast<long>(from), SEEK_SET);
    char chunk[1 << 16];
    while (ok && from < to) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(to - from, sizeof chunk));
      const std::size_t got = std::fread(chunk, 1, want, u.file);
      // Reading nothing before `to` is reached counts as a failure, so a file that has become
      // shorter is not replaced by an incomplete copy.
      if (got == 0 || std::fwrite(chunk, 1, got, out) != got) ok = false;
      from += got;
    }
  };
  const std::uint64_t start = u.last_start, end = u.last_end;
  copy(0, start);
  ok = ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  copy(end, u.size);
  // Kept for the message, since the calls that close and remove the copy may change errno.
  const int err = errno;
  // fclose stands first so that it runs even after a failure. Its own result counts too, because
  // the last buffered bytes are written there.
  ok = (std::fclose(out) == 0) && ok;
  std::error_code ec;
  // The copy was created with default permissions and takes over those of the original. If that
  // fails the replacement still goes ahead, as the rename sets `ec` anew.
  if (ok) fs::permissions(temp, fs::status(u.path, ec).permissions(), ec);
  if (ok) fs::rename(temp, u.path, ec);
  if (!ok || ec) {
    fs::remove(temp, ec);
    detail::fatal(message + (ok ? ec.message() : std::string(std::strerror(err))));
  }
  // The open stream still refers to the old file, which no longer has the name, so the path is
  // opened again.
  std::fclose(u.file);
  u.file = std::fopen(u.path.c_str(), "r+b");
  if (u.file == nullptr) detail::fatal(message + std::strerror(errno));
  // For a file of 100 bytes, a line from 20 to 30 and 14 new bytes, the size becomes 104 and the
  // next position 34. The idle state makes the next read refill the buffer, whose offsets no
  // longer match the file.
  u.size = u.size - (end - start) + text.size();
  u.state = Unit::State::kIdle;
  u.offset = start + text.size();
  u.has_last = false;
  u.line = line;
}

int read_formatted(int unit, const Format& format, std::initializer_list<Item> items, Branch branch,
                   std::optional<int> record, std::string* message) {
  Unit& u = connected_unit(unit, "read");
  // The record or line the transfer stands at; named in a diagnostic only.
  const bool direct = record || u.access == Access::kDirect;
  std::int64_t place = 0;
  // Turns the engine's outcome into a return code or a fatal message. End of file and errors are
  // matched with their own branch, so asking for one does not catch the other.
  auto result = [&](const FormatEngine::ReadFailure& f) {
    if (f.code == kDone) return kDone;
    const std::string text =
        (direct ? where_record(unit, u, place) : where_line(unit, u, place)) + ": " + f.message;
    if ((f.code == kEnd && has(branch, Branch::kEnd)) ||
        (f.code == kError && has(branch, Branch::kError))) {
      if (message != nullptr) *message = text;
      return f.code;
    }
    detail::fatal(text);
  };

  if (direct) {
    if (!record) detail::fatal(where(unit, u) + ": a direct-access read needs a record number");
    static std::string bytes;
    std::string refusal;
    long next = *record;
    FormatEngine::ReadFailure f =
        FormatEngine::read(format, items, [&](const char** begin, const char** end) {
          place = next;
          const std::size_t length = static_cast<std::size_t>(u.record_length);
          // Wraps round for record 0 or less, which does no harm because the test on `next` comes
          // before the one that uses it.
          const std::uint64_t at = static_cast<std::uint64_t>(next - 1) * length;
          if (u.access != Access::kDirect) {
            refusal = "direct read on a sequential unit";
          } else if (next < 1 || at >= u.size) {
            // Rounds up, so a short last record counts: 25 bytes in records of 10 make 3. A
            // missing record is an error and not an end of file, so Branch::kEnd does not catch
            // it.
            refusal = "no such record (the file has " +
                      std::to_string((u.size + length - 1) / length) + " records)";
          } else {
            bytes.resize(length);
            std::fseek(u.file, static_cast<long>(at), SEEK_SET);
            // A short last record is handed over with the bytes it has. The buffer is reused for
            // the next record, so the pointers hold until then.
            bytes.resize(std::fread(bytes.data(), 1, length, u.file));
            ++next;
            *begin = bytes.data();
            *end = bytes.data() + bytes.size();
            return kDone;
          }
          return kError;
        });
    if (!refusal.empty()) f.message = refusal;
    return result(f);
  }

  const FormatEngine::ReadFailure f =
      FormatEngine::read(format, items, [&](const char** begin, const char** end) {
        if (!next_line(unit, u, begin, end)) {
          // No line was taken, so the message names the one that would have come next; after a
          // successful read u.line already counts the line handed out.
          place = u.line + 1;
          return kEnd;
        }
        place = u.line;
        return kDone;
      });
  if (f.code == kEnd) {
    FormatEngine::ReadFailure g = f;
    g.message = "end of file";
    return result(g);
  }
  return result(f);
}

}  // namespace recio
