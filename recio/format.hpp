// The format module (private to the layer): a format text compiled into a program of edit
// items, its printed form, the editing of single fields, and the one walk of a program that
// formatted writes and reads follow.
//
// The walk yields, for each item or value its consumer has left, one of three events: the
// next data field (its edit item and first column), the end of a record (the format ran out
// and resumes, a new record begins), or "no edit descriptor" (the format ran out without an
// I or F item since it last began, so no item could ever be placed).  Writing and reading are
// consumers of these events and hold no format logic of their own; a write follows the
// program's layout, the same events recorded once when the program is compiled, where the
// program has one.
#ifndef FILE8B_RECIO_FORMAT_HPP_
#define FILE8B_RECIO_FORMAT_HPP_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recio::detail {

// The grammar's limits.  A width beyond 255, more than 100 decimals, groups nested deeper
// than 16 or a program of more than 100000 items are malformed.
inline constexpr int kMaxFieldWidth = 255;
inline constexpr int kMaxDecimals = 100;
inline constexpr int kMaxNesting = 16;
inline constexpr int kMaxOps = 100000;
// A repeat count or nX count larger than this is taken as this.
inline constexpr int kMaxCount = 1 << 20;
// Columns that skips may move over in one record, and the longest record a write makes.
inline constexpr int kMaxSkip = kMaxCount;
inline constexpr std::size_t kMaxRecord = std::size_t{1} << 20;
// Where a walk's column stops counting: far beyond any record the layer hands out.
inline constexpr int kMaxColumn = 1 << 30;

// One edit item or group bracket of a compiled program.
struct Op {
  enum class Kind : std::uint8_t { kInt, kReal, kSkip, kOpen, kClose };
  Kind kind;
  int width = 0;     // Iw, Fw.d: field width; nX: columns skipped
  int decimals = 0;  // Fw.d: decimals
  int repeat = 1;    // kOpen: repeat count of the group
  int match = 0;     // kOpen: index of its kClose; kClose: index of its kOpen
};

// A data field of a record as the walk of a program places it: its edit item and its first
// column.
struct PlacedField {
  Op::Kind kind;
  int width;
  int decimals;
  int column;
};

// The records of a program laid out ahead: the fields of the first record, in order, and
// those of every record after it (the format resumed).  Made for programs whose records hold
// few enough fields and fit the longest record; transfers under any other program walk it.
struct Layout {
  inline static constexpr std::size_t kMaxFields = 1024;
  bool ready = false;
  // Empty when the walk finds no data field in that record (no edit descriptor).
  std::vector<PlacedField> first, again;
};

struct Program {
  std::vector<Op> ops;
  // Index in ops of the last top-level group, where the format resumes; -1 without one (the
  // format then resumes at its start).
  int resume = -1;
  int resume_at() const { return resume < 0 ? 0 : resume; }
  // The walk's fields laid out, set by compile.
  Layout layout;
};

// Compiles `text` into *out; on a malformed text returns false and sets *error to the
// message (the text and the position, from 1, where it goes wrong).
bool compile(std::string_view text, Program* out, std::string* error);

// The printed form: "(2x,80(i1,6x))" gives "2X ^80(I1 6X)", the caret marking where the
// format resumes.
std::string describe(const Program& program);

// Writes `v` edited under Iw, or under Fw.d, right-justified in blanks into the w characters
// at `field` (asterisks over them when it does not fit).
void put_int(char* field, int w, std::int32_t v);
void put_fixed(char* field, int w, int d, double v);
// Fw.d through the standard library's correctly rounded fixed conversion of any double: the
// edit that put_fixed gives for the values its integer arithmetic leaves (below the normal
// range, non-finite, 2^64 and beyond, more than 19 decimals), and the one it must equal,
// field and raised floating-point flags, for all others.
void put_fixed_converted(char* field, int w, int d, double v);

// One walk of a program from its start.  Call next() once for every item or value the
// transfer still has to place.
class FormatWalk {
 public:
  enum class Event { kField, kRecordEnd, kNoDescriptor };

  explicit FormatWalk(const Program& program)
      : ops_(program.ops.data()),
        size_(static_cast<int>(program.ops.size())),
        resume_(program.resume_at()) {}

  // kField: the next data field, given by field() and column().  kRecordEnd: the format ran
  // out and resumes; the next record begins at column 0 and next() is to be called again.
  // kNoDescriptor: the format ran out with no data field since it began or last resumed.
  Event next();
  // The last field's edit item, and its first column (from 0) in its record.
  const Op& field() const { return *field_; }
  int column() const { return field_column_; }

 private:
  struct Frame {
    int open;
    int left;
  };
  const Op* ops_;
  int size_;
  int resume_;
  Frame stack_[kMaxNesting + 1];
  int depth_ = 0, pc_ = 0, column_ = 0, field_column_ = 0;
  bool edited_ = false;  // a data field since the walk began or last resumed
  const Op* field_ = nullptr;
};

inline FormatWalk::Event FormatWalk::next() {
  for (;;) {
    if (pc_ == size_) {
      if (!edited_) return Event::kNoDescriptor;
      pc_ = resume_;
      depth_ = 0;
      column_ = 0;
      edited_ = false;
      return Event::kRecordEnd;
    }
    const Op& op = ops_[pc_];
    switch (op.kind) {
      case Op::Kind::kOpen:
        stack_[depth_++] = {pc_, op.repeat};
        ++pc_;
        continue;
      case Op::Kind::kClose:
        if (--stack_[depth_ - 1].left > 0) {
          pc_ = stack_[depth_ - 1].open + 1;
        } else {
          --depth_;
          ++pc_;
        }
        continue;
      case Op::Kind::kSkip:
        column_ = std::min(column_ + op.width, kMaxColumn);
        ++pc_;
        continue;
      case Op::Kind::kInt:
      case Op::Kind::kReal:
        break;
    }
    field_ = &op;
    field_column_ = column_;
    column_ = std::min(column_ + op.width, kMaxColumn);
    edited_ = true;
    ++pc_;
    return Event::kField;
  }
}

}  // namespace recio::detail

#endif  // FILE8B_RECIO_FORMAT_HPP_
