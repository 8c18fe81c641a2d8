// Formatted transfers: fields read under a format over lines and records, direct-access
// records, the replacement of the line last read, and the shortest text of a real.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "recio/test_util.hpp"

namespace recio {
namespace {

namespace fs = std::filesystem;
using test::diagnostic;
using test::kIntSentinel;
using test::kSentinel;
using test::kUnit;
using test::open_with;
using test::read_file;
using test::same_bits;
using test::write_file;

// --- Formatted input --------------------------------------------------------------------------

using FormattedRead = test::FileTest;

// Each row becomes a one-line file read under a format with a single data field. The engine takes
// the field's columns, drops the blanks and converts what is left, so "1 2 3" becomes "123". On
// failure the row's value is the sentinel, because a field that does not convert must leave its
// variable as it was.
TEST_F(FormattedRead, FieldsOfALine) {
  struct Row {
    const char* format;
    std::string line;
    int code;
    double value;  // for an I field, the integer
  };
  // The edges worth knowing: under i5 "99999999999" is cut to "99999" and converts, while under
  // i12 2147483648 is one more than a 32-bit integer holds. Under f6.2 " 1 5 0" packs to "150" and
  // its last two digits become decimals, 1.50, whereas "  1 . 5" loses its 5 in column 7 and packs
  // to "1.".
  const Row rows[] = {
      {"(i5)", "  123", kDone, 123},
      {"(i5)", "1 2 3", kDone, 123},  // blanks count as nothing
      {"(i5)", "     ", kDone, 0},    // an all-blank field is zero
      {"(i5)", "", kDone, 0},         // a short line reads as blanks
      {"(i5)", "12", kDone, 12},
      {"(i5)", "-12  ", kDone, -12},
      {"(i5)", "  12345678", kDone, 123},  // the field ends at column 5
      {"(i5)", "  12\r", kDone, 12},       // the CR of a CR LF is no part of the line
      {"(3x,i2)", "abc45", kDone, 45},
      {"(i5)", "  x1", kError, kIntSentinel},
      {"(i5)", "*****", kError, kIntSentinel},
      {"(i5)", "  1.5", kError, kIntSentinel},
      {"(i5)", "99999999999", kDone, 99999},
      {"(i12)", "  2147483648", kError, kIntSentinel},
      {"(f12.3)", "250", kDone, 0.25},  // without a point the last 3 digits are decimals
      {"(f12.3)", "         250", kDone, 0.25},
      {"(f12.3)", "     -250.", kDone, -250},
      {"(f12.3)", "1.5e2", kDone, 150},
      {"(f12.3)", "1.5d2", kDone, 150},
      {"(f12.3)", "   1.5E-2", kDone, 0.015},
      {"(f12.3)", "", kDone, 0},
      {"(f12.3)", "  -.5", kDone, -0.5},
      {"(f6.2)", " 1 5 0", kDone, 1.5},
      {"(f6.2)", "  1 . 5", kDone, 1.0},  // column 7 is outside the field
      {"(f6.2)", "******", kError, kSentinel},
      {"(f6.2)", " 1.2.3", kError, kSentinel},
      {"(f6.2)", " 1e999", kError, kSentinel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " of \"" + row.line + "\"");
    open_with(row.line + "\n");
    const Format f(row.format);
    if (f.describe().find('I') != std::string::npos) {
      std::int32_t v = kIntSentinel;
      // Branch::kError makes a bad field come back as a return code; without it the same field
      // would end the program.
      EXPECT_EQ(read_formatted(kUnit, f, {v}, Branch::kError), row.code);
      EXPECT_EQ(v, static_cast<std::int32_t>(row.value));
    } else {
      double v = kSentinel;
      EXPECT_EQ(read_formatted(kUnit, f, {v}, Branch::kError), row.code);
      EXPECT_EQ(v, row.value);
      float v4 = static_cast<float>(kSentinel);
      // The first read used up the file's only line, so the float version of the same field needs
      // the unit back at the start.
      rewind(kUnit);
      EXPECT_EQ(read_formatted(kUnit, f, {v4}, Branch::kError), row.code);
      // The expected value is narrowed to float as well, because a value such as 0.015 differs
      // between the two precisions.
      EXPECT_EQ(v4, static_cast<float>(row.value));
    }
    close(kUnit);
  }
}

// The written reals carry a decimal point, so the implied three decimals do not apply on reading.
// The values fit the decimals of their fields, which is why exact comparison is right here, even
// for 0.001.
TEST_F(FormattedRead, RecordsOfTheSystemFormatReadBack) {
  const Format f("(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)");
  ASSERT_EQ(open(kUnit, "points.dat"), kDone);
  write_formatted(kUnit, f, {12, 612345.125, -1.5, 3.25, 1990, -999});
  write_formatted(kUnit, f, {-9999, 0.001, 12.0, -0.5, 0, 7});
  rewind(kUnit);
  std::int32_t n = 0, y = 0, c = 0;
  double a = 0, b = 0, z = 0;
  ASSERT_EQ(read_formatted(kUnit, f, {n, a, b, z, y, c}), kDone);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(a, 612345.125);
  EXPECT_EQ(b, -1.5);
  EXPECT_EQ(z, 3.25);
  EXPECT_EQ(y, 1990);
  EXPECT_EQ(c, -999);
  ASSERT_EQ(read_formatted(kUnit, f, {n, a, b, z, y, c}), kDone);
  EXPECT_EQ(n, -9999);
  EXPECT_EQ(a, 0.001);
  EXPECT_EQ(c, 7);
}

// More items than the format has fields: the next line, from the last top-level group.
TEST_F(FormattedRead, ItemsBeyondTheFormatTakeTheNextLine) {
  // The first two columns hold letters, so a format that did not skip them on the first line would
  // fail to convert.
  open_with("xx  1  2\n  3  4\n  5  6\n");
  std::int32_t a, b, c, d, e;
  ASSERT_EQ(read_formatted(kUnit, Format("(2x,10(i3))"), {a, b, c, d, e}), kDone);
  EXPECT_EQ(std::vector<std::int32_t>({a, b, c, d, e}), (std::vector<std::int32_t>{1, 2, 0, 0, 0}));
  rewind(kUnit);
  // Here the fields run out after two items. The engine then asks for the next line, sets its
  // column back to 0 and goes on at the format's resume point, so the items come from the lines as
  // 1 2, then 3 4, then 5, and the 6 is dropped.
  ASSERT_EQ(read_formatted(kUnit, Format("(2x,2(i3))"), {a, b, c, d, e}), kDone);
  EXPECT_EQ(std::vector<std::int32_t>({a, b, c, d, e}), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  // The read took three lines: the file is at its end.
  EXPECT_EQ(read_formatted(kUnit, Format("(i3)"), {a}, Branch::kEnd), kEnd);
}

TEST_F(FormattedRead, EndOfFile) {
  open_with("    1\n");
  std::int32_t a = 0, b = kIntSentinel;
  const Format f("(i5)");
  ASSERT_EQ(read_formatted(kUnit, f, {a}, Branch::kEnd), kDone);
  // The record is fetched before an item is touched, so at the end of the file b keeps its
  // sentinel.
  EXPECT_EQ(read_formatted(kUnit, f, {b}, Branch::kEnd), kEnd);
  EXPECT_EQ(b, kIntSentinel);
  EXPECT_EXIT(read_formatted(kUnit, f, {b}, Branch::kError), ::testing::ExitedWithCode(2),
              diagnostic("unit 11 (points.dat), line 2: end of file"));
  // A read of two lines that finds only one.
  rewind(kUnit);
  EXPECT_EQ(read_formatted(kUnit, f, {a, b}, Branch::kEnd), kEnd);
  EXPECT_EQ(a, 1);
}

TEST_F(FormattedRead, BadFieldEndsTheProgram) {
  write_file("name", "    1\n  x1\n");
  struct Row {
    const char* format;
    const char* message;
  };
  // The quoted text stops where the line does, but the columns are those of the whole field: "
  // x1" has four characters and is still reported as columns 1-5. With (1x,i3) the column stands
  // at 4 after the field, so the range starts at 4 - 3 + 1 = 2.
  const Row rows[] = {
      {"(i5)", "unit 3 (name), line 2: cannot read an integer from \"  x1\" (columns 1-5)"},
      {"(1x,i3)", "unit 3 (name), line 2: cannot read an integer from \" x1\" (columns 2-4)"},
      {"(f5.1)", "unit 3 (name), line 2: cannot read a real from \"  x1\" (columns 1-5)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    ASSERT_EQ(open(3, "name", Status::kOld), kDone);
    const Format f(row.format);
    std::int32_t i = 0;
    double x = 0;
    ASSERT_EQ(read_list(3, {i}), kDone);
    // The second character of the format text picks the item: 'f' takes the real, and the other
    // two rows take the integer. A wrong pairing would end the program with a different message.
    if (row.format[1] == 'f') {
      EXPECT_EXIT(read_formatted(3, f, {x}, Branch::kEnd), ::testing::ExitedWithCode(2),
                  diagnostic(row.message));
    } else {
      EXPECT_EXIT(read_formatted(3, f, {i}, Branch::kEnd), ::testing::ExitedWithCode(2),
                  diagnostic(row.message));
    }
    close(3);
  }
  // The whole scenario runs in the child, including the creation of the file. A number that is
  // well formed but too large adds "out of range" between the quoted text and the columns.
  EXPECT_EXIT(
      {
        write_file("big", "99999999999\n");
        open(3, "big");
        std::int32_t i;
        read_formatted(3, Format("(i12)"), {i});
      },
      ::testing::ExitedWithCode(2),
      diagnostic("unit 3 (big), line 1: cannot read an integer from \"99999999999\": out of "
                 "range (columns 1-12)"));
}

// --- Direct access ----------------------------------------------------------------------------

using Direct = test::FileTest;

// The record length counts the line end: 54 characters of text and then CR LF.
constexpr int kLength = 56;
const std::string kBlankRecord = std::string(kLength - 2, ' ') + "\r\n";

// Builds the bytes expected on disk for one record. A text of more than 54 characters would be cut
// here, so callers must pass one that fits.
std::string record(std::string text) {
  text.resize(kLength - 2, ' ');
  return text + "\r\n";
}

TEST_F(Direct, RecordsAtTheirOffsetsPaddedAndEndedWithCrLf) {
  ASSERT_EQ(open(4, "d.dat", Status::kUnknown, Access::kDirect, kLength), kDone);
  const Format f("(i5,2x,f6.2)");
  write_formatted(4, f, {7, 1.5}, 1);
  EXPECT_EQ(read_file("d.dat"), record("    7    1.50"));
  // Beyond the end: every record in between is filled with blanks.
  write_formatted(4, f, {9, -2.0}, 4);
  // Record 4 is written while the file has one record, so records 2 and 3 come into being as
  // blanks, complete with their line ends.
  EXPECT_EQ(read_file("d.dat"),
            record("    7    1.50") + kBlankRecord + kBlankRecord + record("    9   -2.00"));
  // A record rewritten in the middle changes nothing else.
  write_formatted(4, f, {3, 0.25}, 2);
  const std::string four =
      record("    7    1.50") + record("    3    0.25") + kBlankRecord + record("    9   -2.00");
  EXPECT_EQ(read_file("d.dat"), four);
  // A write of a full record, and one that makes two records.
  write_formatted(4, Format("(i54)"), {1}, 3);
  EXPECT_EQ(read_file("d.dat").substr(2 * kLength, kLength), std::string(53, ' ') + "1\r\n");
  // One field and two values make two records: 5 goes to record 5, at offset 4 * 56 = 224, and 6
  // to the record after it.
  write_formatted(4, Format("(i5)"), {5, 6}, 5);
  EXPECT_EQ(read_file("d.dat").substr(4 * kLength), record("    5") + record("    6"));
  close(4);
}

TEST_F(Direct, ReadsAnyRecordInAnyOrder) {
  ASSERT_EQ(open(4, "d.dat", Status::kUnknown, Access::kDirect, kLength), kDone);
  const Format f("(i5,2x,f6.2)");
  // Multiples of 0.5 survive two decimals exactly, so the reads below can compare for equality.
  for (int n = 1; n <= 3; ++n) write_formatted(4, f, {n, n * 0.5}, n);
  close(4);
  // Reopened: the records are found from the file's size.
  ASSERT_EQ(open(4, "d.dat", Status::kOld, Access::kDirect, kLength), kDone);
  for (int n : {3, 1, 2, 3}) {
    SCOPED_TRACE("record " + std::to_string(n));
    std::int32_t i = 0;
    double x = 0;
    ASSERT_EQ(read_formatted(4, f, {i, x}, Branch::kNone, n), kDone);
    EXPECT_EQ(i, n);
    EXPECT_EQ(x, n * 0.5);
  }
  // A read of more records than one.
  std::int32_t a = 0, b = 0;
  // The given number is just the first record; when the format runs out, the read goes on with
  // record 3.
  ASSERT_EQ(read_formatted(4, Format("(i5)"), {a, b}, Branch::kNone, 2), kDone);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
}

TEST_F(Direct, RecordNumbersOutOfRange) {
  ASSERT_EQ(open(4, "d.dat", Status::kUnknown, Access::kDirect, kLength), kDone);
  const Format f("(i5)");
  for (int n = 1; n <= 3; ++n) write_formatted(4, f, {n}, n);
  struct Row {
    int record;
    const char* message;
  };
  const Row rows[] = {
      {0, "unit 4 (d.dat), record 0: no such record (the file has 3 records)"},
      {-1, "unit 4 (d.dat), record -1: no such record (the file has 3 records)"},
      {4, "unit 4 (d.dat), record 4: no such record (the file has 3 records)"},
      {1000, "unit 4 (d.dat), record 1000: no such record (the file has 3 records)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("record " + std::to_string(row.record));
    std::int32_t i = kIntSentinel;
    // An unknown record number is refused before an item is stored, hence the untouched sentinel.
    EXPECT_EQ(read_formatted(4, f, {i}, Branch::kError, row.record), kError);
    EXPECT_EQ(i, kIntSentinel);
    // A record past the last one counts as an error and not as the end of the file, so
    // Branch::kEnd does not catch it and the program stops.
    EXPECT_EXIT(read_formatted(4, f, {i}, Branch::kEnd, row.record), ::testing::ExitedWithCode(2),
                diagnostic(row.message));
  }
  // A read running past the last record.
  std::int32_t a = 0, b = 0;
  // Record 3 exists and fills a; b would need record 4, so the read fails with a already set.
  EXPECT_EQ(read_formatted(4, f, {a, b}, Branch::kError, 3), kError);
  EXPECT_EQ(a, 3);
}

TEST_F(Direct, MisuseOfAccess) {
  write_file("s.txt", "    1\n");
  ASSERT_EQ(open(3, "s.txt"), kDone);
  std::int32_t i = kIntSentinel;
  // Misuse in a read can be caught with Branch::kError. The writes below take no branch, so their
  // misuse ends the program.
  EXPECT_EQ(read_formatted(3, Format("(i5)"), {i}, Branch::kError, 1), kError);
  EXPECT_EQ(i, kIntSentinel);
  EXPECT_EXIT(read_formatted(3, Format("(i5)"), {i}, Branch::kNone, 1),
              ::testing::ExitedWithCode(2),
              diagnostic("unit 3 (s.txt), record 1: direct read on a sequential unit"));
  EXPECT_EXIT(write_formatted(3, Format("(i5)"), {1}, 1), ::testing::ExitedWithCode(2),
              diagnostic("unit 3 (s.txt): direct write on a sequential unit"));
  ASSERT_EQ(open(4, "d.dat", Status::kUnknown, Access::kDirect, kLength), kDone);
  EXPECT_EXIT(rewind(4), ::testing::ExitedWithCode(2),
              diagnostic("unit 4 (d.dat): cannot rewind a direct-access unit"));
  // One column more than the 54 that fit; the message gives the full record length of 56, line end
  // included.
  EXPECT_EXIT(write_formatted(4, Format("(i55)"), {1}, 1), ::testing::ExitedWithCode(2),
              diagnostic("unit 4 (d.dat), record 1: cannot write: 55 characters do not fit a "
                         "record of 56"));
  EXPECT_EXIT(write_formatted(4, Format("(i5)"), {1}), ::testing::ExitedWithCode(2),
              diagnostic("unit 4 (d.dat): a direct-access write needs a record number"));
  EXPECT_EXIT(write_formatted(4, Format("(i5)"), {1}, 0), ::testing::ExitedWithCode(2),
              diagnostic("unit 4 (d.dat), record 0: cannot write: record numbers start at 1"));
  // Record 0 is a record number too: on a sequential unit it is refused, not taken as none.
  EXPECT_EQ(read_formatted(3, Format("(i5)"), {i}, Branch::kError, 0), kError);
  EXPECT_EQ(i, kIntSentinel);
  EXPECT_EXIT(write_formatted(3, Format("(i5)"), {1}, 0), ::testing::ExitedWithCode(2),
              diagnostic("unit 3 (s.txt): direct write on a sequential unit"));
  close(4);
  // The child processes work on the same file in the same directory, so a size of zero shows that
  // none of the refused writes reached it.
  EXPECT_EQ(fs::file_size("d.dat"), 0u);
}

// --- Replacing the line last read ------------------------------------------------------------

using Sequential = test::FileTest;

TEST_F(Sequential, RewriteReplacesExactlyTheLineLastRead) {
  // Lines with LF, with CR LF, and a last line without a line end.
  const std::string original = "    1\n    2\r\n    3\n    4";
  // The new line ends in CR LF whatever the old one ended in, even where the old one had no line
  // end; the neighbouring lines keep their own bytes.
  const char* const expected[] = {
      "   42\r\n    2\r\n    3\n    4",
      "    1\n   42\r\n    3\n    4",
      "    1\n    2\r\n   42\r\n    4",
      "    1\n    2\r\n    3\n   42\r\n",
  };
  const Format f("(i5)");
  for (int line = 1; line <= 4; ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    open_with(original);
    std::int32_t v = 0;
    // Reading up to the chosen line is what selects it, since the rewrite applies to the line the
    // last read took.
    for (int k = 1; k <= line; ++k) ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
    rewrite_last_read(kUnit, f, {42});
    // The unit stands just behind the new line.
    if (line < 4) {
      // Line n of the file holds the number n, so getting line + 1 shows that no line was skipped
      // or read twice.
      EXPECT_EQ(read_formatted(kUnit, f, {v}), kDone);
      EXPECT_EQ(v, line + 1);
    } else {
      EXPECT_EQ(read_formatted(kUnit, f, {v}, Branch::kEnd), kEnd);
    }
    close(kUnit);
    EXPECT_EQ(read_file("points.dat"), expected[line - 1]);
    // Nothing is left of the temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
  }
}

TEST_F(Sequential, RewriteBeyondTheFirstReadBlock) {
  // A first line of 5 << 20 = 5242880 blanks puts the later lines far into the file, so both the
  // lines copied ahead of the replaced one and the place of the replacement are tested at large
  // offsets.
  const std::string long_line = std::string(5 << 20, ' ') + "\n";
  const std::string original = long_line + "    2\n    3\n";
  struct Row {
    int line;
    std::string expected;
  };
  const Row rows[] = {
      {1, "   42\r\n    2\n    3\n"},
      {2, long_line + "   42\r\n    3\n"},
      {3, long_line + "    2\n   42\r\n"},
  };
  const Format f("(i5)");
  for (const Row& row : rows) {
    SCOPED_TRACE("line " + std::to_string(row.line));
    open_with(original);
    std::int32_t v = kIntSentinel;
    for (int k = 1; k <= row.line; ++k) ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
    // The first line's field is all blank and reads as 0; the other two hold their own line
    // number.
    EXPECT_EQ(v, row.line == 1 ? 0 : row.line);
    rewrite_last_read(kUnit, f, {42});
    close(kUnit);
    // The contents are compared inside EXPECT_TRUE because EXPECT_EQ would print texts of over
    // five million characters on failure.
    EXPECT_TRUE(read_file("points.dat") == row.expected) << "the file is not as expected";
  }
}

TEST_F(Sequential, RewriteTwiceAndWriteAfter) {
  open_with("    1\n    2\n    3\n");
  const Format f("(i5)");
  std::int32_t v = 0;
  ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
  ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
  rewrite_last_read(kUnit, f, {20});
  ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
  rewrite_last_read(kUnit, f, {30});
  // The unit is still open here: a rewrite has to be visible in the file without waiting for
  // close.
  EXPECT_EQ(read_file("points.dat"), "    1\n   20\r\n   30\r\n");
  rewind(kUnit);
  ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
  // A sequential write after a read puts its line behind the one just read and ends the file
  // there, so the lines with 20 and 30 are gone.
  write_formatted(kUnit, f, {5});
  close(kUnit);
  EXPECT_EQ(read_file("points.dat"), "    1\n    5\r\n");
}

// --- The shortest text of a real ---------------------------------------------------------

TEST(Shortest, TheShortestTextThatReadsBack) {
  struct Row {
    double v;
    const char* text;
  };
  const Row rows[] = {
      {321700.0, "321700"},
      {0.1, "0.1"},
      {-2.5e-7, "-2.5e-07"},
      {6841062.5, "6841062.5"},
      {1e21, "1e+21"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  // Texts are compared because values would not do: NaN is unequal to itself, and -0.0 equals 0.0
  // though their texts differ.
  for (const Row& row : rows) EXPECT_EQ(shortest(row.v), row.text) << row.text;
  // Every finite value reads back bit for bit, in no more characters than the fewest
  // digits printf needs for it in exponent form.
  std::mt19937_64 random(19900101);
  for (int k = 0; k < 20000; ++k) {
    // Random bit patterns reach signs, very large and very small magnitudes alike. Patterns with
    // all exponent bits set are infinities or NaN and are passed over.
    const double v = std::bit_cast<double>(random());
    if (!std::isfinite(v)) continue;
    const std::string text = shortest(v);
    EXPECT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), v)) << text;
    char fewest[40];
    // Looks for the smallest precision that reads back. Precision 16 means 17 significant digits,
    // which are enough for every finite double, so the loop stops by then with the fewest digits
    // in the buffer.
    for (int precision = 0; precision <= 17; ++precision) {
      std::snprintf(fewest, sizeof fewest, "%.*e", precision, v);
      if (same_bits(std::strtod(fewest, nullptr), v)) break;
    }
    // The text may be shorter than the exponent form, as 0.1 is against 1e-01, but not longer.
    EXPECT_LE(text.size(), std::strlen(fewest)) << text << " against " << fewest;
  }
}

// Plain decimal notation: never an exponent, and still exactly the value.
TEST(Shortest, PlainTextHasNoExponent) {
  struct Row {
    double v;
    const char* text;
  };
  // The price of having no exponent is length: 1e21 takes 22 digits here and five characters in
  // the shortest form.
  const Row rows[] = {
      {5e5, "500000"},
      {7e6, "7000000"},
      {395750, "395750"},
      {6841500.5, "6841500.5"},
      {-2.5e-7, "-0.00000025"},
      {1e21, "1000000000000000000000"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Row& row : rows) EXPECT_EQ(plain(row.v), row.text) << row.text;
  // The extremes of the range: the largest double has 309 digits before the point, and the
  // smallest has hundreds of zeros after it, so the text needs far more room than the shortest
  // form.
  for (const double v : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::denorm_min(), 1.0 / 3}) {
    const std::string text = plain(v);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), v)) << text;
  }
  std::mt19937_64 random(20010101);
  for (int k = 0; k < 2000; ++k) {
    const double v = std::bit_cast<double>(random());
    if (!std::isfinite(v)) continue;
    const std::string text = plain(v);
    // ASSERT ends the test at the first bad value, so a general fault does not print thousands of
    // very long numbers.
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    ASSERT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), v)) << text;
  }
}

}  // namespace
}  // namespace recio
