// The unit table: connections, sequential files and their lines across reads of either kind,
// the console, comparing texts, names and values in diagnostics, and the stop.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recio/recio.hpp"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "recio/test_util.hpp"

namespace recio {
namespace {

namespace fs = std::filesystem;
using test::diagnostic;
using test::kUnit;
using test::open_with;
using test::read_file;
using test::write_file;

// --- Connections ---------------------------------------------------------------------------

using Connection = test::FileTest;

// Connecting alone is enough to create the file. Nothing is written between open and close, so the
// 0 bytes checked below also show that close adds no line end of its own.
TEST_F(Connection, WithoutStatusAMissingFileIsCreatedEmpty) {
  EXPECT_EQ(open(3, "new.txt"), kDone);
  close(3);
  ASSERT_TRUE(fs::exists("new.txt"));
  EXPECT_EQ(fs::file_size("new.txt"), 0u);
}

// The content mixes an LF line and a CR LF line on purpose. Any rewriting of line ends on open or
// close, with or without a status, would change these bytes.
TEST_F(Connection, OpeningAndClosingLeaveAFileAsItWas) {
  write_file("old.txt", "a\nb\r\n");
  EXPECT_EQ(open(3, "old.txt"), kDone);
  close(3);
  EXPECT_EQ(open(3, "old.txt", Status::kOld), kDone);
  close(3);
  EXPECT_EQ(read_file("old.txt"), "a\nb\r\n");
}

// Names may arrive padded with blanks to a fixed length, so the blanks are cut before the file is
// created. The list write adds one leading blank and CR LF, which turns "x" into the four bytes "
// x\r\n".
TEST_F(Connection, TrailingBlanksAreNotPartOfTheName) {
  ASSERT_EQ(open(3, "name.txt     "), kDone);
  write_list(3, "x");
  close(3);
  EXPECT_EQ(read_file("name.txt"), " x\r\n");
  EXPECT_FALSE(fs::exists("name.txt     "));
}

TEST_F(Connection, OpeningAConnectedUnitClosesTheOldConnectionFirst) {
  ASSERT_EQ(open(3, "a.txt"), kDone);
  write_list(3, "one");
  ASSERT_EQ(open(3, "b.txt"), kDone);
  // Nothing has closed unit 3 explicitly at this point, so the line can only be on disk if the
  // second open wrote out the old connection. Reading a.txt again after the next write shows that
  // "two" went to b.txt alone.
  EXPECT_EQ(read_file("a.txt"), " one\r\n");
  write_list(3, "two");
  close(3);
  EXPECT_EQ(read_file("a.txt"), " one\r\n");
  EXPECT_EQ(read_file("b.txt"), " two\r\n");
}

TEST_F(Connection, CloseOfAUnitNotConnectedDoesNothing) {
  // The statement runs in a child process that must reach its own exit with status 0. The pattern
  // "^$" demands an empty standard error, so neither the first nor the repeated close may report
  // anything.
  EXPECT_EXIT(
      {
        close(42);
        close(42);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST_F(Connection, RefusedOpens) {
  fs::create_directory("sub");
  // One refused open. The same message is expected on both paths: handed back through the error
  // branch, and printed when the open has no branch and ends the program.
  struct Row {
    const char* name;
    Status status;
    const char* message;
  };
  // Messages show the name without its trailing blanks, and a name of blanks alone gives a message
  // with no name in parentheses. In the last row only the control bytes are escaped: ESC becomes
  // \x1b and CR becomes \x0d, while "[2J" stays as it is.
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
    // With kError the refusal is a return value, so the test process goes on and can look at the
    // state of the unit afterwards.
    EXPECT_EQ(open(kUnit, row.name, row.status, Access::kSequential, 0, Branch::kError, &message),
              kError);
    EXPECT_EQ(message, row.message);
    // An empty item list still needs a connection. If old.dat had stayed connected, this read
    // would succeed and the child would not exit with status 2.
    EXPECT_EXIT(read_list(kUnit, {}), ::testing::ExitedWithCode(2),
                diagnostic("unit 11: read on a unit not connected"));
    EXPECT_EXIT(open(kUnit, row.name, row.status), ::testing::ExitedWithCode(2),
                diagnostic(row.message));
  }
  // A refused open with kOld must not leave an empty file behind, unlike an open without a status,
  // which creates one.
  EXPECT_FALSE(fs::exists("missing.dat"));
}

// These errors have no branch to take: each call must end the program with status 2 and its
// message. The file holds one line of five columns, which fits the (i5) reads in the rows.
TEST_F(Connection, MisuseEndsTheProgram) {
  write_file("s.txt", "    1\n");
  // One misuse. The call is stored rather than run here, because it must run inside the child
  // process of the exit check. The lambdas capture the locals below by reference, so those must
  // outlive the loop.
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  std::int32_t i = 0;
  double x = 0;
  std::string t;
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
         // The open is valid because it gives a record length. The list-directed read is what
         // fails, since it works on sequential lines and not on numbered records.
         open(4, "d.dat", Status::kUnknown, Access::kDirect, 56);
         read_list(4, {i});
       },
       "unit 4 (d.dat): list-directed read on a direct-access unit"},
      {"replace before any read",
       [] {
         // The unit has just been opened, so no read has taken a line that could be replaced.
         open(3, "s.txt");
         rewrite_last_read(3, Format("(i5)"), {1});
       },
       "unit 3 (s.txt): no line read to replace"},
      {"replace after a list-directed read",
       [&] {
         // A list-directed read may span several lines, and it does not count as having taken a
         // line to replace. Only the formatted read in the next row gets past this check.
         open(3, "s.txt");
         read_list(3, {i});
         rewrite_last_read(3, Format("(i5)"), {1});
       },
       "unit 3 (s.txt): no line read to replace"},
      {"replacement of two lines",
       [&] {
         // The format has one descriptor, so the second item starts it again on a new line. The
         // two values would make two lines, which cannot take the place of the one line read.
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
         // The field itself would convert, as "    1" is a valid integer. The mismatch between the
         // descriptor and the type of the item is what ends the program.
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
    // Each call has its own child process, so a unit connected by one row is not connected for the
    // next.
    EXPECT_EXIT(row.call(), ::testing::ExitedWithCode(2), diagnostic(row.message));
  }
}

// A failure, of the layer's or the program's own, writes out every unit before the end.
TEST_F(Connection, FatalFailureKeepsWhatWasWritten) {
  // One way to fail. Both kinds must go through the same flushing, so the loop writes the same
  // lines before each of them.
  struct Row {
    const char* what;
    std::function<void()> fail;
    const char* message;
  };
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
    // The child never closes its units, so the lines can reach the disk only by the flush on the
    // way out. The parent then reads the files. In the second pass the files already exist, and
    // the first write at their start drops the old lines, so the expected bytes stay the same.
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
    EXPECT_EQ(read_file("a.txt"), " first\r\n  7\r\n");
    EXPECT_EQ(read_file("b.txt"), " second\r\n");
  }
}

// --- Sequential files ------------------------------------------------------------------------

using Sequential = test::FileTest;

TEST_F(Sequential, WriteAfterPartOfTheFileMakesTheLastLine) {
  // A way of moving through the file before the write, and the bytes the file must then hold.
  // Lines already passed keep their own line ends, and what follows the position is gone.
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
         // Two reads pass "1\n" and "2\r\n". The write then lands at offset 5 and cuts off "3\n",
         // and the new line gets its leading blank and CR LF.
         read_list(kUnit, {i});
         read_list(kUnit, {i});
       },
       "1\n2\r\n x\r\n"},
      {"after a formatted read", [&] { read_formatted(kUnit, Format("(i1)"), {i}); }, "1\n x\r\n"},
      {"after the end of file",
       [&] {
         // Three reads take the three lines and the fourth meets the end. Running into the end
         // must not move the position, so "x" follows "3\n" with no extra line between them.
         for (int k = 0; k < 3; ++k) read_list(kUnit, {i});
         EXPECT_EQ(read_list(kUnit, {i}, Branch::kEnd), kEnd);
       },
       "1\n2\r\n3\n x\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The file is made anew for each row, because the write of the row before has cut it short.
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
  // Only the unfinished line gets CR LF when the next line is written. The "1\n" before it keeps
  // its bare LF.
  open_with("1\n2");
  EXPECT_EQ(read_list(kUnit, {i}), kDone);
  EXPECT_EQ(read_list(kUnit, {i}), kDone);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(read_list(kUnit, {i}, Branch::kEnd), kEnd);
  write_list(kUnit, "x");
  close(kUnit);
  EXPECT_EQ(read_file("points.dat"), "1\n2\r\n x\r\n");

  // Here the write follows the read directly, without a read that meets the end first. The missing
  // line end must be supplied in this case too, or the result would be "   12   34\r\n".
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
  // Reading back through the same unit checks that the completed line still gives 12. The byte
  // check below shows that one LF was added and not a second CR.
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
  // The lines are read back after a rewind without closing the unit, so the rewind must make the
  // written lines visible to the reads.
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
  // The six columns of (i6) cover the whole of "1 2 3,", which is not one integer. A formatted
  // diagnostic quotes the field and names its columns, where a list-directed one quotes just the
  // value.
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
  // The position carries the count of lines passed, 3 here, along with the place in the file.
  // Without it, diagnostics after the seek below would count from the wrong line.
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

// --- The console ------------------------------------------------------------------------------

TEST(Console, ListAndFormattedLinesOnStandardOutput) {
  ::testing::internal::CaptureStdout();
  // A write without text gives an empty line, while a write of an empty text still gets the
  // leading blank. The formatted line has no such blank: (i3,f6.2) turns 7 and 0.5 into "  7" and
  // "  0.50".
  write_list(kStdout, "x");
  write_list(kStdout);
  write_list(kStdout, "");
  write_formatted(kStdout, Format("(i3,f6.2)"), {7, 0.5});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " x\r\n\r\n \r\n  7  0.50\r\n");
}

// --- Comparing texts ------------------------------------------------------------------------

TEST(Compare, ShorterTextIsPaddedWithBlanks) {
  // Two texts with explicit lengths, and the sign expected. The length decides how much of a text
  // counts, even where the literal goes on.
  struct Row {
    const char* a;
    int a_length;
    const char* b;
    int b_length;
    int sign;
  };
  // Padding decides the rows of unequal length: "00" against "0" compares a second '0' with a
  // blank, and the digit is greater. In "ab" against "ab\x01" the blank (0x20) meets 0x01, so the
  // shorter text is the greater one.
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
    // Only the sign of the result is checked, not its size: a result of -5 becomes 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), row.sign);
  }
}

// --- Texts for diagnostics --------------------------------------------------------------------

TEST(Quote, ShowsInputAsItIsAndEscapesTheRest) {
  // Exactly 40 characters is the longest text shown whole. With one more, the first 40 are
  // followed by "..." inside the quotes.
  const std::string forty(40, 'a');
  struct Row {
    std::string text;
    const char* quoted;
  };
  // Printable ASCII stays as it is, even a double quote inside the text. Other bytes become \x and
  // two hex digits. The row with the zero byte gives its length, 6, because a plain literal would
  // end at that byte.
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

// Unlike quote, this keeps valid UTF-8 readable and never shortens. A sequence that is not valid
// is escaped byte by byte, so a broken name can still be told from others.
TEST(ShownName, ShowsTextAndUtf8AndEscapesTheRest) {
  const std::string long_name(60, 'n');
  struct Row {
    std::string name;
    std::string shown;
  };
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

// --- Stop ---------------------------------------------------------------------------------------

// Each case runs in a fresh process, so that only the flags it raises are set.
TEST(Stop, NotesTheFloatingPointExceptionsRaised) {
  // In this style the child runs the test program again from its start instead of continuing a
  // copy of this process, so it does not inherit flags raised by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* what;
    std::function<void()> raise;
    const char* note;  // nullptr: none
  };
  // The operands are volatile so that the arithmetic happens at run time. A compiler that worked
  // out one / zero in advance would raise no flag.
  static volatile double zero = 0.0, one = 1.0, huge = 1e308, tiny = 1e-300, denormal = 1e-310;
  static volatile double sink;
  (void)sink;
  // The product 1e309 is beyond the range of a double, and 1e-400 is below its smallest value.
  // Doubling 1e-310 is exact, so only the denormal operand is noted. Overflow and underflow raise
  // the inexact flag as well, but the expected notes do not name it.
  const Row rows[] = {
      {"none", [] { sink = one + one; }, nullptr},
      {"division by zero", [] { sink = one / zero; }, "divide-by-zero"},
      {"invalid", [] { sink = zero / zero; }, "invalid"},
      {"overflow", [] { sink = huge * 10.0; }, "overflow"},
      {"underflow", [] { sink = tiny * 1e-100; }, "underflow"},
      {"a denormal operand", [] { sink = denormal * 2.0; }, "denormal"},
      {"several",
       [] {
         // The division by zero comes first here, yet the note lists "invalid" first: the order in
         // the note is fixed and does not follow the order of events.
         sink = one / zero;
         sink = zero / zero;
       },
       "invalid, divide-by-zero"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The status is 0 with or without a note, so raised flags do not turn a normal stop into a
    // failure. Without flags, standard error must stay empty.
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
  // The low six bits of this register are the sticky exception flags. The mask clears those and
  // keeps the rounding mode and the exception masks above them.
  _mm_setcsr(_mm_getcsr() & ~0x3fu);
#endif
}

using StopFiles = test::FileTest;

TEST_F(StopFiles, BufferedLinesAreInTheirFiles) {
  // No unit is closed before the stop, so the stop itself must write them out. The flags are
  // cleared just before it, because a leftover one would add a note and break the match with an
  // empty standard error.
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
  // The record length of 8 includes CR LF, which leaves 6 columns of text. Only record 2 is
  // written, as " 5" and four blanks, and record 1, which was skipped, is filled with blanks and
  // its own CR LF.
  EXPECT_EQ(read_file("d.dat"), "      \r\n 5    \r\n");
  // Unit 5 refuses writes while it is standard input. Opening it on a file makes it an ordinary
  // unit that can be written and is flushed like the others.
  EXPECT_EQ(read_file("c.txt"), " console unit reconnected\r\n");
}

}  // namespace
}  // namespace recio
