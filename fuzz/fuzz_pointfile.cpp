// fuzz_pointfile: arbitrary bytes as a direct points file "dpts" and a sequential one "pts".
//
// Input layout:
//   byte 0      flags: 1 write in direct mode, 2 write in sequential mode, 4 call the routines
//               in the mode that does not match the connection, 8 write far-off point numbers,
//               16 write odd values (NaN, too wide), 32 call in neither mode, 64 ask for the
//               names "0" and a missing file
//   bytes 1-3   three point numbers (signed bytes)
//   bytes 4-7   a 4-byte point number and the source of the values written
//   the rest    the contents of "dpts" up to the first zero byte and of "pts" after it (both
//               the same when there is no zero byte)
// Each file is connected by ouver1 and its points read by lectur, then written by ecrit and
// read back.  Every outcome is compared with the reference model of the record layer and the
// manual of pointfile.hpp: ier, the fields (stored as they convert), the bytes of the file
// after a write, and the ends of the program that the manual lists.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "pointfile/pointfile.hpp"
#include "recio/recio.hpp"

namespace {

using fuzzing::Event;
using fuzzing::Slot;
using Kind = recio::Item::Kind;

constexpr char kPointFormat[] = "(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)";
constexpr std::size_t kHeader = 8;
constexpr std::size_t kRecord = pointfile::kRecordLength;

// The walk of one point record, from the compiled format as the layer prints it.
const std::vector<Event>& point_events() {
  static const fuzzing::Program program = [] {
    fuzzing::Program p;
    if (!fuzzing::parse_described(recio::Format(kPointFormat).describe(), &p)) {
      fuzzing::finding("the point format does not print as a program");
    }
    return p;
  }();
  static const std::vector<Event> events = [] {
    std::vector<Event> e;
    fuzzing::walk(program, program.natural_resume(), 6, &e, 1000, 1000);
    return e;
  }();
  return events;
}

// The six outputs of lectur, as slots of the kinds the format reads.
struct Point {
  Slot slots[6];
  Point() {
    const Kind kinds[6] = {Kind::kInt,   Kind::kReal8, Kind::kReal8,
                           Kind::kReal8, Kind::kInt,   Kind::kInt};
    for (int k = 0; k < 6; ++k) {
      slots[k].kind = kinds[k];
      slots[k].set_sentinel();
    }
  }
  std::int32_t& numlu() { return slots[0].i; }
};

// Converts one record into `point` as a formatted read does; false when a field does not
// convert (the fields before it converted).
bool convert(std::string_view record, Point* point) {
  bool given = false;
  const fuzzing::ReadPrediction p =
      fuzzing::predict_read(point_events(), point->slots, recio::kEnd, [&](std::string_view* r) {
        if (given) return false;
        given = true;
        *r = record;
        return true;
      });
  return p.code == recio::kDone && !p.fatal;
}

// The 54 columns ecrit writes.
std::string point_record(int numero, double x, double y, double z, int code1, int code2) {
  const recio::Value values[6] = {numero, x, y, z, code1, code2};
  bool misuse = false;
  const std::vector<std::string> records =
      fuzzing::expect_records(point_events(), fuzzing::Walk::kDone, values, &misuse);
  if (misuse || records.size() != 1) fuzzing::finding("the point format makes no record");
  return records[0];
}

// Whether a written field comes back: asterisks do not read.
bool fits(const std::string& record) { return record.find('*') == std::string::npos; }

struct Lines {
  std::vector<std::string_view> text;   // without line ends
  std::vector<std::size_t> start, end;  // bytes [start, end), the line end included
};

Lines lines_of(std::string_view file) {
  Lines lines;
  std::size_t from = 0;
  while (from < file.size()) {
    const std::size_t nl = file.find('\n', from);
    const std::size_t stop = nl == std::string_view::npos ? file.size() : nl;
    std::string_view t = file.substr(from, stop - from);
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
    lines.text.push_back(t);
    lines.start.push_back(from);
    from = nl == std::string_view::npos ? file.size() : nl + 1;
    lines.end.push_back(from);
  }
  return lines;
}

void expect_point(const std::string& what, Point& actual, Point& expected) {
  for (int k = 0; k < 6; ++k) {
    FUZZ_EXPECT(fuzzing::same_value(actual.slots[k], expected.slots[k]),
                what + ": output " + std::to_string(k) + " is " + actual.slots[k].show() +
                    ", expected " + expected.slots[k].show());
  }
}

// lectur in direct mode, against the model.
void read_direct(const std::string& file, int numero) {
  Point actual, expected;
  int ier = -1;
  const int status = fuzzing::guarded_step([&] {
    pointfile::lectur(numero, actual.numlu(), actual.slots[1].d, actual.slots[2].d,
                      actual.slots[3].d, actual.slots[4].i, actual.slots[5].i, ier,
                      pointfile::kDirectMode);
  });
  const std::string what = "direct lectur of point " + std::to_string(numero);
  FUZZ_EXPECT(status == -1, what + ": ended with status " + std::to_string(status));
  const std::int64_t at =
      (static_cast<std::int64_t>(numero) - 1) * static_cast<std::int64_t>(kRecord);
  int want = 2;
  if (numero >= 1 && at < static_cast<std::int64_t>(file.size())) {
    const std::string_view record =
        std::string_view(file).substr(static_cast<std::size_t>(at), kRecord);
    if (convert(record, &expected)) want = expected.numlu() == numero ? 0 : 1;
  }
  FUZZ_EXPECT(ier == want,
              what + ": ier " + std::to_string(ier) + ", expected " + std::to_string(want));
  expect_point(what, actual, expected);
}

// lectur in sequential mode, against the model.
void read_sequential(const std::string& file, int numero) {
  Point actual, expected;
  int ier = -1;
  const int status = fuzzing::guarded_step([&] {
    pointfile::lectur(numero, actual.numlu(), actual.slots[1].d, actual.slots[2].d,
                      actual.slots[3].d, actual.slots[4].i, actual.slots[5].i, ier,
                      pointfile::kSequentialMode);
  });
  const std::string what = "sequential lectur of point " + std::to_string(numero);
  FUZZ_EXPECT(status == -1, what + ": ended with status " + std::to_string(status));
  int want = 2;
  for (std::string_view line : lines_of(file).text) {
    if (!convert(line, &expected)) {
      want = 3;
      break;
    }
    if (expected.numlu() == numero) {
      want = 0;
      break;
    }
  }
  FUZZ_EXPECT(ier == want,
              what + ": ier " + std::to_string(ier) + ", expected " + std::to_string(want));
  expect_point(what, actual, expected);
}

// Connects `name` by ouver1; the manual's ier and mode.
bool connect(const std::string& name, float want_mode) {
  int ier = -1;
  float mode = -1;
  const int status = fuzzing::guarded_step([&] { pointfile::ouver1(name, ier, mode); });
  FUZZ_EXPECT(status == -1 && ier == 0 && mode == want_mode,
              "ouver1 \"" + name + "\": status " + std::to_string(status) + ", ier " +
                  std::to_string(ier) + ", mode " + std::to_string(mode));
  return true;
}

struct Values {
  double x, y, z;
  int code1, code2;
};

Values values_from(const std::uint8_t* h, bool odd) {
  std::int32_t raw;
  std::memcpy(&raw, h + 4, sizeof raw);
  Values v{raw / 1000.0, -static_cast<double>(raw) / 3.0, (raw % 100000) / 7.0, h[1] % 10,
           -(h[2] % 100)};
  if (odd) {
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), 1e12, -0.0005,
                          -std::numeric_limits<double>::infinity(), 99999999.9995};
    v.x = odd[h[3] % 5];
    v.z = odd[(h[3] / 5) % 5];
    v.code1 = raw;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const unsigned flags = data[0];
  const int numbers[3] = {static_cast<std::int8_t>(data[1]), static_cast<std::int8_t>(data[2]),
                          static_cast<std::int8_t>(data[3])};
  std::int32_t far_number;
  std::memcpy(&far_number, data + 4, sizeof far_number);
  const std::string_view rest(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
  const std::size_t zero = rest.find('\0');
  const std::string direct_file(rest.substr(0, zero));
  const std::string sequential_file(zero == std::string_view::npos ? rest : rest.substr(zero + 1));
  const Values v = values_from(data, (flags & 16u) != 0);
  // Far-off numbers stay within what a file of a few megabytes can hold.
  const int numero = (flags & 8u) != 0 ? far_number % 40000 : numbers[0];

  fuzzing::write_file("dpts", direct_file);
  fuzzing::write_file("pts", sequential_file);
  fuzzing::begin_session();

  // The direct file.
  connect("dpts", pointfile::kDirectMode);
  for (int n : numbers) read_direct(direct_file, n);
  if ((flags & 1u) != 0) {
    const int status = fuzzing::guarded_step(
        [&] { pointfile::ecrit(numero, v.x, v.y, v.z, v.code1, v.code2, pointfile::kDirectMode); });
    const std::string what = "direct ecrit of point " + std::to_string(numero);
    const std::string after = fuzzing::read_file("dpts");
    if (numero < 1) {
      FUZZ_EXPECT(status == 2, what + ": status " + std::to_string(status));
      FUZZ_EXPECT(after == direct_file, what + ": the file changed");
    } else {
      FUZZ_EXPECT(status == -1, what + ": status " + std::to_string(status));
      // The gap up to the record is blank records; the record is its text and CR LF.
      const std::size_t at = static_cast<std::size_t>(numero - 1) * kRecord;
      std::string want = direct_file;
      for (std::size_t o = want.size(); o < at; ++o) {
        const std::size_t column = o % kRecord;
        want += column == kRecord - 2 ? '\r' : column == kRecord - 1 ? '\n' : ' ';
      }
      const std::string record = point_record(numero, v.x, v.y, v.z, v.code1, v.code2);
      want.replace(at, std::min(kRecord, want.size() - std::min(at, want.size())), record + "\r\n");
      FUZZ_EXPECT(after == want, what + ": the file is \"" + fuzzing::escaped(after, 300) +
                                     "\", expected \"" + fuzzing::escaped(want, 300) + "\"");
      read_direct(after, numero);
    }
  }
  if ((flags & 4u) != 0) {
    // A search in sequential mode on a direct connection ends the program.
    connect("dpts", pointfile::kDirectMode);
    Point p;
    int ier = -1;
    const int status = fuzzing::guarded_step([&] {
      pointfile::lectur(numbers[1], p.numlu(), p.slots[1].d, p.slots[2].d, p.slots[3].d,
                        p.slots[4].i, p.slots[5].i, ier, pointfile::kSequentialMode);
    });
    FUZZ_EXPECT(status == 2, "sequential lectur on a direct connection: status " +
                                 std::to_string(status) + ", ier " + std::to_string(ier));
  }

  // The sequential file.
  connect("pts", pointfile::kSequentialMode);
  for (int n : numbers) read_sequential(sequential_file, n);
  if ((flags & 2u) != 0) {
    const int status = fuzzing::guarded_step([&] {
      pointfile::ecrit(numero, v.x, v.y, v.z, v.code1, v.code2, pointfile::kSequentialMode);
    });
    const std::string what = "sequential ecrit of point " + std::to_string(numero);
    // A sequential write may still be buffered: the file is read once it is closed.
    if (status == -1) fuzzing::guarded_step([] { recio::close(pointfile::kUnit); });
    const std::string after = fuzzing::read_file("pts");
    const std::string record = point_record(numero, v.x, v.y, v.z, v.code1, v.code2);
    // The first record that carries the number, or a record on the way that does not convert.
    const Lines lines = lines_of(sequential_file);
    int found = -1;
    bool bad = false;
    for (std::size_t i = 0; i < lines.text.size() && found < 0 && !bad; ++i) {
      Point p;
      if (!convert(lines.text[i], &p)) {
        bad = true;
      } else if (p.numlu() == numero) {
        found = static_cast<int>(i);
      }
    }
    if (bad) {
      FUZZ_EXPECT(status == 2, what + ": a record on the way does not convert, status " +
                                   std::to_string(status));
      FUZZ_EXPECT(after == sequential_file, what + ": the file changed");
    } else {
      FUZZ_EXPECT(status == -1, what + ": status " + std::to_string(status));
      if (found >= 0) {
        const std::size_t i = static_cast<std::size_t>(found);
        const std::string want = sequential_file.substr(0, lines.start[i]) + record + "\r\n" +
                                 sequential_file.substr(lines.end[i]);
        FUZZ_EXPECT(after == want, what + ": the file is \"" + fuzzing::escaped(after, 300) +
                                       "\", expected \"" + fuzzing::escaped(want, 300) + "\"");
      } else {
        FUZZ_EXPECT(after.rfind(sequential_file, 0) == 0,
                    what + ": the records before the new one changed");
      }
      // The point reads back from its own record.
      connect("pts", pointfile::kSequentialMode);
      if (fits(record)) {
        Point p;
        int ier = -1;
        fuzzing::guarded_step([&] {
          pointfile::lectur(numero, p.numlu(), p.slots[1].d, p.slots[2].d, p.slots[3].d,
                            p.slots[4].i, p.slots[5].i, ier, pointfile::kSequentialMode);
        });
        FUZZ_EXPECT(ier == 0, what + ": reads back with ier " + std::to_string(ier) + " from \"" +
                                  fuzzing::escaped(after, 300) + "\"");
      }
      read_sequential(after, numbers[2]);
    }
  }
  if ((flags & 4u) != 0) {
    // A direct read on a sequential connection finds no record.
    connect("pts", pointfile::kSequentialMode);
    Point p;
    int ier = -1;
    const int status = fuzzing::guarded_step([&] {
      pointfile::lectur(numbers[2], p.numlu(), p.slots[1].d, p.slots[2].d, p.slots[3].d,
                        p.slots[4].i, p.slots[5].i, ier, pointfile::kDirectMode);
    });
    FUZZ_EXPECT(status == -1 && ier == 2, "direct lectur of point " + std::to_string(numbers[2]) +
                                              " on a sequential connection: status " +
                                              std::to_string(status) + ", ier " +
                                              std::to_string(ier));
  }
  if ((flags & 4u) != 0) {
    // A direct write on a sequential connection ends the program, whatever the number.
    connect("pts", pointfile::kSequentialMode);
    const std::string before = fuzzing::read_file("pts");
    const int status = fuzzing::guarded_step([&] {
      pointfile::ecrit(numbers[1], v.x, v.y, v.z, v.code1, v.code2, pointfile::kDirectMode);
    });
    FUZZ_EXPECT(status == 2, "direct ecrit of point " + std::to_string(numbers[1]) +
                                 " on a sequential connection: status " + std::to_string(status));
    FUZZ_EXPECT(fuzzing::read_file("pts") == before,
                "direct ecrit on a sequential connection changed the file");
  }
  if ((flags & 32u) != 0) {
    // In neither mode nothing is read or written.
    const float modes[2] = {3.0f, std::numeric_limits<float>::quiet_NaN()};
    for (float mode : modes) {
      connect("dpts", pointfile::kDirectMode);
      Point p, untouched;
      int ier = -1;
      const std::string before = fuzzing::read_file("dpts");
      const int status = fuzzing::guarded_step([&] {
        pointfile::lectur(numbers[0], p.numlu(), p.slots[1].d, p.slots[2].d, p.slots[3].d,
                          p.slots[4].i, p.slots[5].i, ier, mode);
        pointfile::ecrit(numero, v.x, v.y, v.z, v.code1, v.code2, mode);
      });
      FUZZ_EXPECT(status == -1 && ier == 0, "neither mode: status " + std::to_string(status) +
                                                ", ier " + std::to_string(ier));
      expect_point("neither mode", p, untouched);
      FUZZ_EXPECT(fuzzing::read_file("dpts") == before, "neither mode changed the file");
    }
  }
  if ((flags & 64u) != 0) {
    int ier = -1;
    float mode = 5.0f;
    fuzzing::guarded_step([&] { pointfile::ouver1("0", ier, mode); });
    FUZZ_EXPECT(ier == 2 && mode == 5.0f, "ouver1 \"0\": ier " + std::to_string(ier));
    fuzzing::guarded_step([&] { pointfile::ouver1("dmissing", ier, mode); });
    FUZZ_EXPECT(ier == 1 && mode == pointfile::kDirectMode,
                "ouver1 of a missing file: ier " + std::to_string(ier));
    fuzzing::guarded_step([&] { pointfile::ouver1("Dmissing", ier, mode); });
    FUZZ_EXPECT(ier == 1 && mode == pointfile::kSequentialMode,
                "ouver1 of a missing file: ier " + std::to_string(ier));
  }
  fuzzing::end_session();
  return 0;
}
