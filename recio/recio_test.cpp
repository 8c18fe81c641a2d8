// Units and transfers: connections, sequential and direct files, list-directed and formatted
// input, replacing a line, the console, comparing texts, diagnostics and stop.
#include "recio/recio.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "recio/test_util.hpp"

namespace recio {
namespace {

namespace fs = std::filesystem;
using test::diagnostic;
using test::read_file;
using test::write_file;

// The expected messages in the tables spell this number out as "unit 11", so changing it means
// changing those texts too.
constexpr int kUnit = 11;
// Items start at this value where a test must tell "left alone" from "read". No input in these
// tests holds -777, so finding it afterwards proves the read stored nothing there.
constexpr std::int32_t kIntSentinel = -777;
// Exactly representable in four bytes as well as in eight, so casting it to float and comparing
// for equality still recognises an item that was left alone.
constexpr double kSentinel = -7.75;

// Makes `name` with `bytes` and connects it to kUnit.
void open_with(std::string_view bytes, const char* name = "points.dat") {
  // The file has to be there before the open, because Status::kOld refuses a missing one.
  write_file(name, bytes);
  // A failed ASSERT returns from this helper only; the test that called it carries on with its
  // next statement.
  ASSERT_EQ(open(kUnit, name, Status::kOld), kDone);
}

// Gives a text the shape a text item has after a read: the expected strings below are written
// without their trailing blanks and filled up to kTextWidth here. A text longer than the width
// would be cut, since resize works both ways.
std::string padded(std::string text) {
  text.resize(kTextWidth, ' ');
  return text;
}

// Compares representations instead of values, so -0.0 differs from 0.0, which == takes as equal,
// and a NaN matches a NaN of the same bits.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// --- Connections ---------------------------------------------------------------------------

using Connection = test::FileTest;

// No status is given, so the open creates the missing file at once; nothing is written between
// open and close, and the file is still there with zero bytes.
TEST_F(Connection, WithoutStatusAMissingFileIsCreatedEmpty) {
  EXPECT_EQ(open(3, "new.txt"), kDone);
  close(3);
  ASSERT_TRUE(fs::exists("new.txt"));
  EXPECT_EQ(fs::file_size("new.txt"), 0u);
}

TEST_F(Connection, OpeningAndClosingLeaveAFileAsItWas) {
  // One line ends in LF and the other in CR LF, so an open or close that rewrote the file with
  // uniform line ends would show in the final comparison.
  write_file("old.txt", "a\nb\r\n");
  EXPECT_EQ(open(3, "old.txt"), kDone);
  close(3);
  EXPECT_EQ(open(3, "old.txt", Status::kOld), kDone);
  close(3);
  EXPECT_EQ(read_file("old.txt"), "a\nb\r\n");
}

TEST_F(Connection, TrailingBlanksAreNotPartOfTheName) {
  ASSERT_EQ(open(3, "name.txt     "), kDone);
  write_list(3, "x");
  close(3);
  // A list-directed write puts one blank before the text and ends the line with CR LF, hence four
  // bytes for "x". The sequential files written in the tests below show the same two traits.
  EXPECT_EQ(read_file("name.txt"), " x\r\n");
  EXPECT_FALSE(fs::exists("name.txt     "));
}

TEST_F(Connection, OpeningAConnectedUnitClosesTheOldConnectionFirst) {
  ASSERT_EQ(open(3, "a.txt"), kDone);
  write_list(3, "one");
  ASSERT_EQ(open(3, "b.txt"), kDone);
  // Read before any explicit close of the first file: its line is on disk because the second open
  // on unit 3 finished the old connection. The same file is checked again at the end to show that
  // "two" did not go there.
  EXPECT_EQ(read_file("a.txt"), " one\r\n");
  write_list(3, "two");
  close(3);
  EXPECT_EQ(read_file("a.txt"), " one\r\n");
  EXPECT_EQ(read_file("b.txt"), " two\r\n");
}

TEST_F(Connection, CloseOfAUnitNotConnectedDoesNothing) {
  // Runs in a child process. The pattern "^$" demands that nothing was printed on standard error,
  // and the exit with 0 is reached only if both calls return.
  EXPECT_EXIT(
      {
        close(42);
        close(42);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// Takes each refused name down both paths: with Branch::kError the open returns kError and hands
// the text back, without a branch the same text is printed and the program ends with code 2.
TEST_F(Connection, RefusedOpens) {
  fs::create_directory("sub");
  struct Row {
    const char* name;
    Status status;
    const char* message;
  };
  // The name in a message is the trimmed one, so "missing.dat" with trailing blanks reports like
  // the plain name, and a name of blanks alone gives "unit 11:" without parentheses. Control
  // characters in a name appear as \x escapes, so they cannot act on a terminal.
  const Row rows[] = {
      {"missing.dat", Status::kOld, "unit 11 (missing.dat): cannot open: no such file"},
      {"missing.dat   ", Status::kOld, "unit 11 (missing.dat): cannot open: no such file"},
      {"sub", Status::kOld, "unit 11 (sub): cannot open: it is a folder"},
      {"sub", Status::kUnknown, "unit 11 (sub): cannot open: it is a folder"},
      {"   ", Status::kUnknown, "unit 11: cannot open: no file name"},
      {"nowhere/x.dat", Status::kUnknown,
       "unit 11 (nowhere/x.dat): cannot open: No such file or directory"},
      {"mis\x1b[2J\r.dat", Status::kOld,
       "unit 11 (mis\\x1b[2J\\x0d.dat): cannot open: no such file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("open of \"") + row.name + "\"");
    // The unit's old connection goes even when the new one is refused.
    ASSERT_EQ(open(kUnit, "old.dat"), kDone);
    std::string message;
    EXPECT_EQ(open(kUnit, row.name, row.status, Access::kSequential, 0, Branch::kError, &message),
              kError);
    EXPECT_EQ(message, row.message);
    // The message says "unit 11" with no file name: after the refused open the unit has no
    // connection at all, neither the new one nor the one to old.dat.
    EXPECT_EXIT(read_list(kUnit, {}), ::testing::ExitedWithCode(2),
                diagnostic("unit 11: read on a unit not connected"));
    EXPECT_EXIT(open(kUnit, row.name, row.status), ::testing::ExitedWithCode(2),
                diagnostic(row.message));
  }
  // A refused Status::kOld leaves no empty file behind, unlike an open with the default status.
  EXPECT_FALSE(fs::exists("missing.dat"));
}

TEST_F(Connection, MisuseEndsTheProgram) {
  write_file("s.txt", "    1\n");
  struct Row {
    const char* what;
    // Run only inside EXPECT_EXIT, in a child process. The units a row opens there are therefore
    // not connected for the next row, and several rows can use unit 3 or 4 without closing it.
    std::function<void()> call;
    const char* message;
  };
  // One item of each kind for the rows to capture by reference. What a row stores in them stays in
  // its child process.
  std::int32_t i = 0;
  double x = 0;
  std::string t;
  // The rows cover unit numbers beyond 0 to 99, reads and writes on units that cannot serve them,
  // replacements without a formatted read just before, and items whose kind does not match the
  // edit descriptor. The last kind is a fault of the program, not of the data, so the message
  // names the format and not a line of the file.
  const Row rows[] = {
      {"unit below 0", [] { close(-1); }, "unit -1 is outside 0 to 99"},
      {"unit above 99", [] { open(100, "x"); }, "unit 100 is outside 0 to 99"},
      {"read, not connected", [&] { read_list(42, {i}); }, "unit 42: read on a unit not connected"},
      {"write, not connected", [] { write_list(42, "x"); },
       "unit 42: write on a unit not connected"},
      {"write to standard input", [] { write_list(kStdin, "x"); },
       "unit 5 (standard input): cannot write: the file is read-only"},
      {"direct access without a length",
       [] { open(4, "d.dat", Status::kUnknown, Access::kDirect); },
       "unit 4 (d.dat): direct access needs a record length"},
      {"list read on a direct unit",
       [&] {
         open(4, "d.dat", Status::kUnknown, Access::kDirect, 56);
         read_list(4, {i});
       },
       "unit 4 (d.dat): list-directed read on a direct-access unit"},
      {"replace before any read",
       [] {
         open(3, "s.txt");
         rewrite_last_read(3, Format("(i5)"), {1});
       },
       "unit 3 (s.txt): no line read to replace"},
      {"replace after a list-directed read",
       [&] {
         open(3, "s.txt");
         read_list(3, {i});
         rewrite_last_read(3, Format("(i5)"), {1});
       },
       "unit 3 (s.txt): no line read to replace"},
      {"replacement of two lines",
       [&] {
         open(3, "s.txt");
         read_formatted(3, Format("(i5)"), {i});
         rewrite_last_read(3, Format("(i5)"), {1, 2});
       },
       "unit 3 (s.txt): a replacement must be a single line"},
      {"text item under a format",
       [&] {
         open(3, "s.txt");
         read_formatted(3, Format("(i5)"), {t});
       },
       "format \"(i5)\" cannot read a text item"},
      {"real item under I",
       [&] {
         open(3, "s.txt");
         read_formatted(3, Format("(i5)"), {x});
       },
       "format \"(i5)\": I edit descriptor given a real item"},
      {"integer item under F",
       [&] {
         open(3, "s.txt");
         read_formatted(3, Format("(f5.1)"), {i});
       },
       "format \"(f5.1)\": F edit descriptor given an integer item"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A call that returned normally would fail the test as well, because EXPECT_EXIT requires the
    // statement to end the process, here with code 2.
    EXPECT_EXIT(row.call(), ::testing::ExitedWithCode(2), diagnostic(row.message));
  }
}

// A failure, of the layer's or the program's own, writes out every unit before the end.
TEST_F(Connection, FatalFailureKeepsWhatWasWritten) {
  struct Row {
    const char* what;
    std::function<void()> fail;
    const char* message;
  };
  // One row fails inside a read, the other calls fail() directly. Both have to reach the same
  // writing out of units 3 and 4, neither of which is closed before the failure.
  const Row rows[] = {
      {"a failure of the layer",
       [] {
         std::int32_t i;
         read_list(42, {i});
       },
       "unit 42: read on a unit not connected"},
      {"the program's own", [] { fail("the grid has no cells"); }, "the grid has no cells"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The second row opens the files the first one left behind. Its first write comes before any
    // read and so becomes the last line of the old contents, which is why both rows expect the
    // same bytes.
    EXPECT_EXIT(
        {
          open(3, "a.txt");
          write_list(3, "first");
          write_formatted(3, Format("(i3)"), {7});
          open(4, "b.txt");
          write_list(4, "second");
          row.fail();
        },
        ::testing::ExitedWithCode(2), diagnostic(row.message));
    // The parent reads what the child left on disk. Lines still held in the child's memory would
    // have gone with the process, so finding them proves they were written out on the way to the
    // exit.
    EXPECT_EQ(read_file("a.txt"), " first\r\n  7\r\n");
    EXPECT_EQ(read_file("b.txt"), " second\r\n");
  }
}

// --- Sequential files ------------------------------------------------------------------------

using Sequential = test::FileTest;

TEST_F(Sequential, WriteAfterPartOfTheFileMakesTheLastLine) {
  struct Row {
    const char* what;
    std::function<void()> read;
    const char* bytes;
  };
  std::int32_t i = 0;
  const Row rows[] = {
      {"after nothing", [] {}, " x\r\n"},
      {"after a list-directed read", [&] { read_list(kUnit, {i}); }, "1\n x\r\n"},
      {"after two",
       [&] {
         read_list(kUnit, {i});
         read_list(kUnit, {i});
       },
       "1\n2\r\n x\r\n"},
      {"after a formatted read", [&] { read_formatted(kUnit, Format("(i1)"), {i}); }, "1\n x\r\n"},
      {"after the end of file",
       [&] {
         // Three reads take the three lines and the fourth meets the end. The write after it
         // appends, with nothing to cut off.
         for (int k = 0; k < 3; ++k) read_list(kUnit, {i});
         EXPECT_EQ(read_list(kUnit, {i}, Branch::kEnd), kEnd);
       },
       "1\n2\r\n3\n x\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Made anew for each row, because the write of the row before changed the file.
    open_with("1\n2\r\n3\n");
    row.read();
    write_list(kUnit, "x");
    close(kUnit);
    EXPECT_EQ(read_file("points.dat"), row.bytes);
  }
}

// A last line without a line end is a line: what is written next goes on a line of its own.
TEST_F(Sequential, WriteAfterALastLineWithoutLineEnd) {
  std::int32_t i = 0;
  // The "2" has no line end, so the write first has to complete it with CR LF; otherwise the file
  // would hold "2 x" on one line. The read that met the end in between makes no difference.
  open_with("1\n2");
  EXPECT_EQ(read_list(kUnit, {i}), kDone);
  EXPECT_EQ(read_list(kUnit, {i}), kDone);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(read_list(kUnit, {i}, Branch::kEnd), kEnd);
  write_list(kUnit, "x");
  close(kUnit);
  EXPECT_EQ(read_file("points.dat"), "1\n2\r\n x\r\n");

  // The same for formatted reads and writes, here without a read that meets the end before the
  // write.
  open_with("   12");
  EXPECT_EQ(read_formatted(kUnit, Format("(i5)"), {i}), kDone);
  EXPECT_EQ(i, 12);
  write_formatted(kUnit, Format("(i5)"), {34});
  close(kUnit);
  EXPECT_EQ(read_file("points.dat"), "   12\r\n   34\r\n");

  // A CR at the very end only lacks its LF: the line it ends still reads as before.
  open_with("   12\r");
  EXPECT_EQ(read_formatted(kUnit, Format("(i5)"), {i}), kDone);
  write_formatted(kUnit, Format("(i5)"), {34});
  // The rewind comes straight after a write with no close in between, so the read that follows
  // must see the completed first line as well as find its way back to it.
  rewind(kUnit);
  std::int32_t first = 0;
  EXPECT_EQ(read_formatted(kUnit, Format("(i5)"), {first}), kDone);
  EXPECT_EQ(first, 12);
  close(kUnit);
  EXPECT_EQ(read_file("points.dat"), "   12\r\n   34\r\n");
}

TEST_F(Sequential, RewindGoesBackToLineOne) {
  ASSERT_EQ(open(kUnit, "points.dat"), kDone);
  const Format f("(i5)");
  // Written and then read over the same connection: the rewind alone is enough to make the new
  // lines readable from the first on.
  for (int k = 1; k <= 3; ++k) write_formatted(kUnit, f, {k});
  rewind(kUnit);
  std::int32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(read_formatted(kUnit, f, {a}), kDone);
  EXPECT_EQ(read_list(kUnit, {b}), kDone);
  EXPECT_EQ(read_list(kUnit, {c}), kDone);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(read_list(kUnit, {c}, Branch::kEnd), kEnd);
  rewind(kUnit);
  EXPECT_EQ(read_list(kUnit, {a}), kDone);
  EXPECT_EQ(a, 1);
  // A write after the rewind makes the first line the last.
  rewind(kUnit);
  write_list(kUnit, "x");
  close(kUnit);
  EXPECT_EQ(read_file("points.dat"), " x\r\n");
}

// The unit counts lines over reads of either kind, blank lines and dropped remarks included,
// and a diagnostic names the line the failing value is on.
TEST_F(Sequential, DiagnosticsNameTheLineAcrossReads) {
  open_with("1 2 3,\n\n  \t \n4,5\n   12\n7 remark\n1990.5 8\n");
  std::int32_t a, b, c;
  ASSERT_EQ(read_list(kUnit, {a, b, c}), kDone);
  ASSERT_EQ(read_list(kUnit, {a, b}), kDone);
  ASSERT_EQ(read_formatted(kUnit, Format("(i5)"), {a}), kDone);
  ASSERT_EQ(read_list(kUnit, {a}), kDone);
  EXPECT_EQ(a, 7);
  EXPECT_EXIT(read_list(kUnit, {a}), ::testing::ExitedWithCode(2),
              diagnostic("unit 11 (points.dat), line 7: cannot read an integer from \"1990.5\""));
  // After a rewind the count starts again.
  rewind(kUnit);
  // I6 covers the whole of "1 2 3,". Blanks inside a field would be no trouble, but the comma is,
  // and a formatted diagnostic adds the columns of the field to the line.
  EXPECT_EXIT(read_formatted(kUnit, Format("(i6)"), {a}), ::testing::ExitedWithCode(2),
              diagnostic("unit 11 (points.dat), line 1: cannot read an integer from \"1 2 3,\" "
                         "(columns 1-6)"));
}

// A read that branches hands back the text the fatal path prints, and says where it found
// its values: the lines of its first and last value, whether it dropped text after them, and
// which item failed.
TEST_F(Sequential, BranchedReadsReturnTheirDiagnosticAndSpan) {
  open_with("1 2\n\n3 remark\n4 5 6 ,\r\n7 x\n8");
  std::int32_t a, b, c;
  std::string message;
  ASSERT_EQ(read_list(kUnit, {a, b, c}), kDone);
  ReadSpan span = last_read(kUnit);
  EXPECT_EQ(span.first_line, 1);
  EXPECT_EQ(span.last_line, 3);
  EXPECT_TRUE(span.dropped_text);
  const Position after_first = tell(kUnit);
  EXPECT_EQ(after_first.line, 3);
  ASSERT_EQ(read_list(kUnit, {a, b, c}), kDone);
  span = last_read(kUnit);
  EXPECT_EQ(span.first_line, 4);
  EXPECT_EQ(span.last_line, 4);
  EXPECT_FALSE(span.dropped_text);  // blanks, a comma and the CR are no text
  EXPECT_EQ(read_list(kUnit, {a, b}, Branch::kError, &message), kError);
  EXPECT_EQ(message, "unit 11 (points.dat), line 5: cannot read an integer from \"x\"");
  EXPECT_EQ(last_read(kUnit).failed_item, 1);
  EXPECT_EQ(read_list(kUnit, {a, b}, Branch::kEnd, &message), kEnd);
  EXPECT_EQ(message, "unit 11 (points.dat), line 6: end of file where an integer was expected");
  EXPECT_EQ(last_read(kUnit).failed_item, 1);
  EXPECT_EQ(last_read(kUnit).last_line, 6);
  EXPECT_EQ(a, 8);
  // Back to the second read's start, with its line count.
  seek(kUnit, after_first);
  ASSERT_EQ(read_list(kUnit, {a}), kDone);
  EXPECT_EQ(a, 4);
  // Shows that the position carried its line count along: without it the span would go on from
  // where the file had ended.
  EXPECT_EQ(last_read(kUnit).first_line, 4);
  EXPECT_EQ(read_formatted(kUnit, Format("(i3)"), {a}, Branch::kError, std::nullopt, &message),
            kError);
  EXPECT_EQ(message,
            "unit 11 (points.dat), line 5: cannot read an integer from \"7 x\" "
            "(columns 1-3)");
}

// A last line without a line end counts as a line, whichever kind of read takes it.
TEST_F(Sequential, EndOfFileAfterALastLineWithoutLineEnd) {
  std::int32_t a = 0;
  open_with("1\n2");
  ASSERT_EQ(read_list(kUnit, {a}), kDone);
  ASSERT_EQ(read_list(kUnit, {a}), kDone);
  EXPECT_EXIT(read_list(kUnit, {a}), ::testing::ExitedWithCode(2),
              diagnostic("unit 11 (points.dat), line 3: end of file where an integer was "
                         "expected"));
  rewind(kUnit);
  ASSERT_EQ(read_formatted(kUnit, Format("(i1)"), {a}), kDone);
  ASSERT_EQ(read_formatted(kUnit, Format("(i1)"), {a}), kDone);
  // The formatted read fails for want of a line, before it looks at any item, so its message does
  // not say what kind of value was expected.
  EXPECT_EXIT(read_formatted(kUnit, Format("(i1)"), {a}), ::testing::ExitedWithCode(2),
              diagnostic("unit 11 (points.dat), line 3: end of file"));
  // A read of no items passes over one line; at the end of the file it passes none.
  rewind(kUnit);
  ASSERT_EQ(read_list(kUnit, {}), kDone);
  ASSERT_EQ(read_list(kUnit, {}), kDone);
  ASSERT_EQ(read_list(kUnit, {}), kDone);
  EXPECT_EXIT(read_list(kUnit, {a}), ::testing::ExitedWithCode(2),
              diagnostic("unit 11 (points.dat), line 3: end of file where an integer was "
                         "expected"));
}

// --- Replacing the line last read ------------------------------------------------------------

TEST_F(Sequential, RewriteReplacesExactlyTheLineLastRead) {
  // Lines with LF, with CR LF, and a last line without a line end.
  const std::string original = "    1\n    2\r\n    3\n    4";
  // One result per replaced line. The new line ends in CR LF whatever the old one had, even where
  // the old one had no line end, while the other lines keep their own ends byte for byte.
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
    // Each read steps one line on, so after this loop the line last read, and therefore the one to
    // be replaced, is number `line`.
    for (int k = 1; k <= line; ++k) ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
    rewrite_last_read(kUnit, f, {42});
    // The unit stands just behind the new line.
    if (line < 4) {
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
  // At 5 MiB this line is longer than the 4 MiB read block, so the lines after it lie beyond the
  // first block and the replacement has to work with offsets in the whole file, not in the block.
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
    EXPECT_EQ(v, row.line == 1 ? 0 : row.line);
    rewrite_last_read(kUnit, f, {42});
    close(kUnit);
    // Compared with == inside EXPECT_TRUE so that a failure prints the short message and not two
    // texts of 5 MiB each.
    EXPECT_TRUE(read_file("points.dat") == row.expected) << "the file is not as expected";
  }
}

TEST_F(Sequential, RewriteTwiceAndWriteAfter) {
  // The first replacement changes the length of the file by the added CR. The read and the second
  // replacement that follow have to allow for it, or they would hit the wrong bytes.
  open_with("    1\n    2\n    3\n");
  const Format f("(i5)");
  std::int32_t v = 0;
  ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
  ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
  rewrite_last_read(kUnit, f, {20});
  ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
  rewrite_last_read(kUnit, f, {30});
  // Read while the unit is still connected: a replacement is in the file as soon as the call
  // returns.
  EXPECT_EQ(read_file("points.dat"), "    1\n   20\r\n   30\r\n");
  rewind(kUnit);
  ASSERT_EQ(read_formatted(kUnit, f, {v}), kDone);
  // After one line read, a plain write cuts off both replaced lines and puts "    5" in their
  // place, just as it does in a file that was never replaced in.
  write_formatted(kUnit, f, {5});
  close(kUnit);
  EXPECT_EQ(read_file("points.dat"), "    1\n    5\r\n");
}

// --- The console ------------------------------------------------------------------------------

TEST(Console, ListAndFormattedLinesOnStandardOutput) {
  ::testing::internal::CaptureStdout();
  write_list(kStdout, "x");
  // No text at all gives an empty line, CR LF alone. An empty text, as in the next call, still
  // gets the leading blank and gives " \r\n".
  write_list(kStdout);
  write_list(kStdout, "");
  write_formatted(kStdout, Format("(i3,f6.2)"), {7, 0.5});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " x\r\n\r\n \r\n  7  0.50\r\n");
}

// --- Comparing texts ------------------------------------------------------------------------

// A whole token converts as a list-directed read takes it, and nothing else does.
TEST(Tokens, ConvertAsTheListReaderTakesThem) {
  // The rows mark where the two conversions part: "99999999999" is beyond four bytes but a good
  // real, and a point or exponent rules out an integer. "1e400" is beyond the range of both.
  // "-1,2" and "12 " hold a separator, so they are not one whole token.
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
  EXPECT_EQ(d, 0.1);
}

TEST(Compare, ShorterTextIsPaddedWithBlanks) {
  struct Row {
    const char* a;
    int a_length;
    const char* b;
    int b_length;
    int sign;
  };
  // The shorter text counts as filled with blanks. "00" against "0" compares "00" with "0 ", and
  // as a blank orders before a digit, the result is positive; an empty text equals one of blanks
  // only.
  const Row rows[] = {
      {"0", 1, "0            ", 14, 0},
      {"00", 2, "0", 1, 1},
      {"0", 1, "00", 2, -1},
      {"", 0, "   ", 3, 0},
      {"abc", 3, "abd", 3, -1},
      {"abd", 3, "abc", 3, 1},
      {"abcdef", 3, "abcxyz", 3, 0},  // only the given lengths count
      {"ab", 2, "ab\x01", 3, 1},      // a blank orders after a control character
      {"\xe9", 1, "z", 1, 1},         // characters order as unsigned bytes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("\"") + row.a + "\" against \"" + row.b + "\"");
    const int r = compare(row.a, row.a_length, row.b, row.b_length);
    // Only the sign of compare's result is tested, so any magnitude will do; the expression turns
    // it into -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), row.sign);
  }
}

// --- Texts for diagnostics --------------------------------------------------------------------

TEST(Quote, ShowsInputAsItIsAndEscapesTheRest) {
  // Exactly the number of characters shown whole. One more, and the text is cut after 40 and "..."
  // put inside the closing quote.
  const std::string forty(40, 'a');
  struct Row {
    std::string text;
    const char* quoted;
  };
  // Quotes and apostrophes inside the text stay as they are. Control characters, DEL and bytes
  // above ASCII come out as \x and two lower-case hex digits. The row with a NUL gives its length,
  // 6, since a plain literal would stop there.
  const Row rows[] = {
      {"1990.5", "\"1990.5\""},
      {"", "\"\""},
      {"a b'\"~", "\"a b'\"~\""},
      {std::string("\t\r\n\0\x7f\xe9", 6), "\"\\x09\\x0d\\x0a\\x00\\x7f\\xe9\""},
      {forty, "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\""},
      {forty + "b", "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\""},
  };
  for (const Row& row : rows) EXPECT_EQ(quote(row.text), row.quoted) << row.quoted;
}

TEST(ShownName, ShowsTextAndUtf8AndEscapesTheRest) {
  const std::string long_name(60, 'n');
  struct Row {
    std::string name;
    std::string shown;
  };
  // Unlike quote, this keeps well-formed UTF-8 readable and never shortens. Bytes that form no
  // valid character are escaped one by one, and so is a valid character that is a control: in the
  // row with c2 a0 and c2 9b the first pair stays and the second is escaped.
  const Row rows[] = {
      {"points.dat", "points.dat"},
      {"glaciers/a b,c'\"", "glaciers/a b,c'\""},
      {"a\x1b[31mb", "a\\x1b[31mb"},
      {"a\rb\n", "a\\x0db\\x0a"},
      {std::string("\0\x7f", 2), "\\x00\\x7f"},
      {"\xc3\x85lfotbreen \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc3\x85lfotbreen \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\xa0\xc2\x9b", "\xc2\xa0\\xc2\\x9b"},               // a C1 control, CSI, escaped
      {"\xc3", "\\xc3"},                                        // cut short
      {"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},  // overlong forms
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                      // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},             // beyond U+10FFFF
      {"\xe2\x82", "\\xe2\\x82"},                               // a lead without all it needs
      {long_name, long_name},                                   // never cut
  };
  for (const Row& row : rows) EXPECT_EQ(shown_name(row.name), row.shown) << row.shown;
}

TEST(Shortest, TheShortestTextThatReadsBack) {
  struct Row {
    double v;
    const char* text;
  };
  // The exponent form appears only where it is the shorter one: 321700 stays plain, 1e21 does not.
  // The sign of a negative zero is kept, because "0" would not read back to the same bits.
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
  for (const Row& row : rows) EXPECT_EQ(shortest(row.v), row.text) << row.text;
  // Every finite value reads back bit for bit, in no more characters than the fewest
  // digits printf needs for it in exponent form.
  std::mt19937_64 random(19900101);
  for (int k = 0; k < 20000; ++k) {
    // Random bit patterns spread over the whole range of exponents, denormals included, which
    // evenly spread values would hardly reach. The infinities and NaNs among them are skipped
    // below.
    const double v = std::bit_cast<double>(random());
    if (!std::isfinite(v)) continue;
    const std::string text = shortest(v);
    EXPECT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), v)) << text;
    char fewest[40];
    // Precision p prints p + 1 digits, and 17 digits are enough for any double, so the loop breaks
    // by precision 16 at the latest and `fewest` holds the first text that reads back. For 0.1
    // that is "1e-01" at precision 0, five characters against the three of "0.1".
    for (int precision = 0; precision <= 17; ++precision) {
      std::snprintf(fewest, sizeof fewest, "%.*e", precision, v);
      if (same_bits(std::strtod(fewest, nullptr), v)) break;
    }
    EXPECT_LE(text.size(), std::strlen(fewest)) << text << " against " << fewest;
  }
}

// --- List-directed input --------------------------------------------------------------------

using ListRead = test::FileTest;

TEST_F(ListRead, IntegerTokens) {
  struct Row {
    const char* token;
    int code;
    std::int32_t value;
  };
  // The whole token must be an integer in the range of four bytes. A point or an exponent is
  // refused even where the value would be whole, as in "1990." and "1e3", and nothing of the token
  // is used: "1/2" does not give 1.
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
    // With Branch::kBoth neither a bad value nor the end of the file ends the program, so each row
    // can simply compare the code.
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
  // D works as an exponent letter like E, in either case. The two ends of the range differ:
  // "1e-400" is too small and reads as zero, while "1e400" is too large and is refused, leaving
  // the item alone.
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
    // By bits, because the "-0" row must give a negative zero and an ordinary comparison would
    // accept 0.0.
    EXPECT_TRUE(same_bits(v, row.value)) << v;
    close(kUnit);
  }
  // Kept out of the table because a NaN has no single bit pattern to compare with; only isnan is
  // asked. The rewind lets the same token be read a second time into a four-byte item.
  for (const char* token : {"NaN", "nan", "-NaN"}) {
    SCOPED_TRACE(std::string("token ") + token);
    open_with(std::string(token) + "\n");
    double v = kSentinel;
    float f = 1;
    EXPECT_EQ(read_list(kUnit, {v}, Branch::kBoth), kDone);
    EXPECT_TRUE(std::isnan(v));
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
  // The limits are those of the item, not of a double: "1e39" would fit eight bytes and is refused
  // here. "1e-46" is less than half the smallest denormal and rounds to zero, while "1e-45" is
  // nearer to that denormal, about 1.4e-45, and becomes it.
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
  // Inside quotes a doubled quote stands for one, and commas, blanks and slashes are text. A bare
  // word ends at a blank, tab, comma or slash. A quoted text without its closing quote ends with
  // the line, less the CR of a CR LF. Longer texts are cut to 14 characters without an error.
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
    // Not empty at the start, so the row with '' shows that an empty quoted text overwrites the
    // item with blanks instead of leaving it as it was.
    std::string t = "old";
    EXPECT_EQ(read_list(kUnit, {t}, Branch::kBoth), kDone);
    EXPECT_EQ(t, padded(row.text));
    close(kUnit);
  }
}

// Reads `values.size()` integers (1 to 4) in one read.
int read_ints(std::vector<std::int32_t>& v, Branch branch) {
  // The items go in as a braced list, whose length is fixed where it is written, so each size
  // needs a call of its own.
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
  ADD_FAILURE() << "read_ints takes 1 to 4 values";
  return -1;
}

TEST_F(ListRead, SeparatorsLinesAndRemarks) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::vector<std::int32_t>> reads;  // the values each read gives
  };
  // Commas in a row count as one separator and do not skip an item: "1,,,2, ,3," fills three items
  // with 1, 2 and 3. The rest of the line a read ends on is dropped unseen, which is why "remark,
  // 99" is no error for the read that took the 1.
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
    for (const std::vector<std::int32_t>& want : row.reads) {
      std::vector<std::int32_t> got(want.size(), kIntSentinel);
      // The size of `got` sets how many items are asked for. With Branch::kNone a failed read
      // would end the test program, so reaching the next line already means it worked.
      EXPECT_EQ(read_ints(got, Branch::kNone), kDone);
      EXPECT_EQ(got, want);
    }
    // One more read must meet the end, which proves that the listed reads used up the file,
    // trailing blank lines included.
    std::vector<std::int32_t> more{kIntSentinel};
    EXPECT_EQ(read_ints(more, Branch::kEnd), kEnd);
    close(kUnit);
  }
}

TEST_F(ListRead, ItemsOfEveryKindInOneRead) {
  // The type of each item decides how its token is read, so the order of the variables has to
  // match the line. 1.25d1 is 12.5 with a D exponent, and the 8 at the end is left over and
  // dropped.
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
  open_with("1 x 3\n4\n");
  std::vector<std::int32_t> v(3, kIntSentinel);
  EXPECT_EQ(read_ints(v, Branch::kError), kError);
  EXPECT_EQ(v, (std::vector<std::int32_t>{1, kIntSentinel, kIntSentinel}));
  // The 3 was on the line of the bad value and is gone with it, so this read gives 4 from the next
  // line.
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
  // Items filled before the end keep their new values: "1 2" gives two of the three, and the third
  // stays at the sentinel. Blank lines hold no value, so a file of them behaves like an empty one.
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
  // Each branch covers only its own case: a bad value under Branch::kEnd and the end of the file
  // under Branch::kError both end the program. The row with a NUL splits its literal because
  // "\034" in one piece would be a single octal escape.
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
    // Two items, so that "1 x" and "1" get past their first value and fail at the second.
    std::vector<std::int32_t> v(2, kIntSentinel);
    EXPECT_EXIT(read_ints(v, row.branch), ::testing::ExitedWithCode(2), diagnostic(row.message));
    close(kUnit);
  }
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
  // A line of `before` blanks and its LF come first. With 3 MiB of them a value of 2 MiB runs over
  // the end of the first 4 MiB block; with 4 MiB less one, blanks and LF fill that block exactly
  // and the value starts with the next one. The limit has to hold equally in each place.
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
    EXPECT_EQ(read_list(kUnit, {v, w}, Branch::kError), row.code);
    EXPECT_EQ(v, row.code == kDone ? 7 : kIntSentinel);
    // w comes after the value that is too long, so it keeps the sentinel too, although its own
    // token "5" is good.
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
  // Has to match the size of the block the unit reads by. With another size the values would still
  // read correctly, but the loop below would no longer put them across a boundary.
  constexpr std::size_t kBlock = std::size_t{4} << 20;
  // A CR inside quotes is text, also when it is the last character of a block.
  const std::string line = "'ab''cd' 12345 -1.5e3 \"x\ry\"\n";
  // The filler line takes kBlock - before bytes with its LF, so exactly `before` characters of the
  // line fall into the first block. Running from 1 to the full length puts the boundary between
  // every two neighbouring characters once, quotes, digits and exponent included.
  for (std::size_t before = 1; before <= line.size(); ++before) {
    SCOPED_TRACE(std::to_string(before) + " characters of the line in the first block");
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
    // Uses up the filler line; its first column is a blank, or the line is passed over whatever
    // its length.
    ASSERT_EQ(read_formatted(kUnit, Format("(i1)"), {i}), kDone);
    // 9x passes the quoted text and the blank after it, I5 takes 12345, and F7.1 takes the seven
    // columns " -1.5e3". The field has a point of its own, so the 1 in F7.1 does not shift the
    // value.
    ASSERT_EQ(read_formatted(kUnit, Format("(9x,i5,f7.1)"), {i, x}), kDone);
    EXPECT_EQ(i, 12345);
    EXPECT_EQ(x, -1500.0);
    close(kUnit);
  }
}

// The peak of resident memory can be reset where the system offers it.
bool reset_peak_memory() {
  // On Linux, writing 5 to this file sets the process's peak of resident memory back to its
  // present size. Where the file cannot be opened or written, the stream fails and the function
  // returns false.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Without the flush the byte could still sit in the stream's buffer, and the state returned
  // below would not show a refused write.
  clear.flush();
  return static_cast<bool>(clear);
}

long peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Six characters is the length of the label. stol passes over the blanks before the number and
    // stops at the unit after it, so the result is the plain count of KiB.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The resident memory at this moment, found in the same way as the peak, or -1 if there is no such
// line.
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
    // Binary, so that each "\n" goes out as a single LF on any platform.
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
  // The order matters: the read block exists by now and so counts in the starting level, and the
  // peak is reset before any of the long lines is passed.
  const bool measured = reset_peak_memory();
  const long before = memory_kib();
  rewind(kUnit);
  ASSERT_EQ(read_list(kUnit, {a, b}), kDone);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  ASSERT_EQ(read_list(kUnit, {a}), kDone);
  EXPECT_EQ(a, 3);
  // Takes columns 1 to 5 of a line of over 10 MiB. The read after it finds 67 only if the whole
  // rest of this line was passed over.
  ASSERT_EQ(read_formatted(kUnit, Format("(i5)"), {a}), kDone);
  EXPECT_EQ(a, 45);
  ASSERT_EQ(read_formatted(kUnit, Format("(i5)"), {a}), kDone);
  EXPECT_EQ(a, 67);
  // Checked only where the peak could be reset, since an older peak would spoil the difference.
  // The 16 MiB allowed leave room for small allocations but not for holding the 50 MiB line.
  if (measured) {
    EXPECT_LT(peak_memory_kib() - before, 16 * 1024) << "KiB above the start of the reads";
  }
  close(kUnit);
}

// --- Formatted input --------------------------------------------------------------------------

using FormattedRead = test::FileTest;

TEST_F(FormattedRead, FieldsOfALine) {
  struct Row {
    const char* format;
    std::string line;
    int code;
    double value;  // for an I field, the integer
  };
  // Blanks in a field are dropped before it is converted: " 1 5 0" under F6.2 becomes 150, and
  // without a point its last two digits are decimals, giving 1.5. A point in the field overrides
  // the format, and a field of asterisks, as an overflowing write leaves it, is an error.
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
      EXPECT_EQ(read_formatted(kUnit, f, {v}, Branch::kError), row.code);
      EXPECT_EQ(v, static_cast<std::int32_t>(row.value));
    } else {
      double v = kSentinel;
      EXPECT_EQ(read_formatted(kUnit, f, {v}, Branch::kError), row.code);
      EXPECT_EQ(v, row.value);
      float v4 = static_cast<float>(kSentinel);
      // The same field once more into a four-byte item, which must give the same code and the
      // value rounded to float, or keep its own sentinel.
      rewind(kUnit);
      EXPECT_EQ(read_formatted(kUnit, f, {v4}, Branch::kError), row.code);
      EXPECT_EQ(v4, static_cast<float>(row.value));
    }
    close(kUnit);
  }
}

TEST_F(FormattedRead, RecordsOfTheSystemFormatReadBack) {
  // Fifty-four columns in all. The values written below have at most three decimals and fit their
  // fields, so nothing is lost in the text and they can be compared exactly after reading.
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
  open_with("xx  1  2\n  3  4\n  5  6\n");
  std::int32_t a, b, c, d, e;
  ASSERT_EQ(read_formatted(kUnit, Format("(2x,10(i3))"), {a, b, c, d, e}), kDone);
  EXPECT_EQ(std::vector<std::int32_t>({a, b, c, d, e}), (std::vector<std::int32_t>{1, 2, 0, 0, 0}));
  rewind(kUnit);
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
  EXPECT_EQ(read_formatted(kUnit, f, {b}, Branch::kEnd), kEnd);
  EXPECT_EQ(b, kIntSentinel);
  // The end of the file is no error in the sense of Branch::kError, so it still ends the program.
  EXPECT_EXIT(read_formatted(kUnit, f, {b}, Branch::kError), ::testing::ExitedWithCode(2),
              diagnostic("unit 11 (points.dat), line 2: end of file"));
  // A read of two lines that finds only one.
  rewind(kUnit);
  // Two items under one field need two lines. The first is stored before the second line is found
  // missing, and the read as a whole returns kEnd.
  EXPECT_EQ(read_formatted(kUnit, f, {a, b}, Branch::kEnd), kEnd);
  EXPECT_EQ(a, 1);
}

TEST_F(FormattedRead, BadFieldEndsTheProgram) {
  write_file("name", "    1\n  x1\n");
  struct Row {
    const char* format;
    const char* message;
  };
  // The columns are those of the field, while the quoted text is only what the line has there: I5
  // covers columns 1-5, but the line is four characters long. After 1x, I3 covers columns 2-4, so
  // one of the two leading blanks is gone from the quotation.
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
    // The letter after the parenthesis chooses an item of the kind the descriptor takes; the wrong
    // kind would end the program with a different message.
    if (row.format[1] == 'f') {
      EXPECT_EXIT(read_formatted(3, f, {x}, Branch::kEnd), ::testing::ExitedWithCode(2),
                  diagnostic(row.message));
    } else {
      EXPECT_EXIT(read_formatted(3, f, {i}, Branch::kEnd), ::testing::ExitedWithCode(2),
                  diagnostic(row.message));
    }
    close(3);
  }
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

// The length of a record includes its CR LF, which leaves 54 characters for text.
constexpr int kLength = 56;
const std::string kBlankRecord = std::string(kLength - 2, ' ') + "\r\n";

// What the file should hold for one record: the text filled with blanks to 54 characters, then CR
// LF. Record n starts at byte (n - 1) * 56.
std::string record(std::string text) {
  text.resize(kLength - 2, ' ');
  return text + "\r\n";
}

TEST_F(Direct, RecordsAtTheirOffsetsPaddedAndEndedWithCrLf) {
  ASSERT_EQ(open(4, "d.dat", Status::kUnknown, Access::kDirect, kLength), kDone);
  const Format f("(i5,2x,f6.2)");
  write_formatted(4, f, {7, 1.5}, 1);
  // The unit is still connected here, so a direct write can be seen in the file without a close.
  EXPECT_EQ(read_file("d.dat"), record("    7    1.50"));
  // Beyond the end: every record in between is filled with blanks.
  write_formatted(4, f, {9, -2.0}, 4);
  EXPECT_EQ(read_file("d.dat"),
            record("    7    1.50") + kBlankRecord + kBlankRecord + record("    9   -2.00"));
  // A record rewritten in the middle changes nothing else.
  write_formatted(4, f, {3, 0.25}, 2);
  const std::string four =
      record("    7    1.50") + record("    3    0.25") + kBlankRecord + record("    9   -2.00");
  EXPECT_EQ(read_file("d.dat"), four);
  // A write of a full record, and one that makes two records.
  write_formatted(4, Format("(i54)"), {1}, 3);
  // Record 3 starts at byte 2 * 56 = 112. A text of 54 characters is the longest that fits, and it
  // leaves no room for padding.
  EXPECT_EQ(read_file("d.dat").substr(2 * kLength, kLength), std::string(53, ' ') + "1\r\n");
  // The format has one field, so the second item starts a new record, number 6, right behind the
  // one asked for.
  write_formatted(4, Format("(i5)"), {5, 6}, 5);
  EXPECT_EQ(read_file("d.dat").substr(4 * kLength), record("    5") + record("    6"));
  close(4);
}

TEST_F(Direct, ReadsAnyRecordInAnyOrder) {
  ASSERT_EQ(open(4, "d.dat", Status::kUnknown, Access::kDirect, kLength), kDone);
  const Format f("(i5,2x,f6.2)");
  for (int n = 1; n <= 3; ++n) write_formatted(4, f, {n, n * 0.5}, n);
  close(4);
  // Reopened: the records are found from the file's size.
  ASSERT_EQ(open(4, "d.dat", Status::kOld, Access::kDirect, kLength), kDone);
  // Backwards, forwards and the same record again: each read goes by its number alone and not by
  // where the last one stopped.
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
  // The second item goes on in the next record, 3. The records were written with two fields, but
  // I5 looks only at the first five columns.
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
  // Records are numbered from 1, and the count in the message comes from the three just written.
  // Reading far beyond the end is refused like reading one beyond it.
  const Row rows[] = {
      {0, "unit 4 (d.dat), record 0: no such record (the file has 3 records)"},
      {-1, "unit 4 (d.dat), record -1: no such record (the file has 3 records)"},
      {4, "unit 4 (d.dat), record 4: no such record (the file has 3 records)"},
      {1000, "unit 4 (d.dat), record 1000: no such record (the file has 3 records)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("record " + std::to_string(row.record));
    std::int32_t i = kIntSentinel;
    EXPECT_EQ(read_formatted(4, f, {i}, Branch::kError, row.record), kError);
    EXPECT_EQ(i, kIntSentinel);
    // A missing record is an error and not an end of file, so Branch::kEnd does not cover it.
    EXPECT_EXIT(read_formatted(4, f, {i}, Branch::kEnd, row.record), ::testing::ExitedWithCode(2),
                diagnostic(row.message));
  }
  // A read running past the last record.
  std::int32_t a = 0, b = 0;
  // Record 3 exists and is stored in a before the read moves on to record 4 and fails.
  EXPECT_EQ(read_formatted(4, f, {a, b}, Branch::kError, 3), kError);
  EXPECT_EQ(a, 3);
}

TEST_F(Direct, MisuseOfAccess) {
  write_file("s.txt", "    1\n");
  ASSERT_EQ(open(3, "s.txt"), kDone);
  std::int32_t i = kIntSentinel;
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
  // Of the 56 characters 2 go to CR LF, so 55 of text are one too many. The text is refused whole
  // and not cut.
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
  // The refused writes ran in child processes, but they had the same file before them: none of
  // them got as far as putting a byte into it.
  EXPECT_EQ(fs::file_size("d.dat"), 0u);
}

// --- Stop ---------------------------------------------------------------------------------------

// Each case runs in a fresh process, so that only the flags it raises are set.
TEST(Stop, NotesTheFloatingPointExceptionsRaised) {
  // In this style the child starts the test program afresh up to the death test, instead of going
  // on from a copy of the running process with its floating-point flags.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* what;
    std::function<void()> raise;
    const char* note;  // nullptr: none
  };
  // Volatile, so that the operations are carried out at run time and raise their flags; the
  // compiler could otherwise work out the results beforehand. Being static, they can be used in
  // the lambdas without a capture.
  static volatile double zero = 0.0, one = 1.0, huge = 1e308, tiny = 1e-300, denormal = 1e-310;
  static volatile double sink;
  (void)sink;
  // The order of names in the note is fixed: the last row divides one by zero first, yet "invalid"
  // comes first. An inexact result is not noted, or the overflow row would name it too. Doubling
  // the denormal is exact, so that row raises no underflow beside it.
  const Row rows[] = {
      {"none", [] { sink = one + one; }, nullptr},
      {"division by zero", [] { sink = one / zero; }, "divide-by-zero"},
      {"invalid", [] { sink = zero / zero; }, "invalid"},
      {"overflow", [] { sink = huge * 10.0; }, "overflow"},
      {"underflow", [] { sink = tiny * 1e-100; }, "underflow"},
      {"a denormal operand", [] { sink = denormal * 2.0; }, "denormal"},
      {"several",
       [] {
         sink = one / zero;
         sink = zero / zero;
       },
       "invalid, divide-by-zero"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // stop() ends the program with code 0 whether or not it has something to note. Where no note
    // is expected, standard error must stay empty.
    EXPECT_EXIT(
        {
          std::feclearexcept(FE_ALL_EXCEPT);
          row.raise();
          stop();
        },
        ::testing::ExitedWithCode(0),
        row.note == nullptr
            ? std::string("^$")
            : diagnostic(std::string("note: floating-point exceptions raised during the run: ") +
                         row.note));
  }
}

// Clears every floating-point exception flag, the x86 denormal flag included, which
// feclearexcept leaves as it is.
void clear_float_flags() {
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__SSE__) || defined(__x86_64__)
  // The low six bits of MXCSR are the exception flags, the denormal one among them. The mask
  // clears just these and keeps the bits above, which hold the rounding mode and the trap masks.
  _mm_setcsr(_mm_getcsr() & ~0x3fu);
#endif
}

using StopFiles = test::FileTest;

TEST_F(StopFiles, BufferedLinesAreInTheirFiles) {
  // No unit is closed before stop(), so stop() itself has to write them out, sequential and direct
  // alike. Unit 5 is standard input by default and read-only; once connected to a file it can be
  // written. The flags are cleared so that no note spoils the check for an empty standard error.
  EXPECT_EXIT(
      {
        open(3, "a.txt");
        write_list(3, "one");
        write_formatted(3, Format("(i3)"), {7});
        open(4, "d.dat", Status::kUnknown, Access::kDirect, 8);
        write_formatted(4, Format("(i2)"), {5}, 2);
        open(5, "c.txt");
        write_list(5, "console unit reconnected");
        clear_float_flags();
        stop();
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(read_file("a.txt"), " one\r\n  7\r\n");
  // With a record length of 8 there are 6 characters of text. Only record 2 was written, so record
  // 1 is filled with blanks, and " 5" is padded to 6 before its CR LF.
  EXPECT_EQ(read_file("d.dat"), "      \r\n 5    \r\n");
  EXPECT_EQ(read_file("c.txt"), " console unit reconnected\r\n");
}

}  // namespace
}  // namespace recio
