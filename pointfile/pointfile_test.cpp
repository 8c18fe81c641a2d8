#include "pointfile/pointfile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "testutil/testutil.hpp"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Points files built by the test itself.

struct Point {
  int n;
  double x, y, z;
  int code1, code2;
};

// One record as the layout puts it, produced independently of the code under test.
std::string line(const Point& p) {
  char buffer[128];
  const int length = std::snprintf(buffer, sizeof buffer, "%5d  %12.3f  %12.3f  %10.3f %4d%4d", p.n,
                                   p.x, p.y, p.z, p.code1, p.code2);
  EXPECT_EQ(length, pointfile::kTextColumns) << buffer;
  return buffer;
}

// Point i of the standard files: values exact in binary, x negative for small i.
Point point(int i) {
  return {i, 1000.5 * i - 3000.25, 250000.125 + 0.5 * i, -12.375 * i, 100 + i, 9000 + i};
}

std::vector<Point> points(int count) {
  std::vector<Point> result;
  for (int i = 1; i <= count; ++i) result.push_back(point(i));
  return result;
}

std::string crlf_file(const std::vector<Point>& pts) {
  std::string text;
  for (const Point& p : pts) text += line(p) + "\r\n";
  return text;
}

const std::string kBlankRecord = std::string(pointfile::kTextColumns, ' ') + "\r\n";

using testutil::read_file;
using testutil::write_file;

// The bytes of record `n` (from 1) of a file of 56-character records.
std::string record(const std::string& bytes, int n) {
  return bytes.substr(static_cast<std::size_t>(n - 1) * pointfile::kRecordLength,
                      pointfile::kRecordLength);
}

// ---------------------------------------------------------------------------------------
// The console routines run in a child process, the test driver, with standard input from a
// file and standard output and standard error captured.

struct DriverRun {
  int status = -1;
  std::string out;     // standard output: what the routine wrote to the console
  std::string err;     // standard error
  std::string result;  // what the routine returned, as the driver prints it
};

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the driver in the current folder (the test's own) with `args` after its result file.
DriverRun run_driver(const std::vector<std::string>& args, const std::string& input = "") {
  write_file("drv_in", input);
  fs::remove("drv_result");
  std::string command = "(" + shell_quote(POINTFILE_TEST_DRIVER) + " drv_result";
  for (const std::string& arg : args) command += " " + shell_quote(arg);
  command += " <drv_in >drv_out 2>drv_err); echo $? >drv_rc";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  DriverRun run;
  std::istringstream(read_file("drv_rc")) >> run.status;
  run.out = read_file("drv_out");
  run.err = read_file("drv_err");
  run.result = read_file("drv_result");
  if (!run.result.empty() && run.result.back() == '\n') run.result.pop_back();
  return run;
}

// What lectur returned in the driver.
struct Read {
  int ier = -1;
  Point p{};
  std::string out;  // console output of the call (read_point only)
};

// The driver's outputs before lectur runs: a field left alone reads back as these.
constexpr Point kUnchanged{-999, -1.5, -2.5, -3.5, -77, -88};

// Opens `name` with ouver1 in the driver, then calls lectur with the mode `mode` for each of
// `numeros` in turn; `out` collects the console output of all the calls.
std::vector<Read> read_points(const std::string& name, const std::string& mode,
                              const std::vector<int>& numeros, std::string* out) {
  std::vector<std::string> args = {"lectur", name, mode};
  for (int numero : numeros) args.push_back(std::to_string(numero));
  const DriverRun run = run_driver(args);
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.result);
  std::vector<Read> reads(numeros.size());
  for (Read& read : reads) {
    lines >> read.ier >> read.p.n >> read.p.x >> read.p.y >> read.p.z >> read.p.code1 >>
        read.p.code2;
  }
  EXPECT_FALSE(lines.fail()) << "result: " << run.result << "\nstderr: " << run.err;
  *out = run.out;
  return reads;
}

Read read_point(const std::string& name, const std::string& mode, int numero) {
  std::string out;
  Read read = read_points(name, mode, {numero}, &out).front();
  read.out = out;
  return read;
}

void expect_point(const Point& got, const Point& want) {
  EXPECT_EQ(got.n, want.n);
  EXPECT_DOUBLE_EQ(got.x, want.x);
  EXPECT_DOUBLE_EQ(got.y, want.y);
  EXPECT_DOUBLE_EQ(got.z, want.z);
  EXPECT_EQ(got.code1, want.code1);
  EXPECT_EQ(got.code2, want.code2);
}

// The death-test pattern for exactly one diagnostic line: "file8b: " `message`, then the line
// end, and nothing else on standard error.
std::string diagnostic(std::string_view message) {
  std::string re = "^file8b: ";
  for (char c : message) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) re += '\\';
    re += c;
  }
  return re + "\n$";
}

// A fatal failure: exit status 2 and exactly the one diagnostic line `err` on standard error.
void expect_fatal(const DriverRun& run, const std::string& err) {
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, err);
}

// Each test runs in a fresh folder of its own, which it leaves and removes at the end.
class PointFileTest : public testutil::FileTest {
 protected:
  void TearDown() override {
    recio::close(pointfile::kUnit);
    testutil::FileTest::TearDown();
  }

  // Opens `name` in this process with ouver1; the mode it chose.
  static float open(const std::string& name) {
    int ier = -1;
    float mode = 0.0f;
    pointfile::ouver1(name, ier, mode);
    EXPECT_EQ(ier, 0) << name;
    return mode;
  }
};

using PointFileDeathTest = PointFileTest;

// ---------------------------------------------------------------------------------------
// lectur, direct mode.

TEST_F(PointFileTest, DirectReadTakesTheRecordOfThatNumber) {
  std::vector<Point> pts = points(10);
  const Point other{12, 7.125, 8.25, 9.5, 70, 71};
  pts[6] = other;  // record 7 carries number 12
  write_file("dpts.dat", crlf_file(pts));

  struct Case {
    int numero;
    int ier;
    Point want;
    const char* out;
  };
  const Case cases[] = {
      {3, 0, pts[2], "\r\n"},   // fields of line 3
      {1, 0, pts[0], "\r\n"},   // first record
      {10, 0, pts[9], "\r\n"},  // last record
      {7, 1, other, "\r\n"},    // another number: fields returned all the same
      {0, 2, kUnchanged, ""},   // below the first record
      {11, 2, kUnchanged, ""},  // past the end
      {-4, 2, kUnchanged, ""},  // negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("numero " + std::to_string(c.numero));
    const Read read = read_point("dpts.dat", "1.0", c.numero);
    EXPECT_EQ(read.ier, c.ier);
    expect_point(read.p, c.want);
    EXPECT_EQ(read.out, c.out);
  }
  // A direct read on a sequential connection fails, point 0 included.
  write_file("pts.dat", crlf_file(pts));
  for (int numero : {0, 3}) {
    SCOPED_TRACE("sequential connection, numero " + std::to_string(numero));
    const Read read = read_point("pts.dat", "1.0", numero);
    EXPECT_EQ(read.ier, 2);
    expect_point(read.p, kUnchanged);
    EXPECT_EQ(read.out, "");
  }
}

TEST_F(PointFileTest, DirectReadOfLfOnlyLinesShiftsColumnsFromRecordTwo) {
  // Lines 2 and 3 pack distinct digits into every field, so that each shifted field is
  // recognisable.
  const Point packed{12345, 12345678.901, -2345678.125, 123456.789, 1234, 5678};
  write_file("dlf.dat", line(point(1)) + "\n" + line(packed) + "\n" + line(packed) + "\n" +
                            line(point(4)) + "\n");

  const Read first = read_point("dlf.dat", "1.0", 1);
  EXPECT_EQ(first.ier, 0);
  expect_point(first.p, point(1));
  EXPECT_EQ(first.out, "\r\n");

  // Record n starts n - 1 characters into line n, so every field takes its columns from
  // further right (a minus sign or a digit may fall into a skipped column).  The line's LF
  // then lies inside the last field, where it is no blank: the read fails there, after the
  // fields before it have been stored.
  struct Case {
    int numero;
    Point want;  // the second code is not promised
  };
  const Case cases[] = {
      {2, {2345, 2345678.901, 2345678.125, 23456.789, 2345, 0}},
      {3, {345, 345678.901, 345678.125, 3456.7891, 3456, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.numero));
    const Read read = read_point("dlf.dat", "1.0", c.numero);
    EXPECT_EQ(read.ier, 2);
    EXPECT_EQ(read.p.n, c.want.n);
    EXPECT_DOUBLE_EQ(read.p.x, c.want.x);
    EXPECT_DOUBLE_EQ(read.p.y, c.want.y);
    EXPECT_DOUBLE_EQ(read.p.z, c.want.z);
    EXPECT_EQ(read.p.code1, c.want.code1);
    EXPECT_EQ(read.out, "");
  }
}

// ---------------------------------------------------------------------------------------
// lectur, sequential mode.

TEST_F(PointFileTest, SequentialReadSearchesFromTheFirstRecord) {
  std::vector<Point> pts = points(10);
  pts[8] = {4, -9.5, -9.25, -9.125, 49, 94};  // number 4 again in record 9
  write_file("pts.dat", crlf_file(pts));

  // Record 3 has a letter in its y field.
  std::vector<Point> bad_pts = points(6);
  std::string bad = crlf_file(bad_pts);
  const std::size_t y_digit = 2 * pointfile::kRecordLength + 23;  // column 24 of record 3
  ASSERT_TRUE(bad[y_digit] >= '0' && bad[y_digit] <= '9') << bad.substr(0, 3 * 56);
  bad[y_digit] = 'a';
  write_file("bad.dat", bad);

  struct Case {
    const char* file;
    int numero;
    int ier;
    Point want;
    const char* out;
  };
  // After a record that does not convert, the fields before the bad one hold its values.
  const Point partly_read{
      3, bad_pts[2].x, kUnchanged.y, kUnchanged.z, kUnchanged.code1, kUnchanged.code2};
  const Case cases[] = {
      {"pts.dat", 4, 0, pts[3], "\r\n"},      // the first of two records carrying 4
      {"pts.dat", 1, 0, pts[0], "\r\n"},      // first record
      {"pts.dat", 10, 0, pts[9], "\r\n"},     // last record
      {"pts.dat", 99, 2, pts[9], ""},         // absent: outputs hold the last record
      {"bad.dat", 2, 0, bad_pts[1], "\r\n"},  // found before the bad record
      {"bad.dat", 6, 3, partly_read, ""},     // the bad record lies on the way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " numero " + std::to_string(c.numero));
    const Read read = read_point(c.file, "2.0", c.numero);
    EXPECT_EQ(read.ier, c.ier);
    if (c.ier == 3) {
      // Fields after the failing one are not promised either way.
      EXPECT_EQ(read.p.n, c.want.n);
      EXPECT_DOUBLE_EQ(read.p.x, c.want.x);
    } else {
      expect_point(read.p, c.want);
    }
    EXPECT_EQ(read.out, c.out);
  }

  // Searches one after another on one connection each start from the first record.
  std::string out;
  const std::vector<Read> reads = read_points("pts.dat", "2.0", {10, 2, 99, 1}, &out);
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].ier, 0);
  expect_point(reads[0].p, pts[9]);
  EXPECT_EQ(reads[1].ier, 0);
  expect_point(reads[1].p, pts[1]);
  EXPECT_EQ(reads[2].ier, 2);
  EXPECT_EQ(reads[3].ier, 0);
  expect_point(reads[3].p, pts[0]);
  EXPECT_EQ(out, "\r\n\r\n\r\n");
}

// ---------------------------------------------------------------------------------------
// Modes that are neither direct nor sequential.

TEST_F(PointFileTest, OtherModesReadAndWriteNothing) {
  const std::string direct = crlf_file(points(4));
  const std::string sequential = crlf_file(points(3));
  write_file("dpts.dat", direct);
  write_file("pts.dat", sequential);
  const char* const modes[] = {"0.0", "3.0", "nan", "-1.0", "1.0000001", "1.9999999"};
  for (const char* text : modes) {
    SCOPED_TRACE(std::string("mode ") + text);
    const float mode = std::strtof(text, nullptr);
    ASSERT_NE(mode, pointfile::kDirectMode);
    ASSERT_NE(mode, pointfile::kSequentialMode);
    for (const char* name : {"dpts.dat", "pts.dat"}) {
      SCOPED_TRACE(name);
      const Read read = read_point(name, text, 2);
      EXPECT_EQ(read.ier, 0);
      expect_point(read.p, kUnchanged);
      EXPECT_EQ(read.out, "\r\n");

      open(name);
      pointfile::ecrit(2, 1.0, 2.0, 3.0, 4, 5, mode);
      pointfile::ecrit(9, 1.0, 2.0, 3.0, 4, 5, mode);
      recio::close(pointfile::kUnit);
    }
    EXPECT_EQ(read_file("dpts.dat"), direct);
    EXPECT_EQ(read_file("pts.dat"), sequential);
  }
}

// ---------------------------------------------------------------------------------------
// ecrit.

TEST_F(PointFileTest, WriteFillsTheXFieldOrOverflowsItWithAsterisks) {
  const Point full{2, -1234567.125, 1.5, 2.25, 1, 2};   // 12 characters exactly
  const Point wide{3, -12345678.125, 1.5, 2.25, 1, 2};  // 13 characters: does not fit
  std::string stars = line({3, 0.0, 1.5, 2.25, 1, 2});
  stars.replace(7, 12, "************");

  // Direct: records 2 and 3 of a file of three.
  const std::string original = crlf_file(points(3));
  write_file("dw.dat", original);
  EXPECT_EQ(open("dw.dat"), pointfile::kDirectMode);
  pointfile::ecrit(full.n, full.x, full.y, full.z, full.code1, full.code2, pointfile::kDirectMode);
  pointfile::ecrit(wide.n, wide.x, wide.y, wide.z, wide.code1, wide.code2, pointfile::kDirectMode);
  recio::close(pointfile::kUnit);
  const std::string bytes = read_file("dw.dat");
  EXPECT_EQ(bytes, record(original, 1) + line(full) + "\r\n" + stars + "\r\n");
  EXPECT_EQ(line(full).substr(7, 12), "-1234567.125");

  const Read fits = read_point("dw.dat", "1.0", 2);
  EXPECT_EQ(fits.ier, 0);
  expect_point(fits.p, full);
  EXPECT_EQ(read_point("dw.dat", "1.0", 3).ier, 2);

  // Sequential: the overflowing point, a number not in the file, is added at the end, and
  // the search for it then fails on its record.
  write_file("sw.dat", original);
  EXPECT_EQ(open("sw.dat"), pointfile::kSequentialMode);
  pointfile::ecrit(9, wide.x, wide.y, wide.z, wide.code1, wide.code2, pointfile::kSequentialMode);
  recio::close(pointfile::kUnit);
  EXPECT_EQ(read_file("sw.dat"), original + "    9" + stars.substr(5) + "\r\n");
  EXPECT_EQ(read_point("sw.dat", "2.0", 9).ier, 3);
}

TEST_F(PointFileTest, DirectWriteReplacesOnlyThatRecord) {
  const std::string original = crlf_file(points(10));
  write_file("dpts.dat", original);
  const Point fresh{5, 123.456, -654.321, 42.042, 5, 55};
  open("dpts.dat");
  pointfile::ecrit(fresh.n, fresh.x, fresh.y, fresh.z, fresh.code1, fresh.code2,
                   pointfile::kDirectMode);
  recio::close(pointfile::kUnit);

  std::string expected = original;
  expected.replace(4 * pointfile::kRecordLength, pointfile::kRecordLength, line(fresh) + "\r\n");
  EXPECT_EQ(read_file("dpts.dat"), expected);

  const Read read = read_point("dpts.dat", "1.0", 5);
  EXPECT_EQ(read.ier, 0);
  expect_point(read.p, fresh);
}

TEST_F(PointFileTest, DirectWriteBeyondTheEndFillsBlankRecords) {
  const std::string original = crlf_file(points(3));
  write_file("dpts.dat", original);
  const Point far = point(6);
  open("dpts.dat");
  pointfile::ecrit(far.n, far.x, far.y, far.z, far.code1, far.code2, pointfile::kDirectMode);
  recio::close(pointfile::kUnit);

  EXPECT_EQ(read_file("dpts.dat"), original + kBlankRecord + kBlankRecord + line(far) + "\r\n");

  // A blank record reads as point 0, which is not the number asked for.
  for (int n : {4, 5}) {
    const Read read = read_point("dpts.dat", "1.0", n);
    EXPECT_EQ(read.ier, 1);
    expect_point(read.p, {0, 0.0, 0.0, 0.0, 0, 0});
  }
  const Read read = read_point("dpts.dat", "1.0", 6);
  EXPECT_EQ(read.ier, 0);
  expect_point(read.p, far);
}

TEST_F(PointFileTest, SequentialWriteAddsAnAbsentNumberAtTheEnd) {
  const std::string original = crlf_file(points(5));
  write_file("pts.dat", original);
  const Point fresh{42, -0.5, 0.25, 1.125, 7, 8};
  open("pts.dat");
  pointfile::ecrit(fresh.n, fresh.x, fresh.y, fresh.z, fresh.code1, fresh.code2,
                   pointfile::kSequentialMode);
  recio::close(pointfile::kUnit);

  EXPECT_EQ(read_file("pts.dat"), original + line(fresh) + "\r\n");
}

TEST_F(PointFileTest, SequentialWriteReplacesTheFirstRecordCarryingTheNumber) {
  std::vector<Point> pts = points(10);
  pts[8] = {4, -9.5, -9.25, -9.125, 49, 94};  // number 4 again in record 9
  std::string original = crlf_file(pts);
  // A line that ends in LF alone must stay as it is too.
  original.erase(6 * pointfile::kRecordLength + pointfile::kTextColumns, 1);
  write_file("pts.dat", original);

  // Two replacements on one connection: the second search starts again from the top.
  const Point fresh{4, 11.5, 22.25, 33.125, 44, 55};
  const Point again{2, -1.0, -2.0, -3.0, 6, 7};
  open("pts.dat");
  pointfile::ecrit(fresh.n, fresh.x, fresh.y, fresh.z, fresh.code1, fresh.code2,
                   pointfile::kSequentialMode);
  pointfile::ecrit(again.n, again.x, again.y, again.z, again.code1, again.code2,
                   pointfile::kSequentialMode);
  recio::close(pointfile::kUnit);

  std::string expected = original;
  expected.replace(3 * pointfile::kRecordLength, pointfile::kTextColumns, line(fresh));
  expected.replace(1 * pointfile::kRecordLength, pointfile::kTextColumns, line(again));
  EXPECT_EQ(read_file("pts.dat"), expected);
}

// ---------------------------------------------------------------------------------------
// The console dialogue.

const std::string kNamePrompt = " nom du fichier\r\n\r\n";
const std::string kNoSuchFile = " ce fichier n existe pas\r\n";

TEST_F(PointFileTest, OuvertOpensTheNameTyped) {
  write_file("0", crlf_file(points(1)));  // "0" still means no file
  write_file("dpts.dat", crlf_file(points(2)));
  write_file("Dpts.dat", crlf_file(points(2)));
  write_file("abcdefghijklmn", crlf_file(points(2)));
  write_file("my points.dat", crlf_file(points(2)));

  struct Case {
    const char* input;
    const char* result;  // ier, mode (7.5: untouched), [nom]
    std::string out;
  };
  const Case cases[] = {
      {"0\n", "2 7.5 [0             ]", kNamePrompt},
      {"00\n", "1 2 [00            ]", kNamePrompt + kNoSuchFile},
      {"dpts.dat\n", "0 1 [dpts.dat      ]", kNamePrompt},
      {"Dpts.dat\n", "0 2 [Dpts.dat      ]", kNamePrompt},
      {"dmissing\n", "1 1 [dmissing      ]", kNamePrompt + kNoSuchFile},
      {"abcdefghijklmnopq\n", "0 2 [abcdefghijklmn]", kNamePrompt},
      {"'my points.dat'\n", "0 2 [my points.dat ]", kNamePrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const DriverRun run = run_driver({"ouvert"}, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST_F(PointFileTest, Ouver1UsesTheFirstFourteenCharacters) {
  write_file("0", crlf_file(points(1)));
  write_file("pts.dat", crlf_file(points(2)));
  fs::create_directory("folder");

  struct Case {
    const char* name;
    const char* result;  // ier, mode (7.5: untouched)
    std::string out;
  };
  const Case cases[] = {
      {"0", "2 7.5", ""},
      {"0             tail", "2 7.5", ""},
      {"pts.dat       tail", "0 2", ""},
      {"dnone", "1 1", kNoSuchFile},
      {"folder", "1 2", kNoSuchFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DriverRun run = run_driver({"ouver1", c.name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST_F(PointFileTest, UpperCaseDOpensASequentialConnection) {
  std::vector<Point> pts = points(5);
  write_file("Dpts.dat", crlf_file(pts));
  const Read read = read_point("Dpts.dat", "2.0", 4);
  EXPECT_EQ(read.ier, 0);
  expect_point(read.p, pts[3]);
}

TEST_F(PointFileTest, SaisieReadsOneNumberAndDropsTheRestOfTheLine) {
  const DriverRun run = run_driver({"saisie"}, "42 7 9\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.result, "42");
  EXPECT_EQ(run.out, " numero \r\n\r\n");
}

// ---------------------------------------------------------------------------------------
// Failures that end the program.

TEST_F(PointFileTest, ConsoleAndConnectionMisuseEndTheProgram) {
  write_file("dpts.dat", crlf_file(points(3)));
  struct Case {
    std::vector<std::string> args;
    const char* input;
    const char* err;  // the diagnostic
    std::string out;  // what reached the console before the end
  };
  const Case cases[] = {
      // No console input left.
      {{"saisie"},
       "",
       "pointfile_test_driver: unit 5 (standard input), line 1: end of file where an integer "
       "was expected\n",
       " numero \r\n\r\n"},
      // Only blank lines.
      {{"saisie"},
       "\n  \n",
       "pointfile_test_driver: unit 5 (standard input), line 3: end of file where an integer "
       "was expected\n",
       " numero \r\n\r\n"},
      // No name typed.
      {{"ouvert"},
       "",
       "pointfile_test_driver: unit 5 (standard input), line 1: end of file where a text was "
       "expected\n",
       kNamePrompt},
      // A search on a direct connection.
      {{"lectur", "dpts.dat", "2.0", "2"},
       "",
       "pointfile_test_driver: unit 3 (dpts.dat): cannot rewind a direct-access unit\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const DriverRun run = run_driver(c.args, c.input);
    expect_fatal(run, c.err);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(run.result.empty()) << run.result;
  }
}

TEST_F(PointFileDeathTest, WritesTheLayerRefusesEndTheProgram) {
  write_file("pts.dat", crlf_file(points(3)));
  write_file("dpts.dat", crlf_file(points(3)));
  std::string bad = crlf_file(points(3));
  bad[pointfile::kRecordLength + 14] = 'x';  // a digit of record 2's x field
  write_file("bad.dat", bad);

  EXPECT_EXIT(
      {
        open("pts.dat");
        pointfile::ecrit(2, 1.0, 2.0, 3.0, 4, 5, pointfile::kDirectMode);
      },
      ::testing::ExitedWithCode(2),
      diagnostic("unit 3 (pts.dat): direct write on a sequential unit"))
      << "direct write on a sequential connection";
  EXPECT_EXIT(
      {
        open("pts.dat");
        pointfile::ecrit(0, 1.0, 2.0, 3.0, 4, 5, pointfile::kDirectMode);
      },
      ::testing::ExitedWithCode(2),
      diagnostic("unit 3 (pts.dat): direct write on a sequential unit"))
      << "direct write of point 0 on a sequential connection";
  EXPECT_EXIT(
      {
        open("dpts.dat");
        pointfile::ecrit(0, 1.0, 2.0, 3.0, 4, 5, pointfile::kDirectMode);
      },
      ::testing::ExitedWithCode(2),
      diagnostic("unit 3 (dpts.dat), record 0: cannot write: record numbers start at 1"))
      << "direct write to record 0";
  EXPECT_EXIT(
      {
        open("bad.dat");
        pointfile::ecrit(3, 1.0, 2.0, 3.0, 4, 5, pointfile::kSequentialMode);
      },
      ::testing::ExitedWithCode(2),
      diagnostic(
          "unit 3 (bad.dat), line 2: cannot read a real from \"    -99x.250\" (columns 8-19)"))
      << "sequential write searching past a record that does not convert";
  // The files were left as they were.
  EXPECT_EQ(read_file("pts.dat"), crlf_file(points(3)));
  EXPECT_EQ(read_file("bad.dat"), bad);
}

}  // namespace
