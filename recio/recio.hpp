// recio: the unit-based record I/O layer.
//
// Every file and console transfer of the system goes through this layer, by unit number.
// A unit (0 to 99) is connected to a file by `open`; units 5 (standard input) and 6 (standard
// output) are connected to the console from the start.  A connection is either sequential
// (a text file of lines) or direct (records of a fixed length, record n at byte offset
// (n - 1) * length).  Every line this layer writes ends in CR LF; on input a CR before the LF
// is dropped and a last line without a line end is still a line.  The token
// rules and number conversions of the reads are public in recio/number.hpp, for readers that
// scan bytes themselves.
//
// Statuses.  A call that may fail takes a `Branch` that says which failures the caller wants
// back: with `Branch::kEnd` a read returns `kEnd` (2) at the end of the file, with
// `Branch::kError` a read or open returns `kError` (1) on a bad value, a missing file or a
// record number out of range; otherwise it returns `kDone` (0).  A caller that branches may
// pass a `message`: it then gets exactly the text the fatal path would have printed after
// "<program>: " (unit, file, line or record, cause), so that a program that goes on can
// still report the failure word for word.  Any failure the caller did not ask for ends the
// program: every unit is flushed, one line goes to standard error,
//
//   file8b: unit 11 (points.dat), line 7: cannot read an integer from "1990.5"
//
// naming the program, the unit, the file, the line or record, the offending text and the
// cause, and the exit status is 2.  Everything written until then stays in its file.
//
// Misuse by the program itself (a malformed format text, an item of the wrong type for its
// edit descriptor, a unit number out of range) ends the program in the same way.
#ifndef FILE8B_RECIO_RECIO_HPP_
#define FILE8B_RECIO_RECIO_HPP_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recio {

namespace detail {
struct Program;  // a compiled format, private to the layer
}  // namespace detail

inline constexpr int kStdin = 5;
inline constexpr int kStdout = 6;
inline constexpr int kMaxUnit = 99;
// Width of a list-directed text item: a text is cut or blank-padded to this many characters.
inline constexpr int kTextWidth = 14;

// Return codes of reads and opens.
inline constexpr int kDone = 0;
inline constexpr int kError = 1;
inline constexpr int kEnd = 2;

// Which failures a call hands back to its caller instead of ending the program.
enum class Branch : unsigned { kNone = 0, kError = 1, kEnd = 2, kBoth = 3 };

enum class Status { kUnknown, kOld };  // kOld: the file must exist; kUnknown: created if missing
enum class Access { kSequential, kDirect };
// kRead: the unit is only read, and an existing file is opened for reading alone (so that a
// FIFO, or a pipe named as /dev/stdin, ends when its writer is done).
enum class Action { kReadWrite, kRead };

// Program entry: records the program name used in diagnostics (the last component of
// argv[0]).  Nothing reads the arguments afterwards.  Call once, first thing in main.
void start(int argc, char** argv);

// Connects `unit` to the file `name` (trailing blanks are not part of the name).  A unit
// still connected is closed first.  With Status::kOld the file must exist.  Direct access
// takes records of `record_length` characters.  Fails (kError with Branch::kError) when the
// file is missing under kOld, is a folder, or cannot be opened or created.
int open(int unit, std::string_view name, Status status = Status::kUnknown,
         Access access = Access::kSequential, int record_length = 0, Branch branch = Branch::kNone,
         std::string* message = nullptr, Action action = Action::kReadWrite);

// Flushes and disconnects `unit`; a unit not connected is left alone.  A file written to
// whose close fails (a file system that reports a late write error there) ends the program
// as a failed write does.
void close(int unit);

// Puts a sequential unit back at its first line.  A direct unit cannot be rewound.
void rewind(int unit);

// A place in a sequential unit: the byte offset of the next read and the lines passed
// before it.
struct Position {
  std::uint64_t offset = 0;
  std::int64_t line = 0;
};
// Where the next read of sequential `unit` starts.
Position tell(int unit);
// Moves the next read of sequential `unit` to `at`, which must be the start of a line
// (`at.line` lines before it), as `tell` gave it or as a caller that knows the file's line
// ends worked it out.
void seek(int unit, Position at);

// The file descriptor of sequential `unit`'s file, for a reader that reads the file itself
// with pread, which leaves the unit's own reading as it is; -1 for the console.
int file_descriptor(int unit);

// Takes now the memory that the reads of sequential `unit` use, so that no read of it
// allocates afterwards (a program that starts threads calls it before them).
void reserve_read(int unit);

// Flushes every unit, closes them, writes a note to standard error naming each floating-point
// exception raised on the calling thread during the run (raised_exceptions; nothing when none
// was), and exits with status 0.
[[noreturn]] void stop();

// The floating-point exceptions that stop() reports, raised on the calling thread: invalid,
// denormal, divide-by-zero, overflow and underflow (inexact is not reported), as a set of
// bits.  A program that computes on other threads collects theirs with raised_exceptions and
// raises them on the thread that stops, so that the note is the one a single thread gives.
unsigned raised_exceptions();
// Clears those exceptions on the calling thread.
void clear_exceptions();
// Raises `exceptions` (a set from raised_exceptions, perhaps of another thread) on the calling
// thread.
void raise_exceptions(unsigned exceptions);

// Ends the program as a failure the caller did not branch on does: every unit is flushed,
// "<program>: <message>" goes to standard error as one line, and the exit status is 2.
[[noreturn]] void fail(std::string_view message);

// Compares two texts of the given lengths, the shorter padded with blanks: 0 when equal,
// negative or positive as the first differing character orders them.
int compare(std::string_view a, int a_length, std::string_view b, int b_length);

// Quotes a piece of input for a diagnostic: in double quotes, printable characters as they
// are, every other byte as \xNN, cut after 40 characters with "..." behind.
std::string quote(std::string_view text);

// Shows a file name in a diagnostic: printable ASCII and the characters of well-formed UTF-8
// beyond ASCII as they are, every other byte (a control byte such as ESC or CR, DEL, a C1
// control, a byte of malformed UTF-8) as \xNN, so that no name can send control bytes to a
// terminal.  Never cut.
std::string shown_name(std::string_view name);

// Whether `token`, a whole value without separators, is an integer or a real as a
// list-directed read takes it (see read_list), and its value; false (the value untouched)
// for any other text, a value out of range included.
bool to_integer(std::string_view token, std::int32_t* value);
bool to_real(std::string_view token, double* value);

// The shortest text that reads back as `v` exactly ("321700", "0.1", "-2.5e-07", "nan",
// "-inf").
std::string shortest(double v);

// The shortest text in plain decimal notation, never with an exponent, that reads back as `v`
// exactly ("500000", "0.0000025", "6841500.5"); "nan", "inf" and "-inf" as `shortest` gives
// them.  For messages and remarks that people read.
std::string plain(double v);

// ---------------------------------------------------------------------------------------
// Items: references to the caller's variables that a read fills or a write prints.

class Item {
 public:
  enum class Kind : std::uint8_t { kInt, kReal8, kReal4, kText };
  Item(std::int32_t& v) : kind_(Kind::kInt), p_(&v) {}  // NOLINT: implicit by design
  Item(double& v) : kind_(Kind::kReal8), p_(&v) {}      // NOLINT
  Item(float& v) : kind_(Kind::kReal4), p_(&v) {}       // NOLINT
  // A text item: set to exactly kTextWidth characters, blank-padded.
  Item(std::string& v) : kind_(Kind::kText), p_(&v) {}  // NOLINT
  Kind kind() const { return kind_; }
  template <typename T>
  T& as() const {
    return *static_cast<T*>(p_);
  }

 private:
  Kind kind_;
  void* p_;
};

// A value for a formatted write: a 4-byte integer, a 4-byte or an 8-byte real.
class Value {
 public:
  enum class Kind : std::uint8_t { kInt, kReal8, kReal4 };
  Value() : kind_(Kind::kInt), i_(0) {}
  Value(std::int32_t v) : kind_(Kind::kInt), i_(v) {}  // NOLINT: implicit by design
  Value(double v) : kind_(Kind::kReal8), d_(v) {}      // NOLINT
  Value(float v) : kind_(Kind::kReal4), f_(v) {}       // NOLINT
  Kind kind() const { return kind_; }
  std::int32_t int_value() const { return i_; }
  double real8() const { return d_; }
  float real4() const { return f_; }

 private:
  Kind kind_;
  union {
    std::int32_t i_;
    double d_;
    float f_;
  };
};

// ---------------------------------------------------------------------------------------
// List-directed (free-form) transfers.

// Reads values into `items` from sequential `unit`.  The read starts on a new line, takes
// values separated by blanks, tabs, commas or line ends over as many lines as it needs, and
// drops the rest of its last line; lines of blanks alone are passed over.
//   integer: an optional sign and decimal digits within the 4-byte range ("1990." is not one);
//   real:    decimal digits with an optional point and an exponent (e, E, d or D), or NaN,
//            Inf, Infinity in any case, each with an optional sign; a magnitude beyond the
//            8-byte range is an error, one below it rounds toward zero;
//   text:    quoted with ' or " (a doubled quote stands for one), or running to the next
//            blank, comma, slash or line end; cut or blank-padded to kTextWidth.
// A value longer than number::kMaxValueLength is an error ("value too long").  Items converted
// before a failure keep their new values.  Returns kDone, kEnd at the end of
// the file (with Branch::kEnd), or kError on a value that does not convert (Branch::kError).
int read_list(int unit, std::initializer_list<Item> items, Branch branch = Branch::kNone,
              std::string* message = nullptr);

// Where the last list-directed read of `unit` found its values: the lines (from 1) of its
// first and of its last value, equal when one line held them all; whether the rest of its
// last line, which the read dropped, held anything but blanks, tabs, commas and CRs; and,
// after a failure, the index (from 0) of the item that was being read.  After a failure
// `last_line` is the line its diagnostic names.  `cut_text` tells that a text item was
// longer than kTextWidth and was cut, `quoted_text` that a text item was quoted.
struct ReadSpan {
  std::int64_t first_line = 0;
  std::int64_t last_line = 0;
  bool dropped_text = false;
  bool cut_text = false;
  bool quoted_text = false;
  int failed_item = -1;
};
ReadSpan last_read(int unit);

// Writes one line of a blank and `text` (with text), or an empty line (without), to `unit`.
void write_list(int unit, std::string_view text);
void write_list(int unit);

// Writes "<program>: note: `text`" as one line to standard error, after flushing standard
// output: a remark at the end of a run that does not change its outcome.
void note(std::string_view text);

// ---------------------------------------------------------------------------------------
// Formatted transfers.

// A format text compiled once into a small program of edit items: Iw, Fw.d, nX, repeat
// counts and nested parenthesised groups, e.g. "(2x,80(i1,6x))".  When items are left at the
// end of the format, the record ends and the format resumes at its last top-level group with
// that group's repeat count (at the start when it has none).
class Format {
 public:
  // Compiles `text`; a malformed text ends the program with the text and the position.
  explicit Format(std::string_view text);
  // Compiles `text`; on a malformed text returns false and sets `error` to the message.
  static bool parse(std::string_view text, Format* out, std::string* error);

  // The compiled program in a printed form: "(2x,80(i1,6x))" gives "2X ^80(I1 6X)", the
  // caret marking where the format resumes.
  std::string describe() const;
  const std::string& text() const { return text_; }

  // A data field of the records the format makes.
  struct Field {
    bool real = false;  // Fw.d; otherwise Iw
    int column = 0;     // its first column, from 0
    int width = 0;
    int decimals = 0;  // of Fw.d
  };
  // The data fields of the first record the format makes or, with `resumed`, of every record
  // after it (the format resumed), in order: the columns a reader of the written lines finds
  // them in.  Empty when such a record holds no data field, and for a format whose records
  // hold more than 1024 fields or run beyond 2^20 columns.
  std::vector<Field> fields(bool resumed) const;
  // The compiled program, which only the layer's own transfers read.
  const detail::Program& program() const { return *program_; }

 private:
  Format() = default;
  std::string text_;
  std::shared_ptr<const detail::Program> program_;  // shared by copies, never changed
};

// Writes `values` under `format` to `unit`: one line per record the format makes.  Numbers are
// right-justified in their fields; Fw.d rounds correctly from the exact binary value; a value
// too wide for its field gives asterisks; NaN prints as "NaN", an infinity as "Inf" or, where
// the field has room, "Infinity", with a minus sign when negative; a negative value that
// rounds to zero, and a negative zero, keep their minus sign.  nX at the end of a line writes
// nothing.  On a sequential unit the line becomes the last line of the file (lines after the
// current position go).  On a direct unit pass `record` (from 1; any number given makes the
// transfer a direct one, and a direct unit needs one): each record made is written
// whole, blank-padded to the record length less two, then CR LF; records between the old end
// and `record` are filled with blanks and CR LF.
void write_formatted(int unit, const Format& format, std::initializer_list<Value> values,
                     std::optional<int> record = std::nullopt);
void write_formatted(int unit, const Format& format, const Value* values, int count,
                     std::optional<int> record = std::nullopt);

// The records that write_formatted makes of `values` under `format`, without their line ends:
// the text a reader of the written file finds on each line.
std::vector<std::string> edit(const Format& format, const Value* values, int count);

// The same records appended to `text`, each followed by CR LF: the bytes write_formatted
// would add to a sequential file.  Returns how many records.  Touches no unit, so that
// several threads may edit at once (a misuse of the format still ends the program).
int append_edited(const Format& format, const Value* values, int count, std::string* text);

// Writes `lines`, records that append_edited made, each followed by CR LF (a last one without
// is a line too), to sequential `unit` one line after the other exactly as write_formatted
// writes the records it makes: each becomes the last line of the file and counts as a line,
// and a failure ends the program naming that line.
void write_lines(int unit, std::string_view lines);

// What a field that a write under Fw.d made holds, read back.
enum class Printed {
  kNumber,     // a number in fixed point
  kNotNumber,  // asterisks (a value too wide for the field), NaN or an infinity
  kNotPrinted  // a text that no write under Fw.d makes
};

// Reads back `field`, the columns of one field written under Fw.d: a number in fixed point
// within blanks ("  -1.50", "-.50") gives kNumber and its value in `value`; asterisks over the
// whole field, "NaN", and "Inf" or "Infinity" with an optional minus sign give kNotNumber; any
// other text, blanks alone included, gives kNotPrinted.  `value` is NaN unless kNumber.
Printed read_printed(std::string_view field, double* value);

// Replaces the line that the last read of sequential `unit` took with the record `values`
// make under `format` (one record only).  The file is rewritten through a temporary file in
// the same folder and renamed over the old one, so a failure half-way loses nothing; every
// other byte stays as it was and the unit stands just behind the new line.
void rewrite_last_read(int unit, const Format& format, std::initializer_list<Value> values);

// Reads `items` (integers and reals) under `format` from `unit`, one line per record
// (from record `record` on a direct unit).  In a field, blanks count as nothing (an all-blank
// field reads as zero), a short line reads as blanks, Fw.d without a point takes its last d
// digits as decimals, and an exponent is allowed.  Returns kDone, kEnd or kError as
// `read_list` does; a direct record number below 1 or past the end is kError.
int read_formatted(int unit, const Format& format, std::initializer_list<Item> items,
                   Branch branch = Branch::kNone, std::optional<int> record = std::nullopt,
                   std::string* message = nullptr);

}  // namespace recio

#endif  // FILE8B_RECIO_RECIO_HPP_
