// fuzz_format: an arbitrary format text and an arbitrary record.
//
// The input up to its first line end is the format text, the rest the record (which may run
// over several lines, for a format that takes several records).  Format::parse must take any
// text; when it compiles, its printed form must read back as a program (that compiles to the
// same form again where its numbers can be spelt), any caret on the last top-level group.
// The model compiles the text itself, as the manual describes formats.  Then, with as many
// items as the record's length gives (modulo 23), each of the kind its edit descriptor asks
// for:
//   - the record is read sequentially and as direct records;
//   - values (the ones read, and others made from the record's bytes) are written
//     sequentially and to direct records;
// and every outcome is compared with the reference model: codes, item values, and the exact
// bytes written, so that every field is checked for its width and its text.  The length of
// the format text chooses the branches of the reads (modulo 4); one length in 31 gives the
// first item the wrong kind, which must end the program.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "recio/recio.hpp"

namespace {

using fuzzing::Event;
using fuzzing::Slot;
using fuzzing::Step;
using Kind = recio::Item::Kind;

constexpr int kSequentialIn = 31;
constexpr int kDirectIn = 32;
constexpr int kSequentialOut = 33;
constexpr int kDirectOut = 34;

constexpr long kWalkBudget = 1L << 20;
constexpr std::int64_t kMaxColumns = 1 << 16;

// Reads bytes of the record cyclically, as the source of values to write.
class Bytes {
 public:
  explicit Bytes(std::string_view b) : b_(b) {}
  std::uint8_t next() {
    if (b_.empty()) return static_cast<std::uint8_t>(i_++ * 37u);
    return static_cast<std::uint8_t>(b_[i_++ % b_.size()]);
  }
  std::uint64_t next64() {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = v << 8 | next();
    return v;
  }

 private:
  std::string_view b_;
  std::size_t i_ = 0;
};

double notable_real(unsigned k) {
  static const double kReals[] = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  0.5,
                                  -0.5,
                                  0.125,
                                  2.5,
                                  -0.004,
                                  0.005,
                                  9.995,
                                  99.995,
                                  999999.5,
                                  1e15,
                                  -1e22,
                                  1e300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::min(),
                                  1.0 / 3,
                                  6849900.0,
                                  321800.0,
                                  -3.33};
  return kReals[k % (sizeof kReals / sizeof kReals[0])];
}

std::int32_t notable_int(unsigned k) {
  static const std::int32_t kInts[] = {0,
                                       -1,
                                       1,
                                       9,
                                       -9,
                                       10,
                                       99999,
                                       -9999,
                                       -99999,
                                       100000,
                                       1963,
                                       2021,
                                       std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max()};
  return kInts[k % (sizeof kInts / sizeof kInts[0])];
}

// The value written for item k: the one read when there is one, else one made from bytes.
recio::Value value_for(Kind kind, const Slot& read, bool read_ok, Bytes& bytes) {
  const unsigned how = bytes.next() % 4u;
  if (kind == Kind::kInt) {
    if (how == 0 && read_ok) return read.i;
    if (how <= 1)
      return static_cast<std::int32_t>(static_cast<std::int16_t>(bytes.next() << 8 | bytes.next()));
    if (how == 2) return notable_int(bytes.next());
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes.next64()));
  }
  double d;
  if (how == 0 && read_ok) {
    d = kind == Kind::kReal4 ? static_cast<double>(read.f) : read.d;
  } else if (how <= 1) {
    const int scale = bytes.next() % 7;
    d = static_cast<std::int16_t>(bytes.next() << 8 | bytes.next()) / std::pow(10.0, scale);
  } else if (how == 2) {
    d = notable_real(bytes.next());
  } else {
    const std::uint64_t bits = bytes.next64();
    std::memcpy(&d, &bits, sizeof d);
  }
  if (kind == Kind::kReal4) return static_cast<float>(d);
  return d;
}

void check_format(std::string_view text, const recio::Format& format, bool has_group) {
  FUZZ_EXPECT(format.text() == text, "the format keeps its text");
  const std::string described = format.describe();
  fuzzing::Program program;
  FUZZ_EXPECT(fuzzing::parse_described(described, &program),
              "printed form \"" + fuzzing::escaped(described) + "\"");
  // A caret marks the last top-level group.
  int depth = 0, last_group = -1;
  bool spellable = true;
  for (std::size_t i = 0; i < program.steps.size(); ++i) {
    const fuzzing::Step& step = program.steps[i];
    if (step.kind == Step::Kind::kOpen && depth++ == 0) last_group = static_cast<int>(i);
    if (step.kind == Step::Kind::kClose) --depth;
    spellable &= step.width <= fuzzing::kLargestNumber && step.repeat <= fuzzing::kLargestNumber;
  }
  // A format whose text has a top-level group resumes there, and the caret shows it.
  FUZZ_EXPECT(!has_group || program.caret >= 0, "no caret in \"" + fuzzing::escaped(described) +
                                                    "\" from \"" + fuzzing::escaped(text) +
                                                    "\", which has a top-level group");
  const bool caret_on_group =
      program.caret >= 0 && program.caret < static_cast<int>(program.steps.size()) &&
      program.steps[static_cast<std::size_t>(program.caret)].kind == Step::Kind::kOpen;
  FUZZ_EXPECT(!caret_on_group || program.caret == last_group,
              "caret at " + std::to_string(program.caret) + " in \"" + fuzzing::escaped(described) +
                  "\", last top-level group at " + std::to_string(last_group));
  // The printed form, as a format text, compiles to the same program (where the caret is on
  // a group, since a text can show where it resumes only by its groups).
  if (!spellable || (program.caret >= 0 && !caret_on_group)) return;
  const std::string again = program.text();
  recio::Format reparsed("(i1)");
  std::string error;
  FUZZ_EXPECT(
      recio::Format::parse(again, &reparsed, &error),
      "\"" + fuzzing::escaped(again) + "\" from \"" + fuzzing::escaped(described) + "\": " + error);
  FUZZ_EXPECT(reparsed.describe() == described, "\"" + fuzzing::escaped(again) + "\" prints as \"" +
                                                    fuzzing::escaped(reparsed.describe()) +
                                                    "\", not \"" + fuzzing::escaped(described) +
                                                    "\"");
}

std::string joined(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += r + "\r\n";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view text = input.substr(0, nl);
  const std::string_view record =
      nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  recio::Format format("(i1)");
  std::string error;
  if (!recio::Format::parse(text, &format, &error)) {
    FUZZ_EXPECT(error.rfind("malformed format ", 0) == 0, "message \"" + error + "\"");
    return 0;
  }
  // The model walks the format as its text reads, every group as written.
  fuzzing::Program program;
  const bool compiled = fuzzing::compile_text(text, &program);
  check_format(text, format, compiled && program.caret >= 0);

  const int count = static_cast<int>(record.size() % 23);
  const auto branch = static_cast<recio::Branch>(text.size() % 4);
  const bool misuse = text.size() % 31 == 30 && count > 0;
  std::vector<Event> events;
  const fuzzing::Walk walked = compiled ? fuzzing::walk(program, program.natural_resume(), count,
                                                        &events, kWalkBudget, kMaxColumns)
                                        : fuzzing::Walk::kTooLong;
  // Beyond the model's limits the layer is still called (a hang or an overflow there is a
  // finding), unless FILE8B_FUZZ_SKIP names "format-long-walk".
  const bool predictable = walked != fuzzing::Walk::kTooLong;
  const bool predictable_write = predictable && walked != fuzzing::Walk::kLongTail;
  const bool skip_long = fuzzing::skipping("format-long-walk");
  if (!predictable && skip_long) return 0;

  // The kinds of the items, from the descriptors.
  Slot slots[fuzzing::kMaxItems];
  for (int k = 0; k < count; ++k) slots[k].kind = Kind::kInt;
  for (const Event& e : events) {
    if (e.kind != Event::Kind::kField) continue;
    Kind kind = Kind::kInt;
    if (e.step->kind == Step::Kind::kReal) {
      kind = (e.item + record.size()) % 3 == 0 ? Kind::kReal4 : Kind::kReal8;
    }
    slots[e.item].kind = kind;
  }
  if (misuse) slots[0].kind = slots[0].kind == Kind::kInt ? Kind::kReal8 : Kind::kInt;

  fuzzing::write_file("rec.txt", record);
  fuzzing::begin_session();

  // Sequential read.  The connection is kept from input to input while no failure ends the
  // program: each connection costs the layer a large zero-filled buffer.
  static bool connected = false;
  if (connected) {
    fuzzing::guarded_step([] { recio::rewind(kSequentialIn); });
  } else {
    FUZZ_EXPECT(fuzzing::guarded_step([] { recio::open(kSequentialIn, "rec.txt"); }) == -1,
                "cannot open rec.txt");
  }
  Slot actual[fuzzing::kMaxItems], expected[fuzzing::kMaxItems];
  for (int k = 0; k < count; ++k) {
    actual[k] = expected[k] = slots[k];
    actual[k].set_sentinel();
    expected[k].set_sentinel();
  }
  int code = -1;
  int status = fuzzing::guarded_step([&] {
    code = fuzzing::read_formatted_slots(kSequentialIn, format, actual, count, branch, nullptr);
  });
  connected = status == -1;
  bool read_ok = status == -1 && code == recio::kDone;
  if (predictable) {
    fuzzing::ListModel lines(record);
    const fuzzing::ReadPrediction predicted = fuzzing::predict_read(
        events, expected, recio::kEnd, [&](std::string_view* r) { return lines.next_line(r); });
    fuzzing::check_read("sequential read", status, code, branch, predicted, actual, expected,
                        count);
  }

  // Direct read of the same bytes as records of `length` from record `first`.
  const int length = 1 + static_cast<int>((record.size() * 7 + text.size()) % 90);
  const int first = static_cast<int>(text.size() % 5) - 1;
  Slot direct[fuzzing::kMaxItems], direct_expected[fuzzing::kMaxItems];
  for (int k = 0; k < count; ++k) {
    direct[k] = direct_expected[k] = slots[k];
    direct[k].set_sentinel();
    direct_expected[k].set_sentinel();
  }
  code = -1;
  status = fuzzing::guarded_step([&] {
    recio::open(kDirectIn, "rec.txt", recio::Status::kOld, recio::Access::kDirect, length);
    code = fuzzing::read_formatted_slots(kDirectIn, format, direct, count, branch, &first);
  });
  if (status != -1) connected = false;
  if (predictable) {
    int next = first;
    const fuzzing::ReadPrediction predicted =
        fuzzing::predict_read(events, direct_expected, recio::kError, [&](std::string_view* r) {
          const std::int64_t at = static_cast<std::int64_t>(next - 1) * length;
          if (next < 1 || at >= static_cast<std::int64_t>(record.size())) return false;
          *r = record.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
          ++next;
          return true;
        });
    fuzzing::check_read(
        "direct read from record " + std::to_string(first) + " of length " + std::to_string(length),
        status, code, branch, predicted, direct, direct_expected, count);
  }

  // The values to write.
  Bytes bytes(record);
  std::vector<recio::Value> values;
  for (int k = 0; k < count; ++k) {
    values.push_back(value_for(slots[k].kind, actual[k], read_ok, bytes));
  }
  bool wrong_kind = false;
  const std::vector<std::string> records =
      predictable_write ? fuzzing::expect_records(events, walked, values.data(), &wrong_kind)
                        : std::vector<std::string>();
  const bool write_ends = wrong_kind || walked == fuzzing::Walk::kNoDescriptor;

  if (predictable_write || !skip_long) {
    // Sequential write to a new file.
    fuzzing::remove_file("out.txt");
    status = fuzzing::guarded_step([&] {
      recio::open(kSequentialOut, "out.txt");
      recio::write_formatted(kSequentialOut, format, values.data(), count);
      recio::close(kSequentialOut);
    });
    if (status != -1) connected = false;
    if (predictable_write) {
      FUZZ_EXPECT(status == (write_ends ? 2 : -1),
                  "sequential write ended with status " + std::to_string(status));
      const std::string written = fuzzing::read_file("out.txt");
      const std::string want = joined(records);
      FUZZ_EXPECT(written == want, "sequential write gave \"" + fuzzing::escaped(written, 400) +
                                       "\", expected \"" + fuzzing::escaped(want, 400) + "\"");
    }

    // Direct write to a new file, from record `at` on, in records of `out_length`.
    const int out_length = 2 + static_cast<int>((text.size() * 13 + record.size()) % 100);
    const int at = 1 + static_cast<int>(record.size() % 3);
    fuzzing::remove_file("dout.txt");
    status = fuzzing::guarded_step([&] {
      recio::open(kDirectOut, "dout.txt", recio::Status::kUnknown, recio::Access::kDirect,
                  out_length);
      recio::write_formatted(kDirectOut, format, values.data(), count, at);
      recio::close(kDirectOut);
    });
    if (status != -1) connected = false;
    if (predictable_write) {
      const std::size_t columns = static_cast<std::size_t>(out_length - 2);
      std::string body;
      bool too_long = false;
      for (const std::string& r : records) {
        if (r.size() > columns) {
          too_long = true;
          break;
        }
        body += r + std::string(columns - r.size(), ' ') + "\r\n";
      }
      // The records before `at` are filled in with the first record written.
      std::string want;
      if (!body.empty()) {
        for (int r = 1; r < at; ++r) want += std::string(columns, ' ') + "\r\n";
        want += body;
      }
      FUZZ_EXPECT(status == (write_ends || too_long ? 2 : -1),
                  "direct write ended with status " + std::to_string(status));
      const std::string written = fuzzing::read_file("dout.txt");
      FUZZ_EXPECT(written == want, "direct write of records of " + std::to_string(out_length) +
                                       " from " + std::to_string(at) + " gave \"" +
                                       fuzzing::escaped(written, 400) + "\", expected \"" +
                                       fuzzing::escaped(want, 400) + "\"");
    }
  }
  fuzzing::end_session(connected);
  return 0;
}
