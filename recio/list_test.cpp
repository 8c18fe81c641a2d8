// List-directed input: tokens of every kind, separators, lines and remarks, the branches of a
// read, values up to their length limit and across read blocks, the memory a long line takes,
// and whole tokens converted as the reader takes them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "recio/test_util.hpp"

namespace recio {
namespace {

using test::diagnostic;
using test::kIntSentinel;
using test::kSentinel;
using test::kUnit;
using test::open_with;
using test::padded;
using test::same_bits;

// --- List-directed input --------------------------------------------------------------------

using ListRead = test::FileTest;

// Every row is a file of one token, read back as the only item. A refused row expects
// kIntSentinel, the value the variable had before the read, so the table also checks that a failed
// conversion stores nothing.
TEST_F(ListRead, IntegerTokens) {
  struct Row {
    const char* token;
    int code;
    std::int32_t value;
  };
  // The range rows sit on either side of 2^31: to_int32 sums in 64 bits and takes 2147483648 only
  // after a minus. In 99999999999 the sum passes the limit at the tenth digit and stops growing,
  // so a longer run of digits cannot overflow it. A slash does not end a number token, so 1/2 is
  // refused whole instead of being read as 1.
  const Row rows[] = {
      {"1990", kDone, 1990},
      {"+5", kDone, 5},
      {"-0", kDone, 0},
      {"-2147483648", kDone, std::numeric_limits<std::int32_t>::min()},
      {"2147483647", kDone, 2147483647},
      {"1990.5", kError, kIntSentinel},
      {"1990.", kError, kIntSentinel},
      {"1e3", kError, kIntSentinel},
      {"+", kError, kIntSentinel},
      {"-", kError, kIntSentinel},
      {"99999999999", kError, kIntSentinel},
      {"2147483648", kError, kIntSentinel},
      {"0x10", kError, kIntSentinel},
      {"1/2", kError, kIntSentinel},
      {"'5'", kError, kIntSentinel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("token ") + row.token);
    open_with(std::string(row.token) + "\n");
    std::int32_t v = kIntSentinel;
    EXPECT_EQ(read_list(kUnit, {v}, Branch::kBoth), row.code);
    EXPECT_EQ(v, row.value);
    close(kUnit);
  }
}

TEST_F(ListRead, RealTokens) {
  struct Row {
    const char* token;
    int code;
    double value;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // These rows take different ways through to_real. For 1e5 the mantissa 1 and the power 5 give
  // one exact multiplication. 1e-400 and 1e400 both leave the range of the library conversion, and
  // the power of the leading digit tells them apart: -400 gives zero, 400 gives a range error.
  // 1.5e fails because an exponent letter needs at least one digit.
  const Row rows[] = {
      {"1", kDone, 1.0},
      {"1.", kDone, 1.0},
      {".5", kDone, 0.5},
      {"-0", kDone, -0.0},
      {"1e5", kDone, 1e5},
      {"1E5", kDone, 1e5},
      {"1d5", kDone, 1e5},
      {"1D-5", kDone, 1e-5},
      {"+1.5", kDone, 1.5},
      {"Inf", kDone, kInf},
      {"-inf", kDone, -kInf},
      {"Infinity", kDone, kInf},
      {"INFINITY", kDone, kInf},
      {"1e-400", kDone, 0.0},
      {"4.9e-324", kDone, std::numeric_limits<double>::denorm_min()},
      {"-2.5e-310", kDone, -2.5e-310},
      {"1e400", kError, kSentinel},
      {"1.5.3", kError, kSentinel},
      {"1.5e", kError, kSentinel},
      {"0x10", kError, kSentinel},
      {"1/2", kError, kSentinel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("token ") + row.token);
    open_with(std::string(row.token) + "\n");
    double v = kSentinel;
    EXPECT_EQ(read_list(kUnit, {v}, Branch::kBoth), row.code);
    // Comparing with == would let 0.0 pass for the -0.0 row, so the bits are compared.
    EXPECT_TRUE(same_bits(v, row.value)) << v;
    close(kUnit);
  }
  // NaN is unequal to itself, so these tokens are kept out of the table and checked with isnan.
  for (const char* token : {"NaN", "nan", "-NaN"}) {
    SCOPED_TRACE(std::string("token ") + token);
    open_with(std::string(token) + "\n");
    double v = kSentinel;
    // Starting from an ordinary number means the isnan check below can pass only if the read
    // stored something.
    float f = 1;
    EXPECT_EQ(read_list(kUnit, {v}, Branch::kBoth), kDone);
    EXPECT_TRUE(std::isnan(v));
    // The first read used up the only line; without going back, the read into the float would meet
    // the end of the file.
    rewind(kUnit);
    EXPECT_EQ(read_list(kUnit, {f}, Branch::kBoth), kDone);
    EXPECT_TRUE(std::isnan(f));
    close(kUnit);
  }
}

TEST_F(ListRead, FourByteRealTokens) {
  struct Row {
    const char* token;
    int code;
    float value;
  };
  // The bounds are those of float, not double. 3.4028235e38 has a mantissa above 2^24 and so goes
  // through the library conversion. 1e-45 lies above half the smallest denormal, about 1.4e-45,
  // and rounds up to it, while 1e-46 lies below half and becomes zero. The refused 1e39 expects
  // 2.5, the start value of v.
  const Row rows[] = {
      {"0.1", kDone, 0.1f},
      {"3.4028235e38", kDone, std::numeric_limits<float>::max()},
      {"1e39", kError, 2.5f},
      {"1e-46", kDone, 0.0f},
      {"1e-45", kDone, std::numeric_limits<float>::denorm_min()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("token ") + row.token);
    open_with(std::string(row.token) + "\n");
    float v = 2.5f;
    EXPECT_EQ(read_list(kUnit, {v}, Branch::kBoth), row.code);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(row.value));
    close(kUnit);
  }
}

TEST_F(ListRead, TextTokens) {
  struct Row {
    std::string line;
    std::string text;
  };
  // Text is cut to 14 characters. A doubled quote inside quotes of the same kind stands for one,
  // and blanks, commas and slashes there are text, while outside quotes they end the value. A
  // quote left open ends with its line, without the CR. The NUL row gives its length, 5, because a
  // string built from the bare literal would stop at the NUL.
  const Row rows[] = {
      {"abc", "abc"},
      {"1990", "1990"},
      {"'it''s here'", "it's here"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"\"it's\"", "it's"},
      {"'a,b c/d'", "a,b c/d"},
      {"''", ""},
      {"averyveryverylongword", "averyveryveryl"},
      {"'a quoted text longer than 14'", "a quoted text "},
      {"exactly14chars", "exactly14chars"},
      {"bare/slash", "bare"},
      {"bare,comma", "bare"},
      {"bare\ttab", "bare"},
      {"'unterminated", "unterminated"},
      {"'unterminated\r", "unterminated"},
      {"crlf\r", "crlf"},
      {std::string("nul\0x", 5), std::string("nul\0x", 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("line " + row.line);
    open_with(row.line + "\n");
    // The old content must go even when the value is empty: the row of two quotes alone has to
    // give blanks, not "old".
    std::string t = "old";
    EXPECT_EQ(read_list(kUnit, {t}, Branch::kBoth), kDone);
    EXPECT_EQ(t, padded(row.text));
    close(kUnit);
  }
}

// Reads `values.size()` integers (1 to 4) in one read.
int read_ints(std::vector<std::int32_t>& v, Branch branch) {
  // The number of items in a braced list is fixed when the code is compiled, so each size needs
  // its own call. The values land in the elements of v, which the callers then compare.
  switch (v.size()) {
    case 1:
      return read_list(kUnit, {v[0]}, branch);
    case 2:
      return read_list(kUnit, {v[0], v[1]}, branch);
    case 3:
      return read_list(kUnit, {v[0], v[1], v[2]}, branch);
    case 4:
      return read_list(kUnit, {v[0], v[1], v[2], v[3]}, branch);
  }
  // An empty vector or one of more than four elements ends up here and fails the test, so a new
  // table row of another size needs a new case above.
  ADD_FAILURE() << "read_ints takes 1 to 4 values";
  return -1;
}

TEST_F(ListRead, SeparatorsLinesAndRemarks) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::vector<std::int32_t>> reads;  // the values each read gives
  };
  // Commas in a row act as one separator and do not stand for skipped items: "1,,,2, ,3," fills
  // three items with 1, 2 and 3. What is left of a line is dropped only once the read has all its
  // items, so in the second row the read of one item takes 1 and the next read starts at 3.
  const Row rows[] = {
      {"blanks, tabs, commas and line ends separate", "1 2\t3,4\n5\n", {{1, 2, 3, 4}, {5}}},
      {"the rest of the last line is dropped", "1 2 remark, 99\n3 4\n", {{1}, {3, 4}}},
      {"a read takes as many lines as it needs", "1\n\n2\n3 4\n5\n", {{1, 2, 3}, {5}}},
      {"blank lines are passed over", "\n   \n\t\n7\n\n \n", {{7}}},
      {"CR before LF is dropped", "1\r\n2 3\r\n\r\n4\r\n", {{1}, {2, 3}, {4}}},
      {"a last line without line end", "1\n2", {{1}, {2}}},
      {"a last line of a CR alone", "1\n2\r", {{1}, {2}}},
      {"commas in a row", "1,,,2, ,3,\n", {{1, 2, 3}}},
      {"values up to the end of the file", "1 2", {{1, 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    open_with(row.bytes);
    // The reads share one open unit, so each starts where the one before it left off, and a wrong
    // stop shows up in the next read.
    for (const std::vector<std::int32_t>& want : row.reads) {
      std::vector<std::int32_t> got(want.size(), kIntSentinel);
      EXPECT_EQ(read_ints(got, Branch::kNone), kDone);
      EXPECT_EQ(got, want);
    }
    // One more read has to find nothing but the end, which shows that no value was left over and
    // that blank lines at the end of the file do not count as data.
    std::vector<std::int32_t> more{kIntSentinel};
    EXPECT_EQ(read_ints(more, Branch::kEnd), kEnd);
    close(kUnit);
  }
}

TEST_F(ListRead, ItemsOfEveryKindInOneRead) {
  // The real with a d exponent becomes 125 / 10 = -12.5 with its sign, which a double holds
  // exactly, so == is enough below. The 8 at the end has no item to go to and is left unread.
  open_with(" 'Col de Bise' 1990, -1.25d1 2.5 Moraine 8\n");
  std::string name, other;
  std::int32_t year = 0;
  double x = 0;
  float y = 0;
  ASSERT_EQ(read_list(kUnit, {name, year, x, y, other}), kDone);
  EXPECT_EQ(name, padded("Col de Bise"));
  EXPECT_EQ(year, 1990);
  EXPECT_EQ(x, -12.5);
  EXPECT_EQ(y, 2.5f);
  EXPECT_EQ(other, padded("Moraine"));
}

// With Branch::kError a bad value returns 1: the items before it keep their new values, those
// from it on are left alone, and the rest of its line is dropped.
TEST_F(ListRead, BadValueWithErrorBranch) {
  // The 3 is a good value on purpose: a read that carried on after x would put it in the last
  // item, where the sentinel is expected.
  open_with("1 x 3\n4\n");
  std::vector<std::int32_t> v(3, kIntSentinel);
  EXPECT_EQ(read_ints(v, Branch::kError), kError);
  EXPECT_EQ(v, (std::vector<std::int32_t>{1, kIntSentinel, kIntSentinel}));
  std::vector<std::int32_t> next{kIntSentinel};
  EXPECT_EQ(read_ints(next, Branch::kError), kDone);
  EXPECT_EQ(next[0], 4);
}

// With Branch::kEnd a read returns 2 at the end of the file, also part-way through its items.
TEST_F(ListRead, EndOfFileWithEndBranch) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::int32_t> after;  // three items after the read
  };
  // The last two rows hold two values for three items: those already read stay stored although the
  // read as a whole reports the end.
  const Row rows[] = {
      {"an empty file", "", {kIntSentinel, kIntSentinel, kIntSentinel}},
      {"blank lines only", "\n  \n\t\r\n", {kIntSentinel, kIntSentinel, kIntSentinel}},
      {"the end cuts the read short", "1 2\n", {1, 2, kIntSentinel}},
      {"cut short, no line end", "1\n2", {1, 2, kIntSentinel}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    open_with(row.bytes);
    std::vector<std::int32_t> v(3, kIntSentinel);
    EXPECT_EQ(read_ints(v, Branch::kEnd), kEnd);
    EXPECT_EQ(v, row.after);
    close(kUnit);
  }
}

TEST_F(ListRead, FailuresNotAskedForEndTheProgram) {
  struct Row {
    const char* what;
    std::string bytes;
    Branch branch;
    std::string message;
  };
  const Row rows[] = {
      {"a point in an integer", "1990.5\n", Branch::kNone,
       "unit 11 (points.dat), line 1: cannot read an integer from \"1990.5\""},
      {"only the end asked for", "1 x\n", Branch::kEnd,
       "unit 11 (points.dat), line 1: cannot read an integer from \"x\""},
      {"beyond four bytes", "\n2147483648\n", Branch::kNone,
       "unit 11 (points.dat), line 2: cannot read an integer from \"2147483648\": out of range"},
      {"a NUL in a token",
       std::string("12\0"
                   "34\n",
                   6),
       Branch::kNone, "unit 11 (points.dat), line 1: cannot read an integer from \"12\\x0034\""},
      {"end of file", "", Branch::kNone,
       "unit 11 (points.dat), line 1: end of file where an integer was expected"},
      {"the end cuts the read short", "1\n", Branch::kError,
       "unit 11 (points.dat), line 2: end of file where an integer was expected"},
      {"a value too long", "1 " + std::string((std::size_t{2} << 20) + 1, '0') + "\n", Branch::kEnd,
       "unit 11 (points.dat), line 1: cannot read an integer from \"" + std::string(40, '0') +
           "...\": value too long"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    open_with(row.bytes);
    // Two items are asked for, so that the rows starting with a good 1 reach their failure at the
    // second.
    std::vector<std::int32_t> v(2, kIntSentinel);
    EXPECT_EXIT(read_ints(v, row.branch), ::testing::ExitedWithCode(2), diagnostic(row.message));
    // EXPECT_EXIT runs the read in a child process, so the exit leaves the unit open in this one.
    close(kUnit);
  }
  // With no branch given, a failure ends the program as with kNone. The message adds "out of
  // range" because 1e400 is well formed but too large, unlike x or 1990.5 above.
  open_with("1 2 1e400\n");
  double x;
  EXPECT_EXIT(read_list(kUnit, {x, x, x}), ::testing::ExitedWithCode(2),
              diagnostic("unit 11 (points.dat), line 1: cannot read a real from \"1e400\": out "
                         "of range"));
}

// Values are at most 2 MiB long, wherever they lie in the file.
constexpr std::size_t kTokenLimit = std::size_t{2} << 20;

TEST_F(ListRead, ValuesUpToTheLengthLimit) {
  struct Row {
    std::size_t before;  // blanks on a line before the value
    std::size_t length;
    int code;
  };
  // The blanks and their line end come first, so with 3 MiB of them the value starts one byte past
  // 3 MiB and runs over the 4 MiB block end. With 4 MiB - 1 blanks the line end fills the first
  // block, and the value starts on the first byte of the second.
  const Row rows[] = {
      {0, kTokenLimit, kDone},
      {0, kTokenLimit + 1, kError},
      {0, kTokenLimit + kTokenLimit / 2, kError},
      {std::size_t{3} << 20, kTokenLimit, kDone},  // across the boundary of a read block
      {std::size_t{3} << 20, kTokenLimit + 1, kError},
      {(std::size_t{4} << 20) - 1, kTokenLimit, kDone},
      {(std::size_t{4} << 20) - 1, kTokenLimit + 1, kError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.length) + " characters after " + std::to_string(row.before) +
                 " blanks");
    // Leading zeros and a 7: an integer of any length that still fits four bytes.
    open_with(std::string(row.before, ' ') + "\n" + std::string(row.length - 1, '0') + "7 5\n9\n");
    std::int32_t v = kIntSentinel, w = kIntSentinel;
    // The long value is the first item, so when it is refused neither v nor w is stored, and the 5
    // behind it goes with the rest of the line.
    EXPECT_EQ(read_list(kUnit, {v, w}, Branch::kError), row.code);
    EXPECT_EQ(v, row.code == kDone ? 7 : kIntSentinel);
    EXPECT_EQ(w, row.code == kDone ? 5 : kIntSentinel);
    // The line of the value is passed over either way.
    EXPECT_EQ(read_list(kUnit, {v}), kDone);
    EXPECT_EQ(v, 9);
    close(kUnit);
  }
}

// Values that straddle the end of a read block read as anywhere else: the line starts a few
// characters before the end of the first block.
TEST_F(ListRead, ValuesAcrossTheEndOfAReadBlock) {
  // This has to equal the size of the reader's block; with any other value the loop would still
  // pass but would no longer split the line.
  constexpr std::size_t kBlock = std::size_t{4} << 20;
  // A CR inside quotes is text, also when it is the last character of a block.
  const std::string line = "'ab''cd' 12345 -1.5e3 \"x\ry\"\n";
  // Each step moves the block end one character along the 28 of the line. At 4 it falls between
  // the two quotes that stand for one, at 25 just after the CR, and at 28 the whole line lies in
  // the first block.
  for (std::size_t before = 1; before <= line.size(); ++before) {
    SCOPED_TRACE(std::to_string(before) + " characters of the line in the first block");
    // The blanks and their line end take kBlock - before bytes, which leaves room for exactly
    // `before` characters of the line.
    open_with(std::string(kBlock - before - 1, ' ') + "\n" + line + "   42\n");
    std::string t, u;
    std::int32_t i = 0;
    double x = 0;
    ASSERT_EQ(read_list(kUnit, {t, i, x, u}), kDone);
    EXPECT_EQ(t, padded("ab'cd"));
    EXPECT_EQ(i, 12345);
    EXPECT_EQ(x, -1500.0);
    EXPECT_EQ(u, padded("x\ry"));
    ASSERT_EQ(read_list(kUnit, {i}), kDone);
    EXPECT_EQ(i, 42);
    // The same line under a format.
    rewind(kUnit);
    // A formatted read takes the next line even if it is blank, where a list-directed read passes
    // over it, so the line of blanks needs a read of its own.
    ASSERT_EQ(read_formatted(kUnit, Format("(i1)"), {i}), kDone);
    // 9x skips the quoted text and the blank after it, i5 takes 12345, and f7.1 takes a blank and
    // -1.5e3. The written point overrides the one implied decimal, so the value is -1500 and not
    // -150.
    ASSERT_EQ(read_formatted(kUnit, Format("(9x,i5,f7.1)"), {i, x}), kDone);
    EXPECT_EQ(i, 12345);
    EXPECT_EQ(x, -1500.0);
    close(kUnit);
  }
}

// The peak of resident memory can be reset where the system offers it.
bool reset_peak_memory() {
  // On Linux, writing 5 here sets the peak back to the memory resident now. Where the file cannot
  // be opened the stream is in a failed state and the function returns false.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The text sits in the stream's buffer until here, so without the flush a refused write would
  // not show in the result.
  clear.flush();
  return static_cast<bool>(clear);
}

long peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Six characters of label are cut off; stol then skips the blanks before the number and stops
    // at the unit after it.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Gives the memory resident at this moment, not the peak, and -1 when there is no such line.
long memory_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A 50 MB run of blanks and remark after the values of a line, and a formatted line longer
// than the read block, are passed over through the block.
TEST_F(ListRead, LongRemarkLineIsPassedOverInBoundedMemory) {
  {
    // The inner block closes the stream, so that all bytes are in the file before the unit opens
    // it.
    std::ofstream out("points.dat", std::ios::binary);
    out << "1 2";
    const std::string chunk = std::string(1 << 20, ' ') + "remark ";
    for (int k = 0; k < 50; ++k) out << chunk;
    out << "\n3\n   45";
    out << std::string(10 << 20, 'r') << "\n   67\n";
  }
  ASSERT_EQ(open(kUnit, "points.dat", Status::kOld), kDone);
  std::int32_t a = 0, b = 0;
  ASSERT_EQ(read_list(kUnit, {a}), kDone);  // the unit's read block is made here
  // The peak is reset only after a first read, so that the block itself counts towards the
  // starting level and not towards the growth.
  const bool measured = reset_peak_memory();
  const long before = memory_kib();
  rewind(kUnit);
  ASSERT_EQ(read_list(kUnit, {a, b}), kDone);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  ASSERT_EQ(read_list(kUnit, {a}), kDone);
  EXPECT_EQ(a, 3);
  ASSERT_EQ(read_formatted(kUnit, Format("(i5)"), {a}), kDone);
  EXPECT_EQ(a, 45);
  ASSERT_EQ(read_formatted(kUnit, Format("(i5)"), {a}), kDone);
  EXPECT_EQ(a, 67);
  // The limit of 16 MiB is far below the first line's 50 MiB, so a reader that gathered that line
  // in memory would exceed it. Where the peak cannot be reset, only the values are checked.
  if (measured) {
    EXPECT_LT(peak_memory_kib() - before, 16 * 1024) << "KiB above the start of the reads";
  }
  close(kUnit);
}

// --- Converting whole tokens -------------------------------------------------------------

// A whole token converts as a list-directed read takes it, and nothing else does.
TEST(Tokens, ConvertAsTheListReaderTakesThem) {
  // Nothing is trimmed or split here: "12 " fails on its blank and "-1,2" on its comma, though a
  // read would end a value at either. 99999999999 is too large for four bytes but converts as a
  // real.
  struct Row {
    const char* token;
    bool integer, real;
  } rows[] = {{"1990", true, true},    {"+7", true, true},   {"1990.5", false, true},
              {"1.5d2", false, true},  {"NaN", false, true}, {"-1,2", false, false},
              {"1e400", false, false}, {"", false, false},   {"99999999999", false, true},
              {"12 ", false, false}};
  for (const Row& r : rows) {
    std::int32_t i = -1;
    double d = -1;
    EXPECT_EQ(to_integer(r.token, &i), r.integer) << r.token;
    EXPECT_EQ(to_real(r.token, &d), r.real) << r.token;
  }
  std::int32_t i = 0;
  double d = 0;
  ASSERT_TRUE(to_integer("-42", &i) && to_real("0.1", &d));
  EXPECT_EQ(i, -42);
  // 0.1 converts as 1 / 10 in one correctly rounded division, which gives the same double as the
  // literal, so the exact comparison holds.
  EXPECT_EQ(d, 0.1);
}

}  // namespace
}  // namespace recio
