// Private pieces of the record I/O layer: field editing and the format interpreter.
#ifndef FILE8B_RECIO_INTERNAL_HPP_
#define FILE8B_RECIO_INTERNAL_HPP_

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "recio/number.hpp"
#include "recio/recio.hpp"

namespace recio {
namespace detail {

// Ends the program: flushes every unit, writes "<program>: <message>" to standard error and
// exits with status 2.
[[noreturn]] void fatal(std::string_view message);

// For harnesses that run the program's code many times in one process (fuzzing): `hook` is
// called instead of exiting, with the exit status, and must not return (it may throw).
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);
// Disconnects every unit but the console without flushing or reporting anything.
void reset_units();

// Quotes a piece of input for a diagnostic: printable characters as they are, others as
// \xNN, cut after a few dozen characters.
std::string quote(std::string_view text);

// Appends `v` edited under Iw, or under Fw.d, right-justified in w columns.
void edit_int(std::string& out, int w, std::int32_t v);
void edit_fixed(std::string& out, int w, int d, double v);

inline constexpr int kMaxFieldWidth = 255;
inline constexpr int kMaxDecimals = 100;
inline constexpr int kMaxNesting = 16;
// Columns that skips may move over in one record, and the longest record a write makes.
inline constexpr int kMaxSkip = 1 << 20;
inline constexpr std::size_t kMaxRecord = std::size_t{1} << 20;
// Where a read's column stops counting: far beyond any record the layer hands out.
inline constexpr int kMaxColumn = 1 << 30;

}  // namespace detail

// Walks a compiled format.  The sink takes each finished record; the source hands out the
// next record as [begin, end) and returns kDone, or a failure code for the read to return.
class FormatEngine {
 public:
  template <typename Sink>
  static void write(const Format& format, const Value* values, int count, std::string& record,
                    Sink&& sink);

  struct ReadFailure {
    int code = kDone;
    std::string message;  // for a field that does not convert
  };
  template <typename Source>
  static ReadFailure read(const Format& format, std::initializer_list<Item> items,
                          Source&& next_record);

 private:
  struct Frame {
    int open;
    int left;
  };
};

template <typename Sink>
void FormatEngine::write(const Format& format, const Value* values, int count, std::string& record,
                         Sink&& sink) {
  using Op = Format::Op;
  const auto& ops = format.ops_;
  const int size = static_cast<int>(ops.size());
  Frame stack[detail::kMaxNesting + 1];
  int depth = 0, pc = 0, next = 0, pending_blanks = 0;
  bool edited_since_restart = false;
  record.clear();
  for (;;) {
    if (pc == size) {
      if (next == count) break;
      if (!edited_since_restart) {
        detail::fatal("format \"" + format.text_ + "\" has no edit descriptor for its values");
      }
      sink(record);
      record.clear();
      pending_blanks = 0;
      pc = format.resume_at();
      depth = 0;
      edited_since_restart = false;
      continue;
    }
    const Op& op = ops[pc];
    switch (op.kind) {
      case Op::Kind::kOpen:
        stack[depth++] = {pc, op.repeat};
        ++pc;
        continue;
      case Op::Kind::kClose:
        if (--stack[depth - 1].left > 0) {
          pc = stack[depth - 1].open + 1;
        } else {
          --depth;
          ++pc;
        }
        continue;
      case Op::Kind::kSkip:
        pending_blanks = std::min(pending_blanks + op.width, detail::kMaxSkip);
        ++pc;
        continue;
      case Op::Kind::kInt:
      case Op::Kind::kReal:
        break;
    }
    if (next == count) break;
    const Value& v = values[next++];
    if (record.size() + static_cast<std::size_t>(pending_blanks + op.width) > detail::kMaxRecord) {
      detail::fatal("format \"" + format.text_ + "\" makes a record longer than " +
                    std::to_string(detail::kMaxRecord) + " characters");
    }
    record.append(static_cast<std::size_t>(pending_blanks), ' ');
    pending_blanks = 0;
    if (op.kind == Op::Kind::kInt) {
      if (v.kind() != Value::Kind::kInt) {
        detail::fatal("format \"" + format.text_ + "\": I edit descriptor given a real value");
      }
      detail::edit_int(record, op.width, v.int_value());
    } else {
      if (v.kind() == Value::Kind::kInt) {
        detail::fatal("format \"" + format.text_ + "\": F edit descriptor given an integer value");
      }
      const double d = v.kind() == Value::Kind::kReal8 ? v.real8() : double{v.real4()};
      detail::edit_fixed(record, op.width, op.decimals, d);
    }
    edited_since_restart = true;
    ++pc;
  }
  sink(record);
}

template <typename Source>
FormatEngine::ReadFailure FormatEngine::read(const Format& format,
                                             std::initializer_list<Item> items,
                                             Source&& next_record) {
  using Op = Format::Op;
  const auto& ops = format.ops_;
  const int size = static_cast<int>(ops.size());
  Frame stack[detail::kMaxNesting + 1];
  int depth = 0, pc = 0, column = 0;
  bool edited_since_restart = false;
  const char* begin = nullptr;
  const char* end = nullptr;
  ReadFailure failure;
  failure.code = next_record(&begin, &end);
  if (failure.code != kDone) return failure;
  auto item = items.begin();
  while (item != items.end()) {
    if (pc == size) {
      if (!edited_since_restart) {
        detail::fatal("format \"" + format.text_ + "\" has no edit descriptor for its items");
      }
      failure.code = next_record(&begin, &end);
      if (failure.code != kDone) return failure;
      column = 0;
      pc = format.resume_at();
      depth = 0;
      edited_since_restart = false;
      continue;
    }
    const Op& op = ops[pc];
    if (op.kind == Op::Kind::kOpen) {
      stack[depth++] = {pc, op.repeat};
      ++pc;
      continue;
    }
    if (op.kind == Op::Kind::kClose) {
      if (--stack[depth - 1].left > 0) {
        pc = stack[depth - 1].open + 1;
      } else {
        --depth;
        ++pc;
      }
      continue;
    }
    if (op.kind == Op::Kind::kSkip) {
      column = std::min(column + op.width, detail::kMaxColumn);
      ++pc;
      continue;
    }
    // A data field: the columns [column, column + width) of the record, blanks beyond its end.
    const std::ptrdiff_t length = end - begin;
    const std::ptrdiff_t from = std::min<std::ptrdiff_t>(column, length);
    const std::ptrdiff_t to = std::min<std::ptrdiff_t>(column + op.width, length);
    const std::string_view field(begin + from, static_cast<std::size_t>(to - from));
    column = std::min(column + op.width, detail::kMaxColumn);
    char packed[detail::kMaxFieldWidth];
    int n = 0;
    for (char c : field) {
      if (c != ' ') packed[n++] = c;
    }
    detail::Conv conv = detail::Conv::kOk;
    const char* what = "";
    switch (item->kind()) {
      case Item::Kind::kInt:
        if (op.kind != Op::Kind::kInt) {
          detail::fatal("format \"" + format.text_ + "\": F edit descriptor given an integer item");
        }
        what = "an integer";
        if (n == 0) {
          item->as<std::int32_t>() = 0;
        } else {
          conv = detail::to_int32(packed, packed + n, &item->as<std::int32_t>());
        }
        break;
      case Item::Kind::kReal8:
      case Item::Kind::kReal4:
        if (op.kind != Op::Kind::kReal) {
          detail::fatal("format \"" + format.text_ + "\": I edit descriptor given a real item");
        }
        what = "a real";
        if (item->kind() == Item::Kind::kReal8) {
          if (n == 0) {
            item->as<double>() = 0;
          } else {
            conv = detail::to_double(packed, packed + n, &item->as<double>(), op.decimals);
          }
        } else {
          if (n == 0) {
            item->as<float>() = 0;
          } else {
            conv = detail::to_float(packed, packed + n, &item->as<float>(), op.decimals);
          }
        }
        break;
      case Item::Kind::kText:
        detail::fatal("format \"" + format.text_ + "\" cannot read a text item");
    }
    if (conv != detail::Conv::kOk) {
      failure.code = kError;
      failure.message = std::string("cannot read ") + what + " from " + detail::quote(field) +
                        (conv == detail::Conv::kRange ? ": out of range" : "") + " (columns " +
                        std::to_string(column - op.width + 1) + "-" + std::to_string(column) + ")";
      return failure;
    }
    edited_since_restart = true;
    ++item;
    ++pc;
  }
  return failure;
}

}  // namespace recio

#endif  // FILE8B_RECIO_INTERNAL_HPP_
