// fuzz_list_reader: arbitrary bytes as a file read by list-directed and formatted reads.
//
// The first byte chooses the reads, the rest is the file (see below for one that starts with
// \x01):
//   bits 0-1  the branches of every read: none, error, end, both
//   bits 2-4  the item lists, taken in turn read after read
//   bits 5-7  the format of the formatted reads that follow the list-directed ones
// Each read is predicted by the reference model of the manual and the outcome compared:
// the return code, or the end of the program when the failure was not branched on, and the
// value of every item (a text is always exactly 14 characters).  A bounded number of
// list-directed reads is made, then the unit is rewound and read under the format, then
// rewound again for both kinds of read in turn; only this last round makes the reads that
// end the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "recio/cursor.hpp"
#include "recio/recio.hpp"

namespace {

using fuzzing::Slot;
using Kind = recio::Item::Kind;

constexpr int kUnit = 21;
constexpr int kReads = 48;
constexpr std::size_t kBlockSize = recio::detail::kDefaultBlock;  // the layer's read block

constexpr Kind I = Kind::kInt;
constexpr Kind D = Kind::kReal8;
constexpr Kind F = Kind::kReal4;
constexpr Kind T = Kind::kText;

// Item lists: each mix is a sequence of lists taken in turn.
const std::vector<std::vector<std::vector<Kind>>> kMixes = {
    {{I, D, D, D, D}},                                 // a point data record
    {{T}},                                             // a file name
    {{F, I}},                                          //
    {{I, D, D, D, D}, {T}, {F, I}},                    //
    {{I}, {D}, {F}, {T}},                              // one value a line
    {{D, D, D, D}, {D, D}, {D, D, D}, {T}, {I}, {I}},  // the parameters file
    {{T, T, D}, {I, I, I, I, I, I, I, I}},             //
    {{D, T, I, F, T, D, I}},                           //
};

const char* const kFormats[] = {
    "(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)",
    "(f10.2,2x,f10.2,2x,f10.2)",
    "(80(i6,1x))",
    "(2x,80(i1,6x))",
    "(80(f6.2,1x))",
    "(i4,f10.0,f8.3,1x,i2)",
    "(3(i3),2(f5.1))",
    "(1x,i10,(f20.5))",
};

void set_kinds(Slot* slots, const std::vector<Kind>& kinds) {
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    slots[k].kind = kinds[k];
    slots[k].set_sentinel();
  }
}

// What a read leaves: the reads go on, the file has ended, the program has, or the read was
// not made.
enum class After { kGoOn, kEndOfFile, kProgramEnded, kHeldBack };

After after(int status, int code) {
  if (status != -1) return After::kProgramEnded;
  return code == recio::kEnd ? After::kEndOfFile : After::kGoOn;
}

// Every connection costs the layer a large zero-filled buffer, by far the dearest part of an
// input; so reads predicted to end the program are made only where `may_end` says, and the
// connection is kept otherwise.

// One list-directed read on the unit, checked against the model.
After list_read(fuzzing::ListModel& model, const std::vector<Kind>& kinds, recio::Branch branch,
                bool may_end, const std::string& what) {
  Slot actual[fuzzing::kMaxItems], expected[fuzzing::kMaxItems];
  const int n = static_cast<int>(kinds.size());
  set_kinds(actual, kinds);
  set_kinds(expected, kinds);
  fuzzing::ListModel next = model;
  fuzzing::ReadPrediction predicted;
  predicted.code = next.read(expected, n);
  if (!may_end && fuzzing::ends_program(predicted, branch)) return After::kHeldBack;
  model = next;
  int code = -1;
  const int status =
      fuzzing::guarded_step([&] { code = fuzzing::read_list_slots(kUnit, actual, n, branch); });
  fuzzing::check_read(what, status, code, branch, predicted, actual, expected, n);
  for (int k = 0; k < n; ++k) {
    if (actual[k].kind == Kind::kText && actual[k].s != "<untouched>") {
      FUZZ_EXPECT(actual[k].s.size() == static_cast<std::size_t>(recio::kTextWidth),
                  what + ": a text of " + std::to_string(actual[k].s.size()) + " characters");
    }
  }
  return after(status, code);
}

// One formatted read on the unit, checked against the model.
After formatted_read(fuzzing::ListModel& model, const recio::Format& format,
                     const fuzzing::Program& program, recio::Branch branch, bool may_end,
                     const std::string& what) {
  // As many items as one record of the format takes, at most a dozen.
  std::vector<fuzzing::Event> events;
  fuzzing::walk(program, program.natural_resume(), 12, &events, 100000,
                static_cast<std::int64_t>(recio::detail::kMaxRecord));
  std::vector<Kind> kinds;
  for (const fuzzing::Event& e : events) {
    if (e.kind == fuzzing::Event::Kind::kRecord && e.record > 0) break;
    if (e.kind != fuzzing::Event::Kind::kField) continue;
    const bool real = e.step->kind == fuzzing::Step::Kind::kReal;
    kinds.push_back(real ? (e.item % 2 == 0 ? D : F) : I);
  }
  const int n = static_cast<int>(kinds.size());
  fuzzing::walk(program, program.natural_resume(), n, &events, 100000,
                static_cast<std::int64_t>(recio::detail::kMaxRecord));
  Slot actual[fuzzing::kMaxItems], expected[fuzzing::kMaxItems];
  set_kinds(actual, kinds);
  set_kinds(expected, kinds);
  fuzzing::ListModel next = model;
  const fuzzing::ReadPrediction predicted = fuzzing::predict_read(
      events, expected, recio::kEnd, [&](std::string_view* r) { return next.next_line(r); });
  if (!may_end && fuzzing::ends_program(predicted, branch)) return After::kHeldBack;
  model = next;
  int code = -1;
  const int status = fuzzing::guarded_step(
      [&] { code = fuzzing::read_formatted_slots(kUnit, format, actual, n, branch, nullptr); });
  fuzzing::check_read(what, status, code, branch, predicted, actual, expected, n);
  return after(status, code);
}

// Puts the unit at the start of the file: rewound when it is still connected, else
// connected anew.
void connect(bool* connected) {
  if (*connected) {
    fuzzing::guarded_step([&] { recio::rewind(kUnit); });
    return;
  }
  const int status = fuzzing::guarded_step([&] { recio::open(kUnit, "list.txt"); });
  FUZZ_EXPECT(status == -1, "cannot open the scratch file");
  *connected = true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A file that starts with \x01 and two bytes of offset is read behind one line of blanks
  // that fills all but `offset` bytes of the layer's first 4 MiB block, so that its values and
  // lines straddle the end of the block.  Each round of reads then starts with a formatted
  // read of that line (a line of blanks reads as zeros).
  static std::string padded;
  const bool behind_block = bytes.size() >= 3 && bytes[0] == '\x01';
  if (behind_block) {
    const std::size_t offset =
        (static_cast<unsigned char>(bytes[1]) << 8 | static_cast<unsigned char>(bytes[2])) % 8192u;
    padded.assign(kBlockSize - offset - 1, ' ');
    padded += '\n';
    padded.append(bytes.substr(3));
    bytes = padded;
  }
  const auto branch = static_cast<recio::Branch>(mode & 3u);
  const auto& mix = kMixes[(mode >> 2) & 7u];
  const char* const format_text = kFormats[(mode >> 5) & 7u];
  const recio::Format format(format_text);
  fuzzing::Program program;
  FUZZ_EXPECT(fuzzing::parse_described(format.describe(), &program), format.describe());

  fuzzing::write_file("list.txt", bytes);
  fuzzing::ListModel model(bytes);
  fuzzing::begin_session();
  // The connection stays from one input to the next while no failure ends the program.
  static bool connected = false;
  connect(&connected);
  auto pass_block = [&] {
    if (behind_block) formatted_read(model, format, program, branch, false, "the line of blanks");
  };
  // List-directed reads until the end of the file or a failure that ends the program.
  pass_block();
  After state = After::kGoOn;
  for (int r = 0; state == After::kGoOn && r < kReads; ++r) {
    state = list_read(model, mix[static_cast<std::size_t>(r) % mix.size()], branch, false,
                      "list read " + std::to_string(r));
  }
  // The same bytes again from the start under the format.
  connected = state != After::kProgramEnded;
  connect(&connected);
  model.rewind();
  pass_block();
  state = After::kGoOn;
  for (int r = 0; state == After::kGoOn && r < kReads; ++r) {
    state = formatted_read(
        model, format, program, branch, false,
        std::string("formatted read ") + std::to_string(r) + " under " + format_text);
  }
  // Both kinds of read in turn from the start.
  connected = state != After::kProgramEnded;
  connect(&connected);
  model.rewind();
  pass_block();
  state = After::kGoOn;
  for (int r = 0; state == After::kGoOn && r < kReads; ++r) {
    const std::string what = "mixed read " + std::to_string(r);
    state = r % 2 == 0 ? list_read(model, mix[static_cast<std::size_t>(r / 2) % mix.size()], branch,
                                   true, what)
                       : formatted_read(model, format, program, branch, true, what);
  }
  connected = state != After::kProgramEnded;
  fuzzing::end_session(connected);
  return 0;
}
