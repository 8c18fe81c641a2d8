// Format texts: the compiled program in its printed form, the events of its one walk, the
// message for each malformed text, and formatted output (fields, records, the system's own
// formats) written to a file unit and compared byte for byte.
#include "recio/format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "recio/test_util.hpp"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define FILE8B_TEST_MXCSR 1
#endif

namespace recio {
namespace {

using test::diagnostic;
using test::read_file;

// --- Compiling -------------------------------------------------------------------------------

TEST(FormatCompile, DescribesTheProgram) {
  struct Row {
    std::string text;
    std::string program;
  };
  // Sixteen levels of parentheses are the most a format may have.
  const std::string deepest = std::string(16, '(') + "i1" + std::string(16, ')');
  std::string deepest_program(1, '^');
  deepest_program.append(15, '(').append("I1").append(15, ')');
  const Row rows[] = {
      // The system's formats; the caret marks the last top-level group, where output resumes.
      {"(80(i6,1x))", "^80(I6 1X)"},
      {"(f10.2,2x,f10.2,2x,f10.2)", "F10.2 2X F10.2 2X F10.2"},
      {"(80(f6.2,1x))", "^80(F6.2 1X)"},
      {"(2x,80(i1,6x))", "2X ^80(I1 6X)"},
      {"(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)", "I5 2X F12.3 2X F12.3 2X F10.3 1X I4 I4"},
      // Blanks anywhere, either case, a repeat count before a descriptor, X alone.
      {" ( I5 , F 6 . 2 , X ) ", "I5 F6.2 1X"},
      {"(3i2,2f4.1,3x)", "I2 I2 I2 F4.1 F4.1 3X"},
      {"()", ""},
      {"(f5.0,i255,f255.100)", "F5.0 I255 F255.100"},
      // The caret goes to the last top-level group, also with items after it ...
      {"(i1,(i2),2(i3),i4)", "I1 (I2) ^2(I3) I4"},
      // ... and never to an inner one.
      {"(2(3(i1),x))", "^2(3(I1) 1X)"},
      {"(i1,2(3(i2),(i3)))", "I1 ^2(3(I2) (I3))"},
      {deepest, deepest_program},
      // A group with no I or F item is one skip, however often it repeats, up to 2^20 columns.
      {"(i1,3(2x,(x)))", "I1 ^9X"},
      {"(i1,30000(100000x))", "I1 ^1048576X"},
      {"(i1,100000(100000(100000(100000()))))", "I1 ^"},
      {"((i1),(x))", "(I1) ^1X"},
      {"(2x,(3x))", "2X ^3X"},
      {"(2(3x,x))", "^8X"},
      {"(())", "^"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("format " + row.text);
    Format f("(i1)");
    std::string error;
    ASSERT_TRUE(Format::parse(row.text, &f, &error)) << error;
    EXPECT_EQ(f.describe(), row.program);
    EXPECT_EQ(f.text(), row.text);
  }
}

// The one walk of a program: the events it yields for the given number of items, as
// "F<column>" for a field (with "I"/"R" for the kind), "/" for a record end and "!" for no
// edit descriptor.
std::string walked(std::string_view text, int items) {
  Format f("(i1)");
  std::string error;
  EXPECT_TRUE(Format::parse(text, &f, &error)) << error;
  detail::FormatWalk walk(f.program());
  std::string events;
  for (int k = 0; k < items;) {
    switch (walk.next()) {
      case detail::FormatWalk::Event::kField:
        if (!events.empty() && events.back() != '/') events += ' ';
        events += walk.field().kind == detail::Op::Kind::kInt ? 'I' : 'R';
        events += std::to_string(walk.column());
        ++k;
        break;
      case detail::FormatWalk::Event::kRecordEnd:
        events += '/';
        break;
      case detail::FormatWalk::Event::kNoDescriptor:
        return events + "!";
    }
  }
  return events;
}

TEST(FormatWalk, YieldsFieldsRecordEndsAndNoDescriptor) {
  struct Row {
    const char* text;
    int items;
    const char* events;
  };
  const Row rows[] = {
      // Skips move the column; a record resumes at the last top-level group ...
      {"(2x,2(i1,1x))", 5, "I2 I4/I0 I2/I0"},
      // ... with that group's repeat count, or at the start without a group.
      {"(i2,2(f3.1),i1)", 6, "I0 R2 R5 I8/R0 R3"},
      {"(i3,2x,f4.1)", 4, "I0 R5/I0 R5"},
      // Nested groups repeat as written.
      {"(2(i1,2(i2)))", 7, "I0 I1 I3 I5 I6 I8/I0"},
      // Columns go on counting past a record's usual length.
      {"(i1,1048576x,i1)", 2, "I0 I1048577"},
      // A format with no I or F item can place nothing; one whose resumed part has none
      // places what the first pass has room for.
      {"(2x)", 1, "!"},
      {"()", 1, "!"},
      {"(i1,(3x))", 3, "I0/!"},
      {"(i1)", 0, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(walked(row.text, row.items), row.events) << row.text << ", " << row.items;
  }
}

// The records of `count` values under `text` as the one walk places them, each field edited
// alone: the model that writes (through the program's layout or walking it) must equal.
// Each value has the kind its field takes; they grow, every other one negative.
TEST(FormatLayout, RecordsAreThoseOfTheWalk) {
  struct Row {
    const char* text;
    bool laid_out;  // whether the program's records are laid out ahead
  };
  const Row rows[] = {
      {"(80(f6.2,1x))", true},
      {"(2x,80(i1,6x))", true},
      {"(f10.2,2x,f10.2,2x,f10.2)", true},
      {"(i2,2(f3.1),i1)", true},
      {"(2(i1,2(i2)))", true},
      {"(3x,i3,(2x,f7.2,(i4)),1x)", true},
      {"(i1,(3x))", true},
      {"(2000(i5,1x))", false},     // more fields in a record than are
                                    // laid out
      {"(i1,1048570x,i6)", false},  // a record beyond the longest
  };
  for (const Row& row : rows) {
    const Format format(row.text);
    EXPECT_EQ(format.program().layout.ready, row.laid_out) << row.text;
    for (int count : {0, 1, 2, 3, 5, 79, 80, 81, 161, 2500}) {
      SCOPED_TRACE(std::string(row.text) + " with " + std::to_string(count) + " values");
      detail::FormatWalk walk(format.program());
      std::vector<Value> values;
      std::vector<std::string> model(1);
      bool placed_all = true;
      while (static_cast<int>(values.size()) < count && placed_all) {
        switch (walk.next()) {
          case detail::FormatWalk::Event::kRecordEnd:
            model.emplace_back();
            continue;
          case detail::FormatWalk::Event::kNoDescriptor:
            placed_all = false;
            continue;
          case detail::FormatWalk::Event::kField:
            break;
        }
        const detail::Op& op = walk.field();
        const std::size_t column = static_cast<std::size_t>(walk.column());
        if (column + static_cast<std::size_t>(op.width) > detail::kMaxRecord) {
          placed_all = false;
          continue;
        }
        const int n = static_cast<int>(values.size());
        std::string field(static_cast<std::size_t>(op.width), ' ');
        if (op.kind == detail::Op::Kind::kInt) {
          values.emplace_back(n % 2 == 0 ? n % 10 : -n);
          detail::put_int(field.data(), op.width, values.back().int_value());
        } else {
          values.emplace_back((n % 2 == 0 ? 1.0 : -1.0) * n * 0.37);
          detail::put_fixed(field.data(), op.width, op.decimals, values.back().real8());
        }
        std::string& record = model.back();
        record.append(column - record.size(), ' ');
        record += field;
      }
      if (!placed_all) continue;  // a misuse, which the death tests cover
      const std::vector<std::string> records = edit(format, values.data(), count);
      ASSERT_EQ(records.size(), model.size());
      for (std::size_t k = 0; k < records.size(); ++k) {
        if (records[k] == model[k]) continue;
        ADD_FAILURE() << "record " << k + 1 << ": \"" << records[k] << "\", the walk's: \""
                      << model[k] << "\"";
        break;
      }
    }
  }
}

// The fields a format hands its readers, in a printed form: "I1@2" is an I1 field in column 2
// (from 0).
std::string fields_text(const Format& format, bool resumed) {
  std::string s;
  for (const Format::Field& f : format.fields(resumed)) {
    if (!s.empty()) s += ' ';
    s += (f.real ? "F" : "I") + std::to_string(f.width);
    if (f.real) s += "." + std::to_string(f.decimals);
    s += "@" + std::to_string(f.column);
  }
  return s;
}

TEST(FormatLayout, FieldsOfTheFirstRecordAndOfTheResumedOnes) {
  struct Row {
    const char* text;
    const char* first;
    const char* again;
  };
  const Row rows[] = {
      {"(2x,3(i1,6x))", "I1@2 I1@9 I1@16", "I1@0 I1@7 I1@14"},
      {"(f10.2,2x,f10.2)", "F10.2@0 F10.2@12", "F10.2@0 F10.2@12"},
      {"(i2,2(f3.1),i1)", "I2@0 F3.1@2 F3.1@5 I1@8", "F3.1@0 F3.1@3 I1@6"},
      {"(3x,i3,(2x,f7.2,(i4)),1x)", "I3@3 F7.2@8 I4@15", "F7.2@2 I4@9"},
      {"(i1,(3x))", "I1@0", ""},     // resumes at a group of skips alone
      {"(2000(i5,1x))", "", ""},     // more fields than are laid out
      {"(i1,1048570x,i6)", "", ""},  // a record beyond the longest
  };
  for (const Row& row : rows) {
    const Format format(row.text);
    EXPECT_EQ(fields_text(format, false), row.first) << row.text;
    EXPECT_EQ(fields_text(format, true), row.again) << row.text;
  }
}

TEST(FormatCompile, NamesWhatIsWrongAndWhere) {
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"(q)", "malformed format \"(q)\" at position 2: unknown edit descriptor"},
      {"(i5,a3)", "malformed format \"(i5,a3)\" at position 5: unknown edit descriptor"},
      {"(3)", "malformed format \"(3)\" at position 3: unknown edit descriptor"},
      {"(i5,)", "malformed format \"(i5,)\" at position 5: unknown edit descriptor"},
      {"(i5", "malformed format \"(i5\" at position 4: missing ')'"},
      {"(i5,", "malformed format \"(i5,\" at position 5: missing ')'"},
      {"(2(i1)", "malformed format \"(2(i1)\" at position 7: missing ')'"},
      {"(3", "malformed format \"(3\" at position 3: missing ')'"},
      {"(0i5)", "malformed format \"(0i5)\" at position 2: a repeat count must be positive"},
      {"(i5,0(i1))",
       "malformed format \"(i5,0(i1))\" at position 5: a repeat count must be positive"},
      {"(f6)", "malformed format \"(f6)\" at position 4: expected '.' and the number of decimals"},
      {"(f6.6)",
       "malformed format \"(f6.6)\" at position 5: expected a number of decimals below the "
       "field width"},
      {"(f6.)",
       "malformed format \"(f6.)\" at position 5: expected a number of decimals below the "
       "field width"},
      {"(f200.101)",
       "malformed format \"(f200.101)\" at position 7: expected a number of decimals below the "
       "field width"},
      {"(i)", "malformed format \"(i)\" at position 3: expected a field width from 1 to 255"},
      {"(i0)", "malformed format \"(i0)\" at position 3: expected a field width from 1 to 255"},
      {"(i256)", "malformed format \"(i256)\" at position 3: expected a field width from 1 to 255"},
      {"(((((((((((((((((i1)))))))))))))))))",
       "malformed format \"(((((((((((((((((i1)))))))))))))))))\" at position 17: groups nested "
       "too deeply"},
      {"(i5)x", "malformed format \"(i5)x\" at position 5: unexpected text after the closing ')'"},
      {"(i5))", "malformed format \"(i5))\" at position 5: unexpected text after the closing ')'"},
      {"(i5 i6)", "malformed format \"(i5 i6)\" at position 5: expected ',' or ')'"},
      {"(f6.2.1)", "malformed format \"(f6.2.1)\" at position 6: expected ',' or ')'"},
      {"i5", "malformed format \"i5\" at position 1: expected '('"},
      {"", "malformed format \"\" at position 1: expected '('"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("format ") + row.text);
    Format f("(i1)");
    std::string error;
    EXPECT_FALSE(Format::parse(row.text, &f, &error));
    EXPECT_EQ(error, row.message);
    EXPECT_EQ(f.text(), "(i1)") << "a failed parse leaves its output alone";
  }
}

TEST(FormatCompileDeath, MalformedTextEndsTheProgram) {
  EXPECT_EXIT(
      {
        Format f("(q)");
        (void)f;
      },
      ::testing::ExitedWithCode(2),
      diagnostic("malformed format \"(q)\" at position 2: unknown edit descriptor"));
}

TEST(FormatWriteDeath, MisuseEndsTheProgram) {
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  const Row rows[] = {
      {"real under I", [] { write_formatted(kStdout, Format("(i5)"), {1.5}); },
       "format \"(i5)\": I edit descriptor given a real value"},
      {"integer under F", [] { write_formatted(kStdout, Format("(f5.1)"), {1}); },
       "format \"(f5.1)\": F edit descriptor given an integer value"},
      {"no edit descriptor", [] { write_formatted(kStdout, Format("(2x)"), {1}); },
       "format \"(2x)\" has no edit descriptor for its values"},
      {"none in the resumed group",
       [] {
         write_formatted(kStdout, Format("(i1,(2x))"), {1, 2});
       },
       "format \"(i1,(2x))\" has no edit descriptor for its values"},
      {"a record over a mebibyte",
       [] {
         write_formatted(kStdout, Format("(20(100000x,i1))"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1});
       },
       "format \"(20(100000x,i1))\" makes a record longer than 1048576 characters"},
      {"unit out of range", [] { write_formatted(100, Format("(i1)"), {1}); },
       "unit 100 is outside 0 to 99"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EXIT(row.call(), ::testing::ExitedWithCode(2), diagnostic(row.message));
  }
}

// --- Formatted output ------------------------------------------------------------------------

constexpr int kUnit = 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The bytes `values` make under `format` on a sequential file, written afresh.
std::string written(const char* format, const std::vector<Value>& values) {
  EXPECT_EQ(open(kUnit, "out.txt"), kDone);
  write_formatted(kUnit, Format(format), values.data(), static_cast<int>(values.size()));
  close(kUnit);
  return read_file("out.txt");
}

std::string shown(const Value& v) {
  char text[64];
  switch (v.kind()) {
    case Value::Kind::kInt:
      std::snprintf(text, sizeof text, "%d", v.int_value());
      break;
    case Value::Kind::kReal8:
      std::snprintf(text, sizeof text, "%.17g", v.real8());
      break;
    case Value::Kind::kReal4:
      std::snprintf(text, sizeof text, "%.9gf", double{v.real4()});
      break;
  }
  return text;
}

// --- Editing single fields against the standard conversion ----------------------------------

// A field as an edit made it, and the floating-point flags raised while it did: those of
// the standard set, and the x86 "denormal operand" flag (bit 16 up) that the run's closing
// note names too.
struct Edited {
  std::string field;
  int flags = 0;
};

Edited edited(void (*put)(char*, int, int, double), int w, int d, double v) {
  Edited e{std::string(static_cast<std::size_t>(w), ' ')};
  std::feclearexcept(FE_ALL_EXCEPT);
#ifdef FILE8B_TEST_MXCSR
  _mm_setcsr(_mm_getcsr() & ~0x3fu);
#endif
  put(e.field.data(), w, d, v);
  e.flags = std::fetestexcept(FE_ALL_EXCEPT);
#ifdef FILE8B_TEST_MXCSR
  e.flags |= static_cast<int>(_mm_getcsr() & 0x02u) << 16;
#endif
  std::feclearexcept(FE_ALL_EXCEPT);
  return e;
}

// Each row: the field, from put_fixed and from the conversion, which also raise the same
// floating-point flags.
TEST(FixedEdit, HandCasesMatchTheConversion) {
  struct Row {
    int w, d;
    double v;
    const char* field;
  };
  const double kMin = std::numeric_limits<double>::min();
  const double kTrue = std::numeric_limits<double>::denorm_min();
  const double kMax = std::numeric_limits<double>::max();
  const Row rows[] = {
      // Exact ties go to the even last digit.
      {6, 2, 0.125, "  0.12"},
      {6, 2, 0.375, "  0.38"},
      {6, 2, -0.125, " -0.12"},
      {6, 3, 0.0625, " 0.062"},
      {6, 3, 0.0875, " 0.087"},  // not a tie: the double is above 0.0875
      {4, 0, 0.5, "  0."},
      {4, 0, 1.5, "  2."},
      {4, 0, 2.5, "  2."},
      {4, 0, 3.5, "  4."},
      {4, 0, -2.5, " -2."},
      {8, 1, 0.25, "     0.2"},
      {8, 1, 0.75, "     0.8"},
      {12, 10, 0.00000000005, "0.0000000001"},  // the double is above the tie
      // Signed zeros, and negatives that round to zero.
      {6, 2, -0.0, " -0.00"},
      {6, 2, -0.004999, " -0.00"},
      {6, 2, -0.005, " -0.01"},  // the double is above 0.005 in magnitude
      {4, 0, -0.0, " -0."},
      // Rounding that carries into a new digit and widens the text.
      {6, 2, 99.996, "100.00"},
      {5, 2, 99.996, "*****"},
      {4, 2, 9.9999, "****"},
      {5, 2, 9.9999, "10.00"},
      {3, 0, 99.5, "***"},
      {4, 0, 99.5, "100."},
      {6, 2, -99.995, "******"},  // the double is beyond -99.995
      // The optional zero before the point.
      {3, 2, 0.5, ".50"},
      {4, 2, -0.5, "-.50"},
      {3, 2, -0.5, "***"},
      {3, 2, 0.996, "***"},  // rounds to 1.00: no zero to drop
      {3, 2, 0.994, ".99"},
      {1, 0, 0.4, "."},
      {2, 0, -0.4, "-."},
      {2, 1, 0.96, "**"},
      // Below the smallest normal double, and the smallest of all.
      {6, 2, kMin, "  0.00"},
      {6, 2, kTrue, "  0.00"},
      {6, 2, -kTrue, " -0.00"},
      {30, 19, kTrue, "         0.0000000000000000000"},
      // Large values, both sides of 2^64.
      {25, 2, 18446744073709549568.0, "  18446744073709549568.00"},
      {25, 2, 18446744073709551616.0, "  18446744073709551616.00"},
      {25, 0, 1e22, " 10000000000000000000000."},
      {6, 2, 1e300, "******"},
      {6, 2, -kMax, "******"},
      {6, 2, 4503599627370497.0, "******"},
      {20, 2, 2251799813685248.5, " 2251799813685248.50"},
      // Decimals at and beyond the integer arithmetic's limit.
      {22, 19, 0.1, " 0.1000000000000000056"},
      {22, 20, 0.1, "0.10000000000000000555"},
      {24, 21, -0.1, "-0.100000000000000005551"},
      // Not numbers, and a field too narrow for its text.
      {6, 2, kNaN, "   NaN"},
      {6, 2, -kInf, "  -Inf"},
      {9, 2, kInf, " Infinity"},
      {2, 1, kNaN, "**"},
      {1, 0, 12.0, "*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("f" + std::to_string(row.w) + "." + std::to_string(row.d) + " of " + shown(row.v));
    const Edited fast = edited(detail::put_fixed, row.w, row.d, row.v);
    const Edited converted = edited(detail::put_fixed_converted, row.w, row.d, row.v);
    EXPECT_EQ(fast.field, row.field);
    EXPECT_EQ(converted.field, row.field);
    EXPECT_EQ(fast.flags, converted.flags);
  }
}

// Random doubles of every kind put_fixed takes or hands over, the same field and the same
// floating-point flags from both: any bit pattern, magnitudes spread over the powers of ten,
// exact ties at the decimal printed and the doubles around them, integers near powers of ten;
// under decimals on both sides of the integer arithmetic's limit and widths from too narrow
// to wide.
TEST(FixedEdit, RandomValuesMatchTheConversion) {
  std::mt19937_64 rng(20240611);
  auto below = [&](std::uint64_t n) { return rng() % n; };
  int failures = 0;
  for (int n = 0; n < 1000000 && failures < 20; ++n) {
    const int d = static_cast<int>(below(23));
    double v = 0;
    switch (below(5)) {
      case 0:  // any bit pattern, the non-finite ones included
        v = std::bit_cast<double>(rng());
        break;
      case 1:  // a magnitude from 10^-25 to 10^22
        v = std::ldexp(static_cast<double>(rng() >> 11), -53) *
            std::pow(10.0, static_cast<double>(below(48)) - 25);
        break;
      case 2: {  // an odd multiple of 2^-j: a tie at d decimals when j is d + 1 or less
        const int j = static_cast<int>(below(static_cast<std::uint64_t>(d) + 3));
        v = std::ldexp(static_cast<double>((rng() >> 40) | 1), -j);
        break;
      }
      case 3: {  // near the middle of two decimals: k + 1/2 units of the last digit
        const double unit = std::pow(10.0, -d);
        v = (static_cast<double>(below(2000000)) + 0.5) * unit;
        const int steps = static_cast<int>(below(5)) - 2;
        for (int s = 0; s < steps; ++s) v = std::nextafter(v, kInf);
        for (int s = 0; s > steps; --s) v = std::nextafter(v, 0.0);
        break;
      }
      default: {  // an integer near a power of ten, up to 2^64 and past it
        const double p = std::pow(10.0, static_cast<double>(below(21)));
        v = p + static_cast<double>(static_cast<int>(below(5)) - 2);
        break;
      }
    }
    if (below(2) == 0) v = -v;
    const int w = 1 + static_cast<int>(below(static_cast<std::uint64_t>(d) + 30));
    if (d >= w) continue;  // not a valid Fw.d
    const Edited fast = edited(detail::put_fixed, w, d, v);
    const Edited converted = edited(detail::put_fixed_converted, w, d, v);
    if (fast.field != converted.field || fast.flags != converted.flags) {
      ++failures;
      ADD_FAILURE() << "f" << w << "." << d << " of " << shown(v) << " (bits " << std::hex
                    << std::bit_cast<std::uint64_t>(v) << "): \"" << fast.field << "\" flags "
                    << fast.flags << ", the conversion gives \"" << converted.field << "\" flags "
                    << converted.flags << std::dec;
    }
  }
}

// Iw against the standard conversion of the integer, right-justified or asterisks.
TEST(IntEdit, ValuesMatchTheConversion) {
  std::mt19937_64 rng(7700417);
  std::vector<std::int32_t> values = {0,      1,       -1,         9,           10,
                                      -9,     -10,     99,         100,         999999,
                                      -99999, 1000000, 2147483647, -2147483647, -2147483647 - 1};
  for (std::int32_t p = 1; p <= 100000000; p *= 10) {
    for (std::int32_t q : {p - 1, p, p + 1}) {
      values.push_back(q);
      values.push_back(-q);
    }
  }
  for (int n = 0; n < 200000; ++n) {
    // Magnitudes of every length.
    values.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()) >> (rng() % 32)));
    if (rng() % 2 == 0) values.back() = -values.back();
  }
  int failures = 0;
  for (std::int32_t v : values) {
    char digits[16];
    const int length =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    for (int w = 1; w <= 13 && failures < 20; ++w) {
      const std::string expected = length > w
                                       ? std::string(static_cast<std::size_t>(w), '*')
                                       : std::string(static_cast<std::size_t>(w - length), ' ') +
                                             std::string(digits, static_cast<std::size_t>(length));
      std::string field(static_cast<std::size_t>(w), ' ');
      detail::put_int(field.data(), w, v);
      if (field != expected) {
        ++failures;
        ADD_FAILURE() << "i" << w << " of " << v << ": \"" << field << "\", expected \"" << expected
                      << "\"";
      }
    }
  }
}

struct FieldRow {
  const char* format;
  Value value;
  const char* field;
};

using FormatOutput = test::FileTest;

void check_fields(std::initializer_list<FieldRow> rows) {
  for (const FieldRow& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " of " + shown(row.value));
    EXPECT_EQ(written(row.format, {row.value}), std::string(row.field) + "\r\n");
  }
}

TEST_F(FormatOutput, FixedFieldsRoundFromTheExactValue) {
  check_fields({
      {"(f6.2)", 0.5, "  0.50"},
      {"(f6.2)", 0.0, "  0.00"},
      {"(f6.2)", 999.994, "999.99"},
      {"(f6.2)", 999.9949999, "999.99"},  // just below the tie
      {"(f6.2)", 999.9950001, "******"},  // just above: 1000.00 does not fit
      {"(f6.2)", 1000.0, "******"},
      {"(f6.2)", -99.99, "-99.99"},
      {"(f6.2)", -99.994, "-99.99"},
      {"(f6.2)", -99.996, "******"},
      {"(f6.2)", -100.0, "******"},
      {"(f6.2)", 1e300, "******"},
      {"(f6.2)", 1.005, "  1.00"},  // the double is below 1.005
      {"(f6.2)", 0.615, "  0.61"},  // the double is below 0.615
      {"(f12.3)", 1234567.8916, " 1234567.892"},
      {"(f10.2)", 9999999.994, "9999999.99"},
      {"(f5.0)", 2.7, "   3."},
      {"(f5.0)", 99999.4, "*****"},
      {"(f20.10)", 1.0 / 3, "        0.3333333333"},
  });
}

TEST_F(FormatOutput, NegativeZeroKeepsItsSign) {
  check_fields({
      {"(f6.2)", -0.001, " -0.00"},
      {"(f6.2)", -0.0, " -0.00"},
      {"(f6.2)", -0.0f, " -0.00"},
      {"(f5.0)", -0.4, "  -0."},
      {"(f10.3)", -0.0004, "    -0.000"},
  });
}

TEST_F(FormatOutput, LeadingZeroGoesWhenTheFieldIsShort) {
  check_fields({
      {"(f4.2)", 0.5, "0.50"},
      {"(f3.2)", 0.5, ".50"},
      {"(f4.2)", -0.5, "-.50"},
      {"(f3.2)", -0.5, "***"},
      {"(f4.2)", -0.001, "-.00"},
      {"(f3.2)", -0.001, "***"},
      {"(f2.1)", 0.26, ".3"},
      {"(f4.2)", 1.5, "1.50"},
      {"(f3.2)", 1.5, "***"},
  });
}

TEST_F(FormatOutput, NonFiniteValues) {
  check_fields({
      {"(f6.2)", kNaN, "   NaN"},
      {"(f6.2)", -kNaN, "   NaN"},
      {"(f3.1)", kNaN, "NaN"},
      {"(f2.1)", kNaN, "**"},
      {"(f6.2)", kInf, "   Inf"},
      {"(f6.2)", -kInf, "  -Inf"},
      {"(f10.2)", kInf, "  Infinity"},
      {"(f10.2)", -kInf, " -Infinity"},
      {"(f8.2)", kInf, "Infinity"},
      {"(f8.2)", -kInf, "    -Inf"},
      {"(f9.2)", -kInf, "-Infinity"},
      {"(f3.1)", kInf, "Inf"},
      {"(f3.1)", -kInf, "***"},
      {"(f6.2)", std::numeric_limits<float>::quiet_NaN(), "   NaN"},
      {"(f10.2)", -std::numeric_limits<float>::infinity(), " -Infinity"},
  });
}

// What a write under Fw.d makes reads back as the number it printed, or as no number.
TEST(PrintedField, ReadsBackWhatTheWriteMade) {
  struct Row {
    const char* format;
    double value;
    Printed printed;
    double read;  // the number read back, for kNumber
  };
  const Row rows[] = {
      {"(f6.2)", 1.5, Printed::kNumber, 1.5},
      {"(f6.2)", -1.006, Printed::kNumber, -1.01},
      {"(f6.2)", -0.001, Printed::kNumber, -0.0},
      {"(f3.2)", 0.5, Printed::kNumber, 0.5},    // ".50"
      {"(f4.2)", -0.5, Printed::kNumber, -0.5},  // "-.50"
      {"(f10.2)", 6849900.0, Printed::kNumber, 6849900.0},
      {"(f6.2)", 1000.0, Printed::kNotNumber, 0},  // asterisks
      {"(f6.2)", kNaN, Printed::kNotNumber, 0},
      {"(f6.2)", kInf, Printed::kNotNumber, 0},
      {"(f6.2)", -kInf, Printed::kNotNumber, 0},
      {"(f10.2)", -kInf, Printed::kNotNumber, 0},  // "-Infinity"
  };
  for (const Row& row : rows) {
    const Value v = row.value;
    const std::string field = edit(Format(row.format), &v, 1).front();
    SCOPED_TRACE(std::string(row.format) + " \"" + field + "\"");
    double read = 7;
    EXPECT_EQ(read_printed(field, &read), row.printed);
    if (row.printed == Printed::kNumber) {
      EXPECT_EQ(read, row.read);
      EXPECT_EQ(std::signbit(read), std::signbit(row.read));
    } else {
      EXPECT_TRUE(std::isnan(read));
    }
  }
  // Texts that no write under Fw.d makes.
  for (const char* text :
       {"", "      ", "1.5e3", " +1.50", "-NaN", "   nan", "  -inf", "**1.5", "  1,50", "1.5 .5"}) {
    double read = 7;
    EXPECT_EQ(read_printed(text, &read), Printed::kNotPrinted) << '"' << text << '"';
    EXPECT_TRUE(std::isnan(read)) << '"' << text << '"';
  }
}

TEST_F(FormatOutput, IntegerFields) {
  check_fields({
      {"(i6)", 1990, "  1990"},
      {"(i6)", 0, "     0"},
      {"(i6)", 999999, "999999"},
      {"(i6)", 1000000, "******"},
      {"(i6)", -99999, "-99999"},
      {"(i6)", -100000, "******"},
      {"(i1)", 7, "7"},
      {"(i1)", 10, "*"},
      {"(i1)", -1, "*"},
      {"(i11)", std::numeric_limits<std::int32_t>::min(), "-2147483648"},
      {"(i10)", std::numeric_limits<std::int32_t>::min(), "**********"},
  });
}

// A 4-byte real is edited from its own exact binary value, which can lie on either side of
// the decimal the program wrote.
TEST_F(FormatOutput, FourByteRealsRoundFromTheirOwnValue) {
  struct Row {
    float value;
    const char* field;
  };
  const Row rows[] = {
      {2.675f, "  2.67"},  // 2.67499995...
      {1.005f, "  1.00"},  // 1.00499999...
      {0.615f, "  0.62"},  // 0.61500000953...
      {8.345f, "  8.35"},  // 8.34500026...
      {1.115f, "  1.12"},  // 1.11500000953...
      {-2.665f, " -2.66"},
  };
  for (const Row& row : rows) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%6.2f", double{row.value});
    SCOPED_TRACE(std::string("f6.2 of ") + shown(row.value) + " (printf gives \"" + expected +
                 "\")");
    EXPECT_EQ(std::string(expected), row.field);
    EXPECT_EQ(written("(f6.2)", {row.value}), std::string(row.field) + "\r\n");
  }
}

TEST_F(FormatOutput, SystemFormats) {
  struct Row {
    const char* format;
    std::vector<Value> values;
    const char* bytes;
  };
  const Row rows[] = {
      {"(80(i6,1x))", {1990, 1991, 2020}, "  1990   1991   2020\r\n"},
      {"(80(i6,1x))", {-99999, 1000000, 0}, "-99999 ******      0\r\n"},
      {"(80(i6,1x))", {}, "\r\n"},
      {"(f10.2,2x,f10.2,2x,f10.2)",
       {612345.126, -0.004, 1e7},
       " 612345.13       -0.00  **********\r\n"},
      {"(f10.2,2x,f10.2,2x,f10.2)", {kInf, -kInf, kNaN}, "  Infinity   -Infinity         NaN\r\n"},
      {"(80(f6.2,1x))", {0.5, -99.99, 1000.0, kNaN}, "  0.50 -99.99 ******    NaN\r\n"},
      {"(80(f6.2,1x))", {1.0f, -0.0f}, "  1.00  -0.00\r\n"},
      {"(2x,80(i1,6x))", {0, 1, 9, 10}, "  0      1      9      *\r\n"},
      {"(2x,80(i1,6x))", {}, "\r\n"},
      {"(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)",
       {12, 612345.1236, -1.5, 3.25, 1990, 2020},
       "   12    612345.124        -1.500       3.250 19902020\r\n"},
      {"(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)",
       {-9999, 0.0, 1e9, -1e6, 12345, -999},
       "-9999         0.000  ************  ********** ****-999\r\n"},
      // Fewer values than fields: the record ends after the last value, skips included.
      {"(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)",
       {12, 1.5, -2.5},
       "   12         1.500        -2.500\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " with " + std::to_string(row.values.size()) +
                 " values");
    EXPECT_EQ(written(row.format, row.values), row.bytes);
  }
}

// Records edited on their own and written afterwards as lines: the same bytes, the lines
// counted the same.
TEST_F(FormatOutput, EditedLinesAreWrittenAsTheFormattedWriteWritesThem) {
  struct Row {
    const char* format;
    std::vector<Value> values;
    int records;
  };
  std::vector<Value> many;
  for (int k = 0; k < 170; ++k) many.emplace_back(k * 0.5 - 3);
  const std::vector<Row> rows = {
      {"(80(f6.2,1x))", many, 3},
      {"(2x,80(i1,6x))", {0, 1, 1}, 1},
      {"(f10.2,2x,f10.2,2x,f10.2)", {1.5, -kInf, kNaN}, 1},
      {"(80(i6,1x))", {}, 1},
      {"(i3,2x,f4.1)", {1, 2.5, 3, 4.5, 5}, 3},
  };
  ASSERT_EQ(open(kUnit, "formatted.txt"), kDone);
  ASSERT_EQ(open(kUnit + 1, "edited.txt"), kDone);
  for (int unit : {kUnit, kUnit + 1}) write_list(unit, "a first line");
  std::string lines;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    const Format format(row.format);
    const int count = static_cast<int>(row.values.size());
    write_formatted(kUnit, format, row.values.data(), count);
    lines.clear();
    EXPECT_EQ(append_edited(format, row.values.data(), count, &lines), row.records);
    write_lines(kUnit + 1, lines);
    EXPECT_EQ(tell(kUnit + 1).line, tell(kUnit).line);
  }
  close(kUnit);
  close(kUnit + 1);
  EXPECT_EQ(read_file("edited.txt"), read_file("formatted.txt"));
}

// In a folder of its own: the direct file is made there.
using FormatLinesDeath = test::FileTest;

TEST_F(FormatLinesDeath, EditedLinesGoToConnectedSequentialUnitsOnly) {
  EXPECT_EXIT(write_lines(21, "1\r\n"), ::testing::ExitedWithCode(2),
              diagnostic("unit 21: write on a unit not connected"));
  EXPECT_EXIT(
      {
        open(4, "d.dat", Status::kUnknown, Access::kDirect, 10);
        write_lines(4, "1\r\n");
      },
      ::testing::ExitedWithCode(2),
      diagnostic("unit 4 (d.dat): a direct-access write needs a record number"));
}

// The lines of a file written with CR LF line ends.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = bytes.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(bytes.substr(from, at - from));
  }
  EXPECT_EQ(from, bytes.size()) << "bytes after the last CR LF";
  return lines;
}

TEST_F(FormatOutput, YearLineIsSevenColumnsAValueLessOne) {
  for (int m : {1, 2, 40, 79, 80}) {
    SCOPED_TRACE(std::to_string(m) + " years");
    std::vector<Value> years;
    std::string expected;
    for (int k = 0; k < m; ++k) {
      years.push_back(1900 + k);
      expected += (k > 0 ? "   " : "  ") + std::to_string(1900 + k);
    }
    const std::vector<std::string> lines = lines_of(written("(80(i6,1x))", years));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), static_cast<std::size_t>(7 * m - 1));
    EXPECT_EQ(lines[0], expected);
  }
}

// Past 80 values a record ends and the format resumes at its last top-level group: the
// codes' leading 2X is not repeated, the years keep their layout.
TEST_F(FormatOutput, ValuesBeyondOneRecordResumeAtTheLastGroup) {
  struct Row {
    const char* format;
    int count;
    std::vector<std::size_t> line_lengths;
  };
  const Row rows[] = {
      {"(80(i6,1x))", 85, {559, 34}},      {"(80(i6,1x))", 160, {559, 559}},
      {"(80(i6,1x))", 161, {559, 559, 6}}, {"(2x,80(i1,6x))", 85, {556, 29}},
      {"(80(f6.2,1x))", 85, {559, 34}},    {"(2x,80(i1,6x))", 160, {556, 554}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " with " + std::to_string(row.count) + " values");
    const bool codes = std::string(row.format) == "(2x,80(i1,6x))";
    const bool reals = std::string(row.format) == "(80(f6.2,1x))";
    std::vector<Value> values;
    for (int k = 0; k < row.count; ++k) {
      if (codes) {
        values.push_back(k % 10);
      } else if (reals) {
        values.push_back(k * 0.25);
      } else {
        values.push_back(1900 + k);
      }
    }
    const std::vector<std::string> lines = lines_of(written(row.format, values));
    ASSERT_EQ(lines.size(), row.line_lengths.size());
    int k = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      SCOPED_TRACE("line " + std::to_string(n + 1));
      EXPECT_EQ(lines[n].size(), row.line_lengths[n]);
      // Each value at its place: a code in column 3 + 7j on the first line and 1 + 7j after
      // it; a six-column field at column 1 + 7j.
      const std::size_t lead = codes && n == 0 ? 2 : 0;
      for (std::size_t j = 0; lead + 7 * j < lines[n].size(); ++j, ++k) {
        const std::size_t at = lead + 7 * j;
        if (codes) {
          EXPECT_EQ(lines[n][at], static_cast<char>('0' + k % 10)) << "value " << k + 1;
          EXPECT_EQ(lines[n].substr(at + 1, 6).find_first_not_of(' '), std::string::npos);
        } else {
          char field[16];
          if (reals) {
            std::snprintf(field, sizeof field, "%6.2f", k * 0.25);
          } else {
            std::snprintf(field, sizeof field, "%6d", 1900 + k);
          }
          EXPECT_EQ(lines[n].substr(at, 6), field) << "value " << k + 1;
        }
      }
    }
    EXPECT_EQ(k, row.count);
  }
}

// Fw.d against printf's %w.df (with '#' for a point when d is 0) for values that fit, and back
// through formatted input to the value the printed text stands for.
void check_sweep(const std::vector<std::pair<Format, double>>& cases) {
  ASSERT_EQ(open(kUnit, "sweep.txt"), kDone);
  for (const auto& [format, value] : cases) write_formatted(kUnit, format, {value});
  close(kUnit);
  const std::vector<std::string> lines = lines_of(read_file("sweep.txt"));
  ASSERT_EQ(lines.size(), cases.size());
  ASSERT_EQ(open(kUnit, "sweep.txt", Status::kOld), kDone);
  int failures = 0;
  for (std::size_t n = 0; n < cases.size() && failures < 20; ++n) {
    const auto& [format, value] = cases[n];
    const std::string& f = format.text();
    const int w = std::atoi(f.c_str() + 2);
    const int d = std::atoi(f.c_str() + f.find('.') + 1);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%#*.*f", w, d, value);
    double back = -1;
    const int code = read_formatted(kUnit, format, {back}, Branch::kBoth);
    if (lines[n] != expected || code != kDone || back != std::strtod(expected, nullptr)) {
      ++failures;
      ADD_FAILURE() << f << " of " << shown(value) << ": wrote \"" << lines[n] << "\", printf \""
                    << expected << "\"; read back " << shown(back) << " (code " << code << ")";
    }
  }
  close(kUnit);
}

// Huge repeat counts of skips neither loop for ages nor run the column count over.
TEST_F(FormatOutput, SkipsStayBounded) {
  EXPECT_EQ(written("(i1,100000(100000(100000(100000()))))", {7}), "7\r\n");
  EXPECT_EQ(written("(i1,30000(100000x))", {7}), "7\r\n");
  test::write_file("in.txt", "a\r\n");
  ASSERT_EQ(open(kUnit, "in.txt"), kDone);
  std::int32_t v = -1;
  EXPECT_EQ(read_formatted(kUnit, Format("(30000(100000x),30000(100000x),i1)"), {v}), kDone);
  EXPECT_EQ(v, 0);
  close(kUnit);
}

TEST_F(FormatOutput, EveryHundredthOfTheValueFieldRange) {
  const Format f62("(f6.2)");
  std::vector<std::pair<Format, double>> cases;
  for (int k = -9999; k <= 99999; ++k) cases.emplace_back(f62, k / 100.0);
  check_sweep(cases);
}

#ifdef FILE8B_LONG_TESTS
constexpr int kRandomFields = 2000000;
#else
constexpr int kRandomFields = 20000;
#endif

TEST_F(FormatOutput, RandomFixedFieldsMatchPrintf) {
  std::mt19937_64 rng(6021023);
  const Format system[] = {Format("(f6.2)"), Format("(f10.2)"), Format("(f12.3)"),
                           Format("(f10.3)")};
  std::vector<std::pair<Format, double>> cases;
  while (static_cast<int>(cases.size()) < kRandomFields) {
    Format f = system[rng() % 4];
    if (rng() % 2 == 0) {
      const int w = 2 + static_cast<int>(rng() % 29);
      const int d = static_cast<int>(rng() % static_cast<unsigned>(std::min(w - 1, 15) + 1));
      f = Format("(f" + std::to_string(w) + "." + std::to_string(d) + ")");
    }
    const std::string& t = f.text();
    const int w = std::atoi(t.c_str() + 2);
    const int d = std::atoi(t.c_str() + t.find('.') + 1);
    // A magnitude spread over the powers of ten that the field can hold, either sign.
    const int digits = w - d - 2;
    if (digits < 1) continue;
    const double scale = std::pow(10.0, static_cast<double>(rng() % (digits + 3)) - 3);
    double v = std::uniform_real_distribution<double>(0, scale)(rng);
    if (rng() % 2 == 0) v = -v;
    char text[64];
    if (std::snprintf(text, sizeof text, "%#*.*f", w, d, v) > w) continue;  // does not fit
    cases.emplace_back(f, v);
  }
  check_sweep(cases);
}

}  // namespace
}  // namespace recio
