// Formatted transfers: records written and read under a format, by walking it, over
// sequential lines and direct records; and the replacement of the line last read.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "recio/format.hpp"
#include "recio/number.hpp"
#include "recio/recio.hpp"
#include "recio/unit.hpp"

namespace recio {
namespace {

namespace fs = std::filesystem;
using detail::FormatWalk;
using detail::Op;
using detail::Unit;

// Being noreturn, it can end a switch case below without a break or a return.
[[noreturn]] void misuse(const Format& format, const char* what) {
  detail::fatal("format \"" + format.text() + "\"" + what);
}

// Edits value `v` into the `width` columns at `field` under the edit item of `kind`.
inline void put_value(const Format& format, Op::Kind kind, int width, int decimals, const Value& v,
                      char* field) {
  // No conversion between integers and reals: a mismatch is a fatal misuse. A 4-byte real is
  // widened to double, so one put_fixed call serves both real sizes.
  if (kind == Op::Kind::kInt) {
    if (v.kind() != Value::Kind::kInt) misuse(format, ": I edit descriptor given a real value");
    detail::put_int(field, width, v.int_value());
  } else {
    if (v.kind() == Value::Kind::kInt) misuse(format, ": F edit descriptor given an integer value");
    const double d = v.kind() == Value::Kind::kReal8 ? v.real8() : double{v.real4()};
    detail::put_fixed(field, width, decimals, d);
  }
}

// Edits `values` under `format` into records: `record` is the one being made, which `sink`
// takes each time one is finished (the last one too).
template <typename Sink>
void make_records(const Format& format, const Value* values, int count, std::string& record,
                  Sink&& sink) {
  // Both paths below hand over each record as it is finished, so a misuse found late, such as
  // running out of descriptors, stops the program after earlier records have already gone to
  // `sink`.
  const detail::Layout& layout = format.program().layout;
  record.clear();
  if (layout.ready) {
    // The walk's fields read from its layout, in the same order of events.
    const std::vector<detail::PlacedField>* fields = &layout.first;
    // Each pass makes one record, the first from `first` and later ones from `again`. With 3
    // fields in `first`, 2 in `again` and 7 values, the records take 3, 2 and 2 values.
    for (int next = 0;;) {
      // The fields that values are left for, over blanks to the end of the last of them.
      const int n = std::min(static_cast<int>(fields->size()), count - next);
      // No values or no fields: the record stays empty, and there is no last field to index.
      if (n == 0) {
        record.clear();
      } else {
        // The last field used sets the record's length, so put_value stays inside the buffer as
        // long as no earlier field in the layout ends further right.
        const detail::PlacedField& last = (*fields)[static_cast<std::size_t>(n - 1)];
        record.assign(static_cast<std::size_t>(last.column + last.width), ' ');
      }
      for (const detail::PlacedField& f : std::span(fields->data(), static_cast<std::size_t>(n))) {
        put_value(format, f.kind, f.width, f.decimals, values[next++], record.data() + f.column);
      }
      // Leaving before the sink call keeps the final record for the single call after the loop, so
      // with no values exactly one empty record is still delivered.
      if (next == count) break;
      if (fields->empty()) misuse(format, " has no edit descriptor for its values");
      sink(record);
      fields = &layout.again;
      // Without this check an empty `again` would consume no values and the loop could make no
      // progress.
      if (fields->empty()) misuse(format, " has no edit descriptor for its values");
    }
    sink(record);
    return;
  }
  FormatWalk walk(format.program());
  // The walk stops once the values run out, so nothing the format holds after the last value's
  // field affects the output.
  for (int next = 0; next < count;) {
    switch (walk.next()) {
      case FormatWalk::Event::kRecordEnd:
        sink(record);
        record.clear();
        continue;
      case FormatWalk::Event::kNoDescriptor:
        misuse(format, " has no edit descriptor for its values");
      case FormatWalk::Event::kField:
        break;
    }
    const Op& op = walk.field();
    const std::size_t column = static_cast<std::size_t>(walk.column());
    const Value& v = values[next++];
    // Checked before the resize, so an oversized column in the format ends in a diagnostic and not
    // in a huge allocation.
    if (column + static_cast<std::size_t>(op.width) > detail::kMaxRecord) {
      misuse(format,
             (" makes a record longer than " + std::to_string(detail::kMaxRecord) + " characters")
                 .c_str());
    }
    // Growing the record also blanks any gap before the field: with 5 characters so far and a
    // field of width 4 at column 8, it becomes 12 long, columns 5 to 7 blank. Columns count from
    // zero here.
    record.resize(column + static_cast<std::size_t>(op.width), ' ');
    put_value(format, op.kind, op.width, op.decimals, v, record.data() + column);
  }
  sink(record);
}

// The outcome of a read. A code of kDone means success; for a failure to fetch a record, the
// caller supplies the message.
struct ReadFailure {
  int code = kDone;
  std::string message;  // for a field that does not convert
};

// Reads `items` under `format` from the records `next_record` hands out (it sets its
// argument to the next record and returns kDone, or a failure code for the read to return).
template <typename Source>
ReadFailure read_fields(const Format& format, std::initializer_list<Item> items,
                        Source&& next_record) {
  FormatWalk walk(format.program());
  std::string_view record;
  ReadFailure failure;
  // The first record is fetched before any item is looked at, so a read with no items still
  // consumes one.
  failure.code = next_record(&record);
  if (failure.code != kDone) return failure;
  // The item advances only after its field converts; a record end fetches the next record while
  // the same item waits.
  for (auto item = items.begin(); item != items.end();) {
    switch (walk.next()) {
      case FormatWalk::Event::kRecordEnd:
        failure.code = next_record(&record);
        if (failure.code != kDone) return failure;
        continue;
      case FormatWalk::Event::kNoDescriptor:
        misuse(format, " has no edit descriptor for its items");
      case FormatWalk::Event::kField:
        break;
    }
    // A data field: the columns [column, column + width) of the record, blanks beyond its end.
    const Op& op = walk.field();
    const std::size_t column = static_cast<std::size_t>(walk.column());
    // The test keeps substr from throwing when the column lies beyond the end, and substr itself
    // clips a field that runs over it. In a 10-character record, a field of width 5 at column 8
    // yields 2 characters, and one at column 12 yields none.
    const std::string_view field = column < record.size()
                                       ? record.substr(column, static_cast<std::size_t>(op.width))
                                       : std::string_view();
    // Large enough provided the format's widths stay within kMaxFieldWidth; the copy below does
    // not check. There is no terminator, so the conversions get an end pointer.
    char packed[detail::kMaxFieldWidth];
    int n = 0;
    // Blanks are dropped wherever they stand, inside the number too: " 1 2 " is read as 12.
    for (char c : field) {
      if (c != ' ') packed[n++] = c;
    }
    number::Conv conv = number::Conv::kOk;
    const char* what = "";
    switch (item->kind()) {
      case Item::Kind::kInt:
        if (op.kind != Op::Kind::kInt) misuse(format, ": F edit descriptor given an integer item");
        what = "an integer";
        // A field that is blank, or wholly past the end of a short record, reads as zero without
        // calling the conversion. The real items below do the same.
        if (n == 0) {
          item->as<std::int32_t>() = 0;
        } else {
          conv = number::to_int32(packed, packed + n, &item->as<std::int32_t>());
        }
        break;
      case Item::Kind::kReal8:
      case Item::Kind::kReal4:
        if (op.kind != Op::Kind::kReal) misuse(format, ": I edit descriptor given a real item");
        what = "a real";
        if (item->kind() == Item::Kind::kReal8) {
          if (n == 0) {
            item->as<double>() = 0;
          } else {
            conv = number::to_double(packed, packed + n, &item->as<double>(), op.decimals);
          }
        } else {
          if (n == 0) {
            item->as<float>() = 0;
          } else {
            conv = number::to_float(packed, packed + n, &item->as<float>(), op.decimals);
          }
        }
        break;
      case Item::Kind::kText:
        misuse(format, " cannot read a text item");
    }
    // Items before this one keep the values already stored. The message counts columns from one
    // and gives the full field width: column 4 with width 5 is shown as 5-9.
    if (conv != number::Conv::kOk) {
      failure.code = kError;
      failure.message = std::string("cannot read ") + what + " from " + quote(field) +
                        (conv == number::Conv::kRange ? ": out of range" : "") + " (columns " +
                        std::to_string(column + 1) + "-" +
                        std::to_string(column + static_cast<std::size_t>(op.width)) + ")";
      return failure;
    }
    ++item;
  }
  return failure;
}

}  // namespace

void write_formatted(int unit, const Format& format, std::initializer_list<Value> values,
                     std::optional<int> record) {
  write_formatted(unit, format, values.begin(), static_cast<int>(values.size()), record);
}

void write_formatted(int unit, const Format& format, const Value* values, int count,
                     std::optional<int> record) {
  Unit& u = detail::connected_unit(unit, "write");
  // A record number selects the direct path whatever the unit's access is.
  if (record || u.access == Access::kDirect) {
    if (!record) {
      detail::fatal(detail::where(unit, u) + ": a direct-access write needs a record number");
    }
    // A format that makes several records fills consecutive ones: starting at 5, three records go
    // to 5, 6 and 7.
    long next = *record;
    make_records(format, values, count, u.record,
                 [&](const std::string& r) { detail::write_record(unit, u, next++, r); });
    return;
  }
  make_records(format, values, count, u.record,
               [&](const std::string& r) { detail::write_line(unit, u, r); });
}

// Adds to what `text` already holds, ending each record with CR LF, and returns the number of
// records added. With no values that is one empty line and a result of 1.
int append_edited(const Format& format, const Value* values, int count, std::string* text) {
  thread_local std::string record;  // kept for the next call on this thread
  int records = 0;
  make_records(format, values, count, record, [&](const std::string& r) {
    text->append(r);
    text->append("\r\n");
    ++records;
  });
  return records;
}

// Splits at CR LF, where a final terminator is optional: "A\r\nB" and "A\r\nB\r\n" both write two
// lines. Empty text writes none.
void write_lines(int unit, std::string_view lines) {
  Unit& u = detail::connected_unit(unit, "write");
  if (u.access == Access::kDirect) {
    detail::fatal(detail::where(unit, u) + ": a direct-access write needs a record number");
  }
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    detail::write_line(unit, u, lines.substr(0, end));
    // When no terminator is left, `end` is npos, and adding 2 would wrap round to 1, so that case
    // removes the whole remainder.
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
  }
}

// Each record is copied out, because make_records reuses its one buffer for the next.
std::vector<std::string> edit(const Format& format, const Value* values, int count) {
  std::vector<std::string> records;
  std::string text;
  make_records(format, values, count, text, [&](const std::string& r) { records.push_back(r); });
  return records;
}

// Builds a new file from the bytes before the line, the new text and the bytes after it, then
// renames it over the old one. The length of the line may therefore change, and the original stays
// untouched until the rename.
void rewrite_last_read(int unit, const Format& format, std::initializer_list<Value> values) {
  Unit& u = detail::connected_unit(unit, "rewrite");
  if (u.console || u.access != Access::kSequential || u.state != Unit::State::kReading ||
      !u.has_last) {
    detail::fatal(detail::where(unit, u) + ": no line read to replace");
  }
  detail::require_writable(unit, u);
  std::string text;
  int records = 0;
  // The sink just counts: after the call `text` still holds the last record, which is the whole
  // replacement when the count is 1.
  make_records(format, values.begin(), static_cast<int>(values.size()), text,
               [&](const std::string&) { ++records; });
  if (records != 1) detail::fatal(detail::where(unit, u) + ": a replacement must be a single line");
  text += "\r\n";

  const long line = u.line;
  const std::string message = detail::where_line(unit, u, line) + ": cannot replace the line: ";
  fs::path temp;
  // Takes the first unused name beside the original. Staying in the same directory lets the rename
  // work without crossing file systems.
  for (int i = 0;; ++i) {
    temp = u.path;
    temp += ".tmp" + std::to_string(i);
    std::error_code ec;
    if (!fs::exists(temp, ec)) break;
  }
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) detail::fatal(message + std::strerror(errno));
  bool ok = true;
  // Copies the bytes [from, to) in pieces of at most 64 KiB. A short read is continued, but
  // reading nothing before `to` counts as failure and, through `ok`, stops the later steps as
  // well.
  auto copy = [&](std::uint64_t from, std::uint64_t to) {
    std::fseek(u.file, static_cast<long>(from), SEEK_SET);
    char chunk[1 << 16];
    while (ok && from < to) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(to - from, sizeof chunk));
      const std::size_t got = std::fread(chunk, 1, want, u.file);
      if (got == 0 || std::fwrite(chunk, 1, got, out) != got) ok = false;
      from += got;
    }
  };
  const std::uint64_t start = u.last_start, end = u.last_end;
  copy(0, start);
  ok = ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  copy(end, u.size);
  // Saved now because fclose may change errno before the message is made.
  const int err = errno;
  // The close comes first in the expression so that it runs even after a failure; its result
  // matters because buffered bytes may be written only then.
  ok = (std::fclose(out) == 0) && ok;
  std::error_code ec;
  // The new file would otherwise have default permissions in place of the original's.
  if (ok) fs::permissions(temp, fs::status(u.path, ec).permissions(), ec);
  if (ok) fs::rename(temp, u.path, ec);
  if (!ok || ec) {
    fs::remove(temp, ec);
    detail::fatal(message + (ok ? ec.message() : std::string(std::strerror(err))));
  }
  // The open handle belongs to the file that was replaced, so the unit has to open the path again.
  std::fclose(u.file);
  u.file = std::fopen(u.path.c_str(), "r+b");
  if (u.file == nullptr) detail::fatal(message + std::strerror(errno));
  // For example, in a file of 1000 bytes, replacing the line at [200, 220) with 32 bytes gives a
  // size of 1012 and an offset of 232, just after the new line.
  u.size = u.size - (end - start) + text.size();
  u.state = Unit::State::kIdle;
  u.offset = start + text.size();
  // The stored bounds no longer describe the file, so a second rewrite straight after this one is
  // refused.
  u.has_last = false;
  u.line = line;
}

int read_formatted(int unit, const Format& format, std::initializer_list<Item> items, Branch branch,
                   std::optional<int> record, std::string* message) {
  Unit& u = detail::connected_unit(unit, "read");
  // The record or line the transfer stands at; named in a diagnostic only.
  const bool direct = record || u.access == Access::kDirect;
  // Set by the record sources below as they fetch, and captured by reference, so a diagnostic
  // names the record or line reached, not the one the read began at.
  std::int64_t place = 0;
  auto result = [&](const ReadFailure& f) {
    if (f.code == kDone) return kDone;
    const std::string text =
        (direct ? detail::where_record(unit, u, place) : detail::where_line(unit, u, place)) +
        ": " + f.message;
    // A failure is returned only if `branch` covers its code; otherwise it is fatal. `message` is
    // left alone on success.
    if ((f.code == kEnd && detail::has(branch, Branch::kEnd)) ||
        (f.code == kError && detail::has(branch, Branch::kError))) {
      if (message != nullptr) *message = text;
      return f.code;
    }
    detail::fatal(text);
  };

  if (direct) {
    if (!record) {
      detail::fatal(detail::where(unit, u) + ": a direct-access read needs a record number");
    }
    // The source can return just a code, so its reason travels here and replaces the empty message
    // afterwards.
    std::string refusal;
    long next = *record;
    ReadFailure f = read_fields(format, items, [&](std::string_view* out) {
      place = next;
      const std::size_t length = static_cast<std::size_t>(u.record_length);
      // Record numbers start at one: with length 80, record 3 begins at byte 160. A number below
      // one wraps here but is refused before the offset is used.
      const std::uint64_t at = static_cast<std::uint64_t>(next - 1) * length;
      if (u.access != Access::kDirect) {
        refusal = "direct read on a sequential unit";
      } else if (next < 1 || at >= u.size) {
        // Rounds up to count a partial last record: 250 bytes at length 80 make 4 records. A
        // missing record is kError, not kEnd, so an end branch does not catch it.
        refusal = "no such record (the file has " + std::to_string((u.size + length - 1) / length) +
                  " records)";
      } else {
        std::string& bytes = u.direct_bytes;
        bytes.resize(length);
        std::fseek(u.file, static_cast<long>(at), SEEK_SET);
        // Cut to the bytes really read; read_fields treats the missing columns as blanks.
        bytes.resize(std::fread(bytes.data(), 1, length, u.file));
        ++next;
        *out = bytes;
        return kDone;
      }
      return kError;
    });
    if (!refusal.empty()) f.message = refusal;
    return result(f);
  }

  detail::begin_read(unit, u);
  ReadFailure f = read_fields(format, items, [&](std::string_view* out) {
    if (!u.in.next_line(out, &u.last_start, &u.last_end)) {
      // At the end of the file the diagnostic names the line that would have come next, while the
      // unit's own count stays put.
      place = u.line + 1;
      return kEnd;
    }
    // Allows rewrite_last_read to replace this line. It is set before the fields convert, so a
    // line with a bad field is consumed and can still be replaced; after a read of several lines,
    // the bounds are those of the last.
    u.has_last = true;
    place = ++u.line;
    return kDone;
  });
  if (f.code == kEnd) f.message = "end of file";
  return result(f);
}

}  // namespace recio
