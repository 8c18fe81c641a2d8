// The read cursor under small blocks: every byte of a short input stands at every offset of a
// block's end in turn, so each refill path (separators, plain and general numbers, quoted
// texts, CR LF, whole lines) meets the edge somewhere.
#include "recio/cursor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recio/recio.hpp"
#include "recio/test_util.hpp"
#include "recio/unit.hpp"

namespace recio {
namespace {

constexpr int kUnit = 11;

std::string padded(std::string text) {
  text.resize(kTextWidth, ' ');
  return text;
}

[[noreturn]] void no_read_error(int, int error) {
  ADD_FAILURE() << "read error " << error;
  std::abort();
}

// The cursor alone over a file of 26 letters, with blocks of 8: a refill keeps the bytes from
// the mark on, moves its position and mark with them, keeps file offsets, and leaves the
// sentinel and the lookahead behind the data.
TEST(ReadCursor, RefillMovesPositionsWithTheBytes) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::fputs(letters.c_str(), file);
  detail::ReadCursor in;
  in.begin(file, false, 2, 8, &no_read_error, 0);
  ASSERT_TRUE(in.at_limit());
  ASSERT_TRUE(in.refill());
  EXPECT_EQ(std::string(in.here(), in.limit()), "cdefghij");
  for (int k = 0; k < 3; ++k) in.advance();
  in.mark();  // at 'f'
  while (!in.at_limit()) in.advance();
  ASSERT_TRUE(in.refill());
  EXPECT_EQ(std::string(in.marked(), in.limit()), "fghijklm");
  EXPECT_EQ(in.offset_of(in.marked()), 5u);
  EXPECT_EQ(in.peek(), 'k');
  EXPECT_EQ(in.offset(), 10u);
  // The sentinel stands behind the data, and every lookahead byte can be read (the sanitizer
  // build checks the reads).
  EXPECT_EQ(in.limit()[0], detail::kSentinel);
  std::string lookahead(in.limit(), detail::kLookahead);
  EXPECT_EQ(lookahead.size(), detail::kLookahead);
  // The kept bytes fill the block: nothing more can come until the mark goes.
  while (!in.at_limit()) in.advance();
  EXPECT_TRUE(in.full());
  EXPECT_FALSE(in.refill());
  in.unmark();
  ASSERT_TRUE(in.refill());
  EXPECT_EQ(std::string(in.here(), in.limit()), "nopqrstu");
  EXPECT_EQ(in.offset(), 13u);
  while (!in.at_limit()) in.advance();
  ASSERT_TRUE(in.refill());
  EXPECT_EQ(std::string(in.here(), in.limit()), "vwxyz");
  while (!in.at_limit()) in.advance();
  EXPECT_FALSE(in.refill());
  EXPECT_EQ(in.offset(), letters.size());
  std::fclose(file);
}

// A test that reads with small blocks; the default block is back afterwards.
class SmallBlocks : public test::FileTest {
 protected:
  void TearDown() override {
    test::FileTest::TearDown();
    detail::set_read_block(0);
  }
  // Opens `bytes` on kUnit with blocks of `block` bytes.
  static void open_with(std::size_t block, const std::string& bytes) {
    detail::set_read_block(block);
    test::write_file("points.dat", bytes);
    ASSERT_EQ(open(kUnit, "points.dat", Status::kOld), kDone);
  }
};

// Block sizes: the smallest that keeps the longest value below (11 characters) whole, one odd,
// and one that holds a line or two.
constexpr std::size_t kBlocks[] = {22, 23, 31, 64};

TEST_F(SmallBlocks, ListValuesAtEveryOffsetOfTheBlockEdge) {
  // Plain and general numbers, a doubled quote, a CR inside quotes, a quote that runs to the
  // CR LF that ends its line, commas and tabs, and a line of blanks alone.
  const std::string body =
      "1990 -12.5 'ab''c' 7\r\n"
      "  3.25e1,\"x\ry\"\t-0.0\r\n"
      "\r\n"
      "'open to the end\r\n"
      "1234567.125 +42 nan\r\n";
  for (std::size_t block : kBlocks) {
    for (std::size_t lead = 0; lead <= 2 * block; ++lead) {
      SCOPED_TRACE("block " + std::to_string(block) + ", " + std::to_string(lead) +
                   " blanks before the first value");
      open_with(block, std::string(lead, ' ') + body);
      std::int32_t year = 0, seven = 0, forty_two = 0;
      double a = 0, b = 0, c = 0, d = 0, e = 0;
      std::string t, u, v;
      ASSERT_EQ(read_list(kUnit, {year, a, t, seven}), kDone);
      EXPECT_EQ(year, 1990);
      EXPECT_EQ(a, -12.5);
      EXPECT_EQ(t, padded("ab'c"));
      EXPECT_EQ(seven, 7);
      ASSERT_EQ(read_list(kUnit, {b, u, c}), kDone);
      EXPECT_EQ(b, 32.5);
      EXPECT_EQ(u, padded("x\ry"));
      EXPECT_EQ(c, 0.0);
      EXPECT_TRUE(std::signbit(c));
      // The blank line is passed over; the quote ends with its line.
      ASSERT_EQ(read_list(kUnit, {v}), kDone);
      EXPECT_EQ(v, padded("open to the en"));
      EXPECT_EQ(last_read(kUnit).first_line, 4);
      ASSERT_EQ(read_list(kUnit, {d, forty_two, e}), kDone);
      EXPECT_EQ(d, 1234567.125);
      EXPECT_EQ(forty_two, 42);
      EXPECT_TRUE(std::isnan(e));
      EXPECT_EQ(last_read(kUnit).last_line, 5);
      EXPECT_EQ(tell(kUnit).offset, lead + body.size());
      EXPECT_EQ(tell(kUnit).line, 5);
      std::string message;
      EXPECT_EQ(read_list(kUnit, {year}, Branch::kEnd, &message), kEnd);
      EXPECT_EQ(message, "unit 11 (points.dat), line 6: end of file where an integer was expected");
      close(kUnit);
    }
  }
}

// A read that fails names the line it failed on and the whole value, and the next read takes
// the line after, wherever the block edges fall.
TEST_F(SmallBlocks, FailuresNameTheirLineAcrossRefills) {
  const std::string body = "1 2\r\n3 19x0.5 4\r\n5\r\n";
  for (std::size_t block : kBlocks) {
    for (std::size_t lead = 0; lead <= 2 * block; ++lead) {
      SCOPED_TRACE("block " + std::to_string(block) + ", lead " + std::to_string(lead));
      open_with(block, std::string(lead, ' ') + body);
      std::int32_t i = 0, j = 0;
      double x = 0;
      std::string message;
      ASSERT_EQ(read_list(kUnit, {i, j}), kDone);
      ASSERT_EQ(read_list(kUnit, {i, x}, Branch::kError, &message), kError);
      EXPECT_EQ(message, "unit 11 (points.dat), line 2: cannot read a real from \"19x0.5\"");
      EXPECT_EQ(i, 3);
      ASSERT_EQ(read_list(kUnit, {i}), kDone);
      EXPECT_EQ(i, 5);
      close(kUnit);
    }
  }
}

// A value longer than half a block is refused with its text, however small the block.  (A
// plain number converts as it is scanned and is never kept whole: the forms here are not.)
TEST_F(SmallBlocks, ValueLongerThanHalfABlock) {
  struct Row {
    std::size_t block;
    const char* input;
    const char* message;  // null: the read takes 1.234e10
  };
  const Row rows[] = {
      {16, "1.234e10 1\n", nullptr},
      {16, "       1.234e10\n", nullptr},
      {16, "1.2345e10 1\n",
       "unit 11 (points.dat), line 1: cannot read a real from \"1.2345e10\": value too long"},
      {17, "   1.2345e10\n",
       "unit 11 (points.dat), line 1: cannot read a real from \"1.2345e10\": value too long"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    open_with(row.block, row.input);
    double x = 0;
    std::string message;
    const int code = read_list(kUnit, {x}, Branch::kError, &message);
    if (row.message == nullptr) {
      EXPECT_EQ(code, kDone);
      EXPECT_EQ(x, 1.234e10);
    } else {
      EXPECT_EQ(code, kError);
      EXPECT_EQ(message, row.message);
    }
    close(kUnit);
  }
}

// Formatted lines, and the replacement of the line last read, with the CR LF of each line
// split across the block's end somewhere.
TEST_F(SmallBlocks, FormattedLinesAndRewriteAtEveryOffset) {
  const std::string lines[] = {"   12  3.5\r\n", "   -7 -0.25\r\n", "    9   10.\r\n"};
  const std::string body = lines[0] + lines[1] + lines[2];
  const Format format("(i5,f6.2)");
  for (std::size_t block : kBlocks) {
    for (std::size_t lead = 0; lead <= 2 * block; ++lead) {
      SCOPED_TRACE("block " + std::to_string(block) + ", lead " + std::to_string(lead));
      const std::string first = std::string(lead % 7, ' ') + "\r\n";
      open_with(block, first + body);
      std::int32_t i = 0;
      double x = 0;
      ASSERT_EQ(read_formatted(kUnit, Format("(i1)"), {i}), kDone);
      ASSERT_EQ(read_formatted(kUnit, format, {i, x}), kDone);
      EXPECT_EQ(i, 12);
      EXPECT_EQ(x, 3.5);
      ASSERT_EQ(read_formatted(kUnit, format, {i, x}), kDone);
      EXPECT_EQ(i, -7);
      EXPECT_EQ(x, -0.25);
      rewrite_last_read(kUnit, Format("(i3)"), {42});
      ASSERT_EQ(read_formatted(kUnit, format, {i, x}), kDone);
      EXPECT_EQ(i, 9);
      EXPECT_EQ(x, 10.0);
      std::string message;
      EXPECT_EQ(read_formatted(kUnit, format, {i}, Branch::kEnd, std::nullopt, &message), kEnd);
      EXPECT_EQ(message, "unit 11 (points.dat), line 5: end of file");
      close(kUnit);
      EXPECT_EQ(test::read_file("points.dat"), first + lines[0] + " 42\r\n" + lines[2]);
    }
  }
}

// A line longer than a block gives its first half block to a formatted read; the rest of it is
// passed over.
TEST_F(SmallBlocks, LineLongerThanABlockIsCut) {
  open_with(16, "1234567890123456789012345\r\n   77\r\n");
  std::int32_t a = 0, b = 0;
  std::string message;
  ASSERT_EQ(read_formatted(kUnit, Format("(i4,i4)"), {a, b}), kDone);
  EXPECT_EQ(a, 1234);
  EXPECT_EQ(b, 5678);
  ASSERT_EQ(read_formatted(kUnit, Format("(i5)"), {a}), kDone);
  EXPECT_EQ(a, 77);
  EXPECT_EQ(tell(kUnit).line, 2);
}

}  // namespace
}  // namespace recio
