// models: reference models of the record layer, written from its manual (recio/recio.hpp)
// and kept apart from its code.
//
// The conversion of list-directed values and formatted fields (through the C library), the
// editing of Iw and Fw.d fields (through snprintf), the list-directed reader over the whole
// file at once, the compiling of format texts with every group kept as written and one walk
// of a format over its items, and the printed form Format::describe() gives.  The targets
// predict each transfer with them and report a finding when the layer does something else.
// The limits of the format grammar are the format module's own constants, not copies.
#ifndef FILE8B_FUZZ_MODELS_HPP_
#define FILE8B_FUZZ_MODELS_HPP_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/dispatch.hpp"
#include "fuzz/harness.hpp"
#include "recio/format.hpp"
#include "recio/recio.hpp"

namespace fuzzing {

// --- Conversions as the manual states them -------------------------------------------------

enum class Conv { kOk, kBad, kRange };

// An integer: an optional sign and decimal digits within the 4-byte range.
Conv ref_int(std::string_view token, std::int32_t* out);
// A real: an optional sign, decimal digits with an optional point and an optional exponent
// (e, E, d or D, an optional sign, digits), or NaN, Inf, Infinity in any case.  Without a
// point, `implied_decimals` of the digits are decimals.  A magnitude beyond the range of
// the type (float when `single`) is kRange; a smaller one converts as the C library
// converts it, which rounds correctly and gives zero below the smallest denormal.
Conv ref_real(std::string_view token, int implied_decimals, bool single, double* out);

// Converts a formatted field: blanks count as nothing and an all-blank field is zero.
Conv ref_field(std::string_view field, const Slot& kind_of, int decimals, Slot* out);

// The text of an Iw and of an Fw.d field: right-justified, asterisks when too wide.  Fw.d
// rounds correctly from the exact binary value (ties to even), keeps the minus sign of a
// negative value that rounds to zero, and drops the zero before the point when only that
// makes the value fit; NaN, Inf, Infinity (where there is room) as the manual lists them.
std::string expect_int_field(int width, std::int32_t v);
std::string expect_fixed_field(int width, int decimals, double v);

// --- The list-directed reader, as the manual describes it ---------------------------------

// Follows a sequential unit through the same bytes the layer reads.
class ListModel {
 public:
  explicit ListModel(std::string_view data) : data_(data) {}
  // Predicts read_list into `slots` (of the kinds set in them): the return code and, in
  // `slots`, the values of the items converted (the others keep what they held).
  int read(Slot* slots, int count);
  // The next line for a formatted read, without its line end; false at the end of the file.
  bool next_line(std::string_view* line);
  void rewind() { pos_ = 0; }

 private:
  void skip_line();
  std::string_view data_;
  std::size_t pos_ = 0;
};

// --- Compiled formats ----------------------------------------------------------------------

// One edit item or group bracket, as Format::describe() prints them.
struct Step {
  enum class Kind { kInt, kReal, kSkip, kOpen, kClose } kind;
  int width = 0;
  int decimals = 0;
  int repeat = 1;
  int match = 0;  // kOpen: index of its kClose; kClose: index of its kOpen
};

struct Program {
  std::vector<Step> steps;
  int caret = -1;  // the step marked as where the format resumes (the size when it is the
                   // end), -1 when none is
  // Where the manual says the format resumes: its last top-level group, else the start.
  int natural_resume() const;
  // A format text that compiles to this program.
  std::string text() const;
};

// Reads the printed form back; false when it is not one.
bool parse_described(std::string_view described, Program* out);

// The numbers a format text can spell: larger ones are taken as this.
inline constexpr int kLargestNumber = recio::detail::kMaxCount;

// Compiles a format text as the manual describes it: a parenthesised list of Iw, Fw.d, nX and
// groups, separated by commas, each with an optional repeat count (nX takes n as its width),
// blanks anywhere between, letters in either case; widths 1 to kMaxFieldWidth, fewer decimals
// than the width and at most kMaxDecimals, groups nested below kMaxNesting levels, at most
// kMaxOps steps (the format module's limits).  Every group is kept as it is written; `caret`
// is set to the last top-level group.  False for any other text.
bool compile_text(std::string_view text, Program* out);

// What a transfer under a format does, in order.
struct Event {
  enum class Kind { kRecord, kField, kNoDescriptor } kind;
  int record = 0;           // kRecord, kField: the record, from 0
  std::int64_t column = 0;  // kField: first column, from 0
  const Step* step = nullptr;
  int item = 0;  // kField: the item or value, from 0
};

enum class Walk { kDone, kNoDescriptor, kTooLong, kLongTail };

// Walks `program` for `count` items or values from the start: a record begins at the start
// and again whenever the format ends with items left, when it resumes at `resume` (with the
// repeat count of the group there).  A restart without an edit descriptor since the last one
// is kNoDescriptor.  kTooLong when the walk takes more than `budget` steps or a record would
// pass `max_columns` columns; kLongTail when only the walk on from the last item to the next
// edit descriptor or the end of the format (which a write makes, a read does not) would.
Walk walk(const Program& program, int resume, int count, std::vector<Event>* events, long budget,
          std::int64_t max_columns);

// The records a write makes from `events` and the fields of `values`: each field edited at its
// column, blanks between, nothing after the last field.  Records left open when the walk
// ended without a descriptor are not included.  A field given a value of the wrong kind
// stops the records there and sets *misuse.
std::vector<std::string> expect_records(const std::vector<Event>& events, Walk result,
                                        const recio::Value* values, bool* misuse);

// The outcome of a formatted read predicted from `events`: records come from `next_record`
// (false when there is none), `end_code` is what a missing record gives (kEnd on a sequential
// unit, kError on a direct one).  `fatal` is set for misuse (a missing edit descriptor, an
// item of the wrong kind for its descriptor).
struct ReadPrediction {
  int code = recio::kDone;
  bool fatal = false;
};
template <typename NextRecord>
ReadPrediction predict_read(const std::vector<Event>& events, Slot* slots, int end_code,
                            NextRecord&& next_record);

// Whether the predicted outcome ends the program under `branch`.
bool ends_program(const ReadPrediction& predicted, recio::Branch branch);

// Compares a read's outcome with its prediction; `what` names the transfer in a finding.
void check_read(const std::string& what, int status, int code, recio::Branch branch,
                const ReadPrediction& predicted, const Slot* actual, const Slot* expected,
                int count);

// --- Template definitions ------------------------------------------------------------------

bool field_of(std::string_view record, std::int64_t column, int width, std::string_view* out);

template <typename NextRecord>
ReadPrediction predict_read(const std::vector<Event>& events, Slot* slots, int end_code,
                            NextRecord&& next_record) {
  ReadPrediction p;
  std::string_view record;
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::Kind::kRecord:
        if (!next_record(&record)) {
          p.code = end_code;
          return p;
        }
        break;
      case Event::Kind::kNoDescriptor:
        p.fatal = true;
        return p;
      case Event::Kind::kField: {
        Slot& slot = slots[e.item];
        const bool want_int = e.step->kind == Step::Kind::kInt;
        if (slot.kind == recio::Item::Kind::kText ||
            want_int != (slot.kind == recio::Item::Kind::kInt)) {
          p.fatal = true;
          return p;
        }
        std::string_view field;
        field_of(record, e.column, e.step->width, &field);
        Slot converted = slot;
        if (ref_field(field, slot, e.step->decimals, &converted) != Conv::kOk) {
          p.code = recio::kError;
          return p;
        }
        slot = converted;
        break;
      }
    }
  }
  return p;
}

}  // namespace fuzzing

#endif  // FILE8B_FUZZ_MODELS_HPP_
