// The unit table: connections, the writes of a connection, flushing and diagnostics.
#include "recio/unit.hpp"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace recio {
namespace detail {
namespace {

namespace fs = std::filesystem;

// Keeps a fixed table of numbered units, each tying a number to a stdio stream, and does all the
// opening, writing, positioning and error reporting on it. A connection moves between idle,
// reading and writing: begin_read and begin_write make the switch, and flush_unit acts only on a
// unit that is writing. A unit has to be opened before it is used, while the two console units are
// connected before main starts. Failures end in fatal, which flushes the whole table, prints one
// line and leaves with status 2; stop is the normal end, with status 0. The table, the program
// name and the exit hook are plain globals without locking.
Unit g_units[kMaxUnit + 1];
std::string g_program = "file8b";
// True while fatal is flushing the table, so that a flush failing inside it does not start the
// flush again.
bool g_failing = false;
ExitHook g_exit_hook = nullptr;
// The block size handed to a reader by begin_read and reserve_read. A change does not reach a unit
// that is already reading.
std::size_t g_block = kDefaultBlock;

[[noreturn]] void leave(int status) {
  // The hook may leave by an exception instead of returning, so the failing mark is cleared before
  // the call; otherwise the next fatal would skip its flush. A hook that returns falls through to
  // the exit.
  if (g_exit_hook != nullptr) {
    g_failing = false;
    g_exit_hook(status);
  }
  std::exit(status);
}

// Has to run after g_units is constructed. The constant that calls it is defined later in the same
// source file, and that gives the order.
void connect_console() {
  Unit& in = g_units[kStdin];
  in.connected = in.console = true;
  in.file = stdin;
  // Makes a write to standard input end in require_writable's message instead of a failed fwrite.
  in.writable = false;
  Unit& out = g_units[kStdout];
  out.connected = out.console = true;
  out.file = stdout;
}

// Console units exist from the start of the program.
const bool g_console_ready = (connect_console(), true);

void flush_all() {
  for (int i = 0; i <= kMaxUnit; ++i) flush_unit(i, g_units[i]);
}

[[noreturn]] void read_failed(int unit, int error) {
  const Unit& u = g_units[unit];
  fatal(where_line(unit, u, u.line + 1) + ": cannot read: " + std::strerror(error));
}

// Turns a unit to writing at its current position, once per run of writes; later calls return at
// the first test. On a file it leaves the stream placed at the end of the data, with the previous
// line closed.
void begin_write(int unit, Unit& u) {
  if (u.state == Unit::State::kWriting) return;
  require_writable(unit, u);
  // The position while reading belongs to the reader, so it is taken over before the state
  // changes.
  if (u.state == Unit::State::kReading) u.offset = u.in.offset();
  u.state = Unit::State::kWriting;
  u.has_last = false;
  u.written = true;
  // A console has no size to cut and no position to seek to.
  if (u.console) return;
  // The line written becomes the last of the file: whatever follows the position goes.
  if (u.offset < u.size) {
    // With 100 bytes in the file and the position at 40, the file is cut to 40 bytes, and the size
    // follows so that the test below sees the position at the end.
    std::error_code ec;
    fs::resize_file(u.path, u.offset, ec);
    if (ec) fatal(where(unit, u) + ": cannot write: " + ec.message());
    u.size = u.offset;
  }
  // A last line without a line end gets one first, so that the new line does not run on
  // from it.
  if (u.offset > 0 && u.offset == u.size) {
    std::fseek(u.file, static_cast<long>(u.offset - 1), SEEK_SET);
    const int last = std::fgetc(u.file);
    // A stream open for update needs a positioning call between a read and a write, and the fgetc
    // above has also moved the position.
    std::fseek(u.file, static_cast<long>(u.offset), SEEK_SET);
    if (last != '\n' && last != EOF) {
      // A CR already there only lacks its LF.
      const std::string_view end = last == '\r' ? "\n" : "\r\n";
      if (std::fwrite(end.data(), 1, end.size(), u.file) != end.size()) {
        fatal(where(unit, u) + ": cannot write: " + std::strerror(errno));
      }
      // A file holding only "abc" goes from offset 3 to 5 here; one ending in CR gains a single
      // byte.
      u.offset += end.size();
      u.size = u.offset;
    }
    return;
  }
  std::fseek(u.file, static_cast<long>(u.offset), SEEK_SET);
}

}  // namespace

// --- The table --------------------------------------------------------------------------

std::string where(int unit, const Unit& u) {
  std::string s = "unit " + std::to_string(unit);
  if (u.console) {
    s += unit == kStdin ? " (standard input)" : " (standard output)";
  } else if (u.connected) {
    s += " (" + shown_name(u.name) + ")";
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
    fatal("unit " + std::to_string(unit) + " is outside 0 to " + std::to_string(kMaxUnit));
  }
  return g_units[unit];
}

Unit& connected_unit(int unit, const char* what) {
  Unit& u = unit_at(unit);
  if (!u.connected) fatal(where(unit, u) + ": " + what + " on a unit not connected");
  return u;
}

// Does nothing unless the unit is writing, so callers may use it on any entry of the table. The
// unit stays in the writing state afterwards.
void flush_unit(int unit, Unit& u) {
  if (!u.connected || u.file == nullptr || u.state != Unit::State::kWriting) return;
  if (std::fflush(u.file) != 0 || std::ferror(u.file)) {
    // errno is saved before any further library call can change it. The stream's error mark is
    // cleared so that one failure is not reported again by the next flush.
    const int err = errno;
    std::clearerr(u.file);
    fatal(where_line(unit, u, u.line) + ": cannot write: " + std::strerror(err));
  }
}

// --- Transfers of a connection ----------------------------------------------------------

void set_read_block(std::size_t bytes) { g_block = bytes == 0 ? kDefaultBlock : bytes; }

void begin_read(int unit, Unit& u) {
  if (u.state == Unit::State::kReading) return;
  // The reader starts from the file, so lines still in the stream's buffer have to reach it first.
  if (u.state == Unit::State::kWriting) flush_unit(unit, u);
  u.in.begin(u.file, u.console, u.offset, g_block, &read_failed, unit);
  u.state = Unit::State::kReading;
}

void require_writable(int unit, const Unit& u) {
  if (!u.writable) fatal(where(unit, u) + ": cannot write: the file is read-only");
}

void write_line(int unit, Unit& u, std::string_view text) {
  begin_write(unit, u);
  // Counted before the write, so that a failure names the line being written and not the one
  // before.
  ++u.line;
  // An empty line writes only its line end (fwrite takes no null pointer, even for 0 bytes).
  if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), u.file) != text.size()) ||
      std::fwrite("\r\n", 1, 2, u.file) != 2) {
    fatal(where_line(unit, u, u.line) + ": cannot write: " + std::strerror(errno));
  }
  // The two extra bytes are the CR and LF: "abc" advances the position by 5. Writing happens at
  // the end of the file, so the size equals the position.
  u.offset += text.size() + 2;
  u.size = u.offset;
  // Console output appears line by line; a file's lines stay buffered until a flush, a close or a
  // change to reading.
  if (u.console) flush_unit(unit, u);
}

// --- Direct access ----------------------------------------------------------------------

void write_record(int unit, Unit& u, long record, std::string_view text) {
  if (u.access != Access::kDirect) {
    fatal(where(unit, u) + ": direct write on a sequential unit");
  }
  require_writable(unit, u);
  if (record < 1) {
    fatal(where_record(unit, u, record) + ": cannot write: record numbers start at 1");
  }
  const std::size_t length = static_cast<std::size_t>(u.record_length);
  // A record of 2 or more bytes gives its last two to CR LF, so a length of 10 holds 8 characters.
  // A record of 1 byte has no line end.
  const std::size_t text_columns = length >= 2 ? length - 2 : length;
  if (text.size() > text_columns) {
    fatal(where_record(unit, u, record) + ": cannot write: " + std::to_string(text.size()) +
          " characters do not fit a record of " + std::to_string(length));
  }
  // Records count from 1: record 3 of length 10 starts at byte 20.
  const std::uint64_t at = static_cast<std::uint64_t>(record - 1) * length;
  u.written = true;
  std::string bytes;
  // Records between the old end of the file and this one are filled with blank lines.
  const std::uint64_t from = std::min(u.size, at);
  // Each byte is chosen by its column in its record. With length 10, a file of 5 bytes and record
  // 3, the loop runs from 5 to 29: it completes record 1 with three blanks and CR LF, makes record
  // 2 blank, then writes the text padded to 8 columns.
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
  // Flushed at once, because this path does not set the writing state that flush_unit looks for.
  if (std::fwrite(bytes.data(), 1, bytes.size(), u.file) != bytes.size() ||
      std::fflush(u.file) != 0) {
    fatal(where_record(unit, u, record) + ": cannot write: " + std::strerror(errno));
  }
  // Rewriting a record inside the file must not shrink the recorded size.
  u.size = std::max(u.size, at + length);
}

// --- Diagnostics ------------------------------------------------------------------------

[[noreturn]] void fatal(std::string_view message) {
  if (!g_failing) {
    g_failing = true;
    flush_all();  // a failure here reports itself instead, once
  }
  // Standard output goes first, so that the message follows the output that came before it.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %.*s\n", g_program.c_str(), static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  leave(2);
}

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

// Drops the file connections without reporting a failed close, unlike close; the console units
// keep their state.
void reset_units() {
  for (int i = 0; i <= kMaxUnit; ++i) {
    Unit& u = g_units[i];
    if (u.connected && !u.console) {
      std::fclose(u.file);
      u = Unit{};
    }
  }
}

}  // namespace detail

namespace {

// Appends byte `c` as a diagnostic shows a byte it does not print: \xNN.
void append_escaped(std::string* s, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", c);
  *s += hex;
}

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// The length of the well-formed UTF-8 sequence of a character beyond ASCII that starts
// `text`, 0 when there is none or the character is a control (U+0080 to U+009F).
std::size_t utf8_character(std::string_view text) {
  // `text` must not be empty, since byte 0 is read without a test; shown_name calls this only with
  // a byte left.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    // C2 80 to C2 9F encode the controls U+0080 to U+009F, so the second byte has to start at A0.
    if (lead == 0xc2) low = 0xa0;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong form
    if (lead == 0xed) high = 0x9f;  // no surrogate
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // no overlong form
    if (lead == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
  }
  // The size is tested before byte 1 is read. The bytes E2 82 AC pass and give 3; E2 82 alone
  // gives 0.
  if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

// Shows at most 40 bytes of the text, counted before escaping, so the result can be longer. Every
// byte outside printable ASCII is escaped, UTF-8 included, unlike in shown_name.
std::string quote(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string s = "\"";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (printable(c)) {
      s += static_cast<char>(c);
    } else {
      append_escaped(&s, c);
    }
  }
  if (text.size() > kShown) s += "...";
  return s + "\"";
}

std::string shown_name(std::string_view name) {
  std::string s;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (printable(c)) {
      s += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = utf8_character(name.substr(i)); n > 0) {
      s += name.substr(i, n);
      i += n;
    } else {
      // Only one byte is skipped, so a valid character right after a stray byte is still
      // recognised.
      append_escaped(&s, c);
      ++i;
    }
  }
  return s;
}

using detail::connected_unit;
using detail::fatal;
using detail::flush_unit;
using detail::g_program;
using detail::has;
using detail::leave;
using detail::Unit;
using detail::unit_at;
using detail::where;
namespace fs = std::filesystem;

// --- Floating-point exceptions ----------------------------------------------------------
//
// The standard exceptions through <cfenv>, which sees the flags of every unit that computes
// (on x86-64 both the SSE unit and the x87 one), and the denormal flag, which <cfenv> does
// not name, from the SSE unit's status register where there is one.

namespace {

// One row ties a bit of the mask used by the functions below to its <cfenv> flag and its name. The
// order of the rows is the order in which stop lists the names.
struct Exception {
  unsigned bit;
  int fe;  // its <cfenv> flag, 0 for denormal
  const char* name;
};
constexpr unsigned kDenormalBit = 2;
constexpr Exception kExceptions[] = {{1, FE_INVALID, "invalid"},
                                     {kDenormalBit, 0, "denormal"},
                                     {4, FE_DIVBYZERO, "divide-by-zero"},
                                     {8, FE_OVERFLOW, "overflow"},
                                     {16, FE_UNDERFLOW, "underflow"}};
// FE_INEXACT is left out: almost any rounded result raises it.
constexpr int kReported = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;
#if defined(__SSE__) || defined(__x86_64__)
constexpr unsigned kMxcsrDenormal = 0x0002;
#endif

}  // namespace

// Reads the flags without clearing them. A division by zero and a denormal operand together give 4
// + 2 = 6.
unsigned raised_exceptions() {
  const int fe = std::fetestexcept(kReported);
  unsigned bits = 0;
  for (const Exception& e : kExceptions) {
    if (e.fe != 0 && (fe & e.fe) != 0) bits |= e.bit;
  }
#if defined(__SSE__) || defined(__x86_64__)
  if ((_mm_getcsr() & kMxcsrDenormal) != 0) bits |= kDenormalBit;
#endif
  return bits;
}

void clear_exceptions() {
  std::feclearexcept(kReported);
#if defined(__SSE__) || defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() & ~kMxcsrDenormal);
#endif
}

// Adds the given exceptions to those already raised and clears none, so a mask from
// raised_exceptions can be put back after clear_exceptions.
void raise_exceptions(unsigned exceptions) {
  if (exceptions == 0) return;
  int fe = 0;
  for (const Exception& e : kExceptions) {
    if ((exceptions & e.bit) != 0) fe |= e.fe;
  }
  if (fe != 0) std::feraiseexcept(fe);
#if defined(__SSE__) || defined(__x86_64__)
  // There is no <cfenv> call for this flag, so its bit is set directly; reading the register here
  // keeps the flags just raised above.
  if ((exceptions & kDenormalBit) != 0) _mm_setcsr(_mm_getcsr() | kMxcsrDenormal);
#endif
}

// --- Connections ------------------------------------------------------------------------

void start(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) {
    const std::string_view arg0 = argv[0];
    const std::size_t slash = arg0.find_last_of('/');
    g_program = std::string(slash == std::string_view::npos ? arg0 : arg0.substr(slash + 1));
  }
}

int open(int unit, std::string_view name, Status status, Access access, int record_length,
         Branch branch, std::string* message, Action action) {
  Unit& u = unit_at(unit);
  // Comes before all checks of the new name, so a refused open still leaves the unit disconnected.
  close(unit);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // fopen needs a terminated string, which a view does not promise.
  const std::string file(name);
  auto refuse = [&](const std::string& cause) {
    const std::string text = "unit " + std::to_string(unit) +
                             (file.empty() ? "" : " (" + shown_name(file) + ")") +
                             ": cannot open: " + cause;
    // Without the error branch a refusal ends the program; with it the caller gets kError and, if
    // it asked, the text.
    if (!has(branch, Branch::kError)) fatal(text);
    if (message != nullptr) *message = text;
    return kError;
  };
  if (file.empty()) return refuse("no file name");
  // A missing record length is fatal even when the caller takes the error branch.
  if (access == Access::kDirect && record_length < 1) {
    fatal("unit " + std::to_string(unit) + " (" + shown_name(file) +
          "): direct access needs a record length");
  }
  std::error_code ec;
  // The absolute path keeps the later cut in begin_write on the same file if the current folder
  // changes.
  const fs::path path = fs::absolute(fs::path(file), ec);
  const fs::file_status st = fs::status(path, ec);
  const bool exists = fs::exists(st);
  if (exists && fs::is_directory(st)) return refuse("it is a folder");
  if (status == Status::kOld && !exists) return refuse("no such file");
  // A unit that is only read is opened for reading alone: a FIFO or a pipe opened for
  // writing too would make this process a writer of its own input, whose end never comes.
  const bool read_only = action == Action::kRead && exists;
  bool writable = !read_only;
  std::FILE* f = std::fopen(file.c_str(), read_only ? "rb" : "r+b");
  // "w+b" would empty an existing file, so it is used only when the file was not there and fopen
  // agrees. If a folder of the path is missing, this second attempt fails too and is refused
  // below.
  if (f == nullptr && !exists && errno == ENOENT) f = std::fopen(file.c_str(), "w+b");
  // A file that cannot be opened for writing is still connected for reading; the complaint comes
  // from require_writable at the first write.
  if (f == nullptr && exists && !read_only) {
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
  // A pipe, for example, has no size to ask for, and the value returned with an error is not
  // usable.
  if (ec) u.size = 0;
  return kDone;
}

void close(int unit) {
  Unit& u = unit_at(unit);
  if (!u.connected) return;
  flush_unit(unit, u);
  if (u.console) return;
  // A file system may report a write error only when the file is closed (NFS, quotas): for a
  // file written to, that is a failed write.
  const std::string place = where(unit, u);
  const bool written = u.written;
  const bool closed = std::fclose(u.file) == 0;
  const int err = errno;
  // The stream is invalid after fclose even when that fails, so the entry is emptied before fatal
  // walks the table.
  u = Unit{};
  if (!closed && written) {
    fatal(place + ": cannot close: " + std::strerror(err) + "; lines written to it may be lost");
  }
}

// Does nothing on an unconnected unit or a console.
void rewind(int unit) {
  Unit& u = unit_at(unit);
  if (!u.connected || u.console) return;
  if (u.access == Access::kDirect) {
    fatal(where(unit, u) + ": cannot rewind a direct-access unit");
  }
  flush_unit(unit, u);
  u.state = Unit::State::kIdle;
  u.offset = 0;
  u.line = 0;
  u.has_last = false;
  u.span = ReadSpan{};
  std::fseek(u.file, 0, SEEK_SET);
}

Position tell(int unit) {
  Unit& u = connected_unit(unit, "tell");
  if (u.console || u.access != Access::kSequential) {
    fatal(where(unit, u) + ": tell on a unit that is not a sequential file");
  }
  // While reading, the reader holds the current position; u.offset serves the other states.
  const std::uint64_t offset = u.state == Unit::State::kReading ? u.in.offset() : u.offset;
  return {offset, u.line};
}

// Only records the position; the stream is moved when the next read or write begins. A write after
// it cuts the file there. The line number is taken from the caller and serves the diagnostics.
void seek(int unit, Position at) {
  Unit& u = connected_unit(unit, "seek");
  if (u.console || u.access != Access::kSequential) {
    fatal(where(unit, u) + ": seek on a unit that is not a sequential file");
  }
  flush_unit(unit, u);
  u.state = Unit::State::kIdle;
  u.offset = at.offset;
  u.line = at.line;
  u.has_last = false;
  u.span = ReadSpan{};
}

// The descriptor still belongs to the unit, so it is valid only until the unit is closed.
int file_descriptor(int unit) {
  const Unit& u = connected_unit(unit, "file_descriptor");
  if (u.console || u.access != Access::kSequential) {
    fatal(where(unit, u) + ": file_descriptor on a unit that is not a sequential file");
  }
  return ::fileno(u.file);
}

void reserve_read(int unit) {
  Unit& u = connected_unit(unit, "reserve_read");
  u.in.reserve(detail::g_block);
}

[[noreturn]] void stop() {
  // Closing first means that a failed write ends in fatal with status 2 and never reaches the
  // status 0 below.
  for (int i = 0; i <= kMaxUnit; ++i) close(i);
  std::fflush(stdout);
  const unsigned exceptions = raised_exceptions();
  std::string raised;
  for (const Exception& e : kExceptions) {
    if ((exceptions & e.bit) == 0) continue;
    if (!raised.empty()) raised += ", ";
    raised += e.name;
  }
  if (!raised.empty()) {
    std::fprintf(stderr, "%s: note: floating-point exceptions raised during the run: %s\n",
                 g_program.c_str(), raised.c_str());
  }
  std::fflush(stderr);
  leave(0);
}

[[noreturn]] void fail(std::string_view message) { fatal(message); }

void note(std::string_view text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: note: %.*s\n", g_program.c_str(), static_cast<int>(text.size()),
               text.data());
  std::fflush(stderr);
}

// Compares as if the shorter text were padded with blanks: "AB" and "AB  " give 0. Columns past
// the end of a view but within its stated length count as blanks too.
int compare(std::string_view a, int a_length, std::string_view b, int b_length) {
  const int n = std::max(a_length, b_length);
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // Bytes compare unsigned, so those from 0x80 up sort after ASCII. A tab sorts before the
    // padding blank: "A" followed by a tab against "A" gives -1.
    const unsigned char ca = i < a_length && k < a.size() ? a[k] : ' ';
    const unsigned char cb = i < b_length && k < b.size() ? b[k] : ' ';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

}  // namespace recio
