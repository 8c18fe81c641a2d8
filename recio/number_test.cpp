// Conversion of number tokens: the forms that list-directed and formatted input meet, and a
// seeded sweep showing that every result, fast path or not, is bit for bit the correctly
// rounded library conversion of the same text.
#include "recio/number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace recio::number {
namespace {

const char* name(Conv c) {
  switch (c) {
    case Conv::kOk:
      return "kOk";
    case Conv::kBad:
      return "kBad";
    case Conv::kRange:
      return "kRange";
  }
  return "?";
}

::testing::AssertionResult same_bits(double got, double want) {
  if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << got << " want " << want << " (bits " << std::hex
                                       << std::bit_cast<std::uint64_t>(got) << " vs "
                                       << std::bit_cast<std::uint64_t>(want) << ")";
}

::testing::AssertionResult same_bits(float got, float want) {
  if (std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << got << " want " << want << " (bits " << std::hex
                                       << std::bit_cast<std::uint32_t>(got) << " vs "
                                       << std::bit_cast<std::uint32_t>(want) << ")";
}

constexpr std::int32_t kIntSentinel = 123456;
constexpr double kSentinel = 7.25;

// --- Integers ------------------------------------------------------------------------------

struct IntRow {
  std::string text;
  Conv conv;
  std::int32_t value = kIntSentinel;  // kept as it was when the conversion fails
};

TEST(ToInt32, TakesASignAndDigitsWithinFourBytes) {
  const IntRow rows[] = {
      {"0", Conv::kOk, 0},
      {"-0", Conv::kOk, 0},
      {"+7", Conv::kOk, 7},
      {"1990", Conv::kOk, 1990},
      {"-1990", Conv::kOk, -1990},
      {"007", Conv::kOk, 7},
      {"2147483647", Conv::kOk, 2147483647},
      {"-2147483648", Conv::kOk, std::numeric_limits<std::int32_t>::min()},
      {"000000000000002147483647", Conv::kOk, 2147483647},
      {"2147483648", Conv::kRange},
      {"-2147483649", Conv::kRange},
      {"99999999999", Conv::kRange},
      {"99999999999999999999999999", Conv::kRange},
      {"1990.5", Conv::kBad},
      {"1990.", Conv::kBad},
      {".5", Conv::kBad},
      {"1e3", Conv::kBad},
      {"0x10", Conv::kBad},
      {"+", Conv::kBad},
      {"-", Conv::kBad},
      {"", Conv::kBad},
      {"--1", Conv::kBad},
      {"+-1", Conv::kBad},
      {"1-", Conv::kBad},
      {" 1", Conv::kBad},
      {"1 ", Conv::kBad},
      {std::string("1\0", 2), Conv::kBad},
  };
  for (const IntRow& row : rows) {
    SCOPED_TRACE("token \"" + row.text + "\"");
    std::int32_t out = kIntSentinel;
    const Conv conv = to_int32(row.text.data(), row.text.data() + row.text.size(), &out);
    EXPECT_STREQ(name(conv), name(row.conv));
    EXPECT_EQ(out, row.value);
  }
}

// --- Reals -----------------------------------------------------------------------------------

struct RealRow {
  std::string text;
  Conv conv;
  double value = kSentinel;  // kept as it was when the conversion fails
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void check_double(const RealRow& row, int implied_decimals = 0) {
  double out = kSentinel;
  const Conv conv =
      to_double(row.text.data(), row.text.data() + row.text.size(), &out, implied_decimals);
  EXPECT_STREQ(name(conv), name(row.conv));
  if (std::isnan(row.value)) {
    EXPECT_TRUE(std::isnan(out)) << out;
    EXPECT_EQ(std::signbit(out), std::signbit(row.value));
  } else {
    EXPECT_TRUE(same_bits(out, row.value));
  }
}

TEST(ToDouble, TakesTheFormsOfInput) {
  const RealRow rows[] = {
      {"1", Conv::kOk, 1.0},
      {"1.", Conv::kOk, 1.0},
      {".5", Conv::kOk, 0.5},
      {"-0", Conv::kOk, -0.0},
      {"-0.000e5", Conv::kOk, -0.0},
      {"0e999999999", Conv::kOk, 0.0},
      {"1e5", Conv::kOk, 1e5},
      {"1E5", Conv::kOk, 1e5},
      {"1d5", Conv::kOk, 1e5},
      {"1D-5", Conv::kOk, 1e-5},
      {"+1.5", Conv::kOk, 1.5},
      {"-.5e+1", Conv::kOk, -5.0},
      {"0.1", Conv::kOk, 0.1},
      {"1990", Conv::kOk, 1990.0},
      {"-123.456", Conv::kOk, -123.456},
      {"NaN", Conv::kOk, kNaN},
      {"nan", Conv::kOk, kNaN},
      {"-NAN", Conv::kOk, -kNaN},
      {"Inf", Conv::kOk, kInf},
      {"-inf", Conv::kOk, -kInf},
      {"Infinity", Conv::kOk, kInf},
      {"INFINITY", Conv::kOk, kInf},
      {"+infinity", Conv::kOk, kInf},
      {"1.5.3", Conv::kBad},
      {"1.5e", Conv::kBad},
      {"1.5e+", Conv::kBad},
      {"1e5.5", Conv::kBad},
      {"1e5e5", Conv::kBad},
      {"0x10", Conv::kBad},
      {".", Conv::kBad},
      {"-.", Conv::kBad},
      {"e5", Conv::kBad},
      {"", Conv::kBad},
      {"-", Conv::kBad},
      {"infinit", Conv::kBad},
      {"infinityy", Conv::kBad},
      {"nanx", Conv::kBad},
      {"1,5", Conv::kBad},
      {"1 5", Conv::kBad},
      {"1f5", Conv::kBad},
  };
  for (const RealRow& row : rows) {
    SCOPED_TRACE("token \"" + row.text + "\"");
    check_double(row);
  }
}

TEST(ToDouble, RangeEdges) {
  const RealRow rows[] = {
      // Beyond the largest double, also by rounding, is out of range.
      {"1e400", Conv::kRange},
      {"-1e400", Conv::kRange},
      {"1e99999999999", Conv::kRange},
      {"1.7976931348623159e308", Conv::kRange},
      {"1.7976931348623157e308", Conv::kOk, std::numeric_limits<double>::max()},
      // Below the smallest denormal rounds to zero, keeping the sign.
      {"1e-400", Conv::kOk, 0.0},
      {"-1e-400", Conv::kOk, -0.0},
      {"1e-99999999999", Conv::kOk, 0.0},
      {"2.4e-324", Conv::kOk, 0.0},
      // Denormals.
      {"2.5e-324", Conv::kOk, std::numeric_limits<double>::denorm_min()},
      {"4.9e-324", Conv::kOk, std::numeric_limits<double>::denorm_min()},
      {"-1e-310", Conv::kOk, -1e-310},
      {"2.2250738585072009e-308", Conv::kOk, 2.2250738585072009e-308},
      {"2.2250738585072014e-308", Conv::kOk, std::numeric_limits<double>::min()},
      // The largest exact powers of ten, the exactly held mantissas and just past them.
      {"1e22", Conv::kOk, 1e22},
      {"1e23", Conv::kOk, 1e23},
      {"1e-22", Conv::kOk, 1e-22},
      {"1e-23", Conv::kOk, 1e-23},
      {"9007199254740992", Conv::kOk, 9007199254740992.0},
      {"9007199254740993", Conv::kOk, 9007199254740992.0},
      {"9007199254740995", Conv::kOk, 9007199254740996.0},
      {"9007199254740993e22", Conv::kOk, 9007199254740993e22},
      {"9007199254740992e-22", Conv::kOk, 9007199254740992e-22},
  };
  for (const RealRow& row : rows) {
    SCOPED_TRACE("token \"" + row.text + "\"");
    check_double(row);
  }
}

TEST(ToDouble, LongMantissasAgainstLargeExponents) {
  // A million zeros: well within the longest value a list-directed read takes (2 MiB).
  const std::string zeros(1000000, '0');
  const RealRow rows[] = {
      // Leading zeros that the exponent makes up for, however many.
      {"0." + zeros + "1e1000001", Conv::kOk, 1.0},
      {"-0." + zeros + "25e1000001", Conv::kOk, -2.5},
      {"0." + zeros + "1e-200", Conv::kOk, 0.0},
      // Trailing zeros that a negative exponent takes away.
      {"1" + zeros + "e-1000000", Conv::kOk, 1.0},
      {"1" + zeros + "e-999000", Conv::kRange},
      // More digits than any integer type holds.
      {"123456789012345678901234567890", Conv::kOk, 123456789012345678901234567890.0},
      {"0.30000000000000000000000000001", Conv::kOk, 0.30000000000000000000000000001},
  };
  for (const RealRow& row : rows) {
    SCOPED_TRACE("token of " + std::to_string(row.text.size()) + " characters ending \"" +
                 row.text.substr(row.text.size() > 30 ? row.text.size() - 30 : 0) + "\"");
    check_double(row);
  }
}

TEST(ToDouble, ImpliedDecimalsShiftAMantissaWithoutAPoint) {
  struct Row {
    const char* text;
    int decimals;
    double value;
  };
  const Row rows[] = {
      {"250", 3, 0.25},  {"250.", 3, 250.0}, {"2.50", 3, 2.5},    {"-5", 2, -0.05},
      {"15e1", 1, 15.0}, {"1.5e2", 3, 150},  {"12345", 0, 12345}, {"1", 100, 1e-100},
      {"0", 3, 0.0},     {"-0", 3, -0.0},    {"1990", 2, 19.9},   {"1d2", 2, 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("token \"") + row.text + "\" with " + std::to_string(row.decimals) +
                 " decimals");
    check_double({row.text, Conv::kOk, row.value}, row.decimals);
  }
}

struct FloatRow {
  std::string text;
  Conv conv;
  float value = 7.25f;
};

TEST(ToFloat, RoundsOnceToFourBytes) {
  constexpr float kFloatInf = std::numeric_limits<float>::infinity();
  const FloatRow rows[] = {
      {"0.1", Conv::kOk, 0.1f},
      {"-2.675", Conv::kOk, -2.675f},
      {"1e10", Conv::kOk, 1e10f},
      {"1e11", Conv::kOk, 1e11f},
      {"1e-10", Conv::kOk, 1e-10f},
      {"1e-11", Conv::kOk, 1e-11f},
      {"16777216", Conv::kOk, 16777216.0f},
      {"16777217", Conv::kOk, 16777216.0f},
      {"16777219", Conv::kOk, 16777220.0f},
      // Just above the midpoint between 1 and the next float: rounding first to a double
      // lands exactly on the midpoint and then on the even float 1, which is wrong.
      {"1.00000005960464477539062500001", Conv::kOk, 1.00000012f},
      // On either side of the midpoint between the largest float and 2^128.
      {"3.4028235677e38", Conv::kOk, std::numeric_limits<float>::max()},
      {"3.4028235678e38", Conv::kRange},
      {"3.5e38", Conv::kRange},
      {"-1e39", Conv::kRange},
      {"1e-45", Conv::kOk, std::numeric_limits<float>::denorm_min()},
      {"1e-46", Conv::kOk, 0.0f},
      {"-1e-50", Conv::kOk, -0.0f},
      {"3e-39", Conv::kOk, 3e-39f},
      {"-Infinity", Conv::kOk, -kFloatInf},
      {"1.5e", Conv::kBad},
  };
  for (const FloatRow& row : rows) {
    SCOPED_TRACE("token \"" + row.text + "\"");
    float out = 7.25f;
    const Conv conv = to_float(row.text.data(), row.text.data() + row.text.size(), &out);
    EXPECT_STREQ(name(conv), name(row.conv));
    EXPECT_TRUE(same_bits(out, row.value));
  }
}

// --- Randomised comparison with the library conversion ------------------------------------

#ifdef FILE8B_LONG_TESTS
constexpr int kSweep = 3000000;
#else
constexpr int kSweep = 30000;
#endif

// A token of the forms input meets: an optional sign; a mantissa of 1 to 25 digits (long ones
// often), sometimes one of the mantissas held exactly or just not; an optional point; an
// optional exponent with any of its letters, aimed now and then at the edges of exact powers
// of ten, of the denormals and of overflow.
std::string random_token(std::mt19937_64& rng) {
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string t;
  switch (below(3)) {
    case 1:
      t += '+';
      break;
    case 2:
      t += '-';
      break;
  }
  static const char* const kEdges[] = {"9007199254740992",
                                       "9007199254740993",
                                       "9007199254740991",
                                       "9007199254740994",
                                       "18014398509481985",
                                       "16777216",
                                       "16777217",
                                       "33554431",
                                       "1",
                                       "5"};
  std::string digits;
  if (below(10) == 0) {
    digits = kEdges[below(std::size(kEdges))];
  } else {
    const int n = below(2) == 0 ? 1 + below(16) : 17 + below(9);
    for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + below(10));
  }
  const int n = static_cast<int>(digits.size());
  int fraction = 0;  // digits after the point
  if (below(3) != 0) {
    fraction = below(n + 1);
    digits.insert(static_cast<std::size_t>(n - fraction), 1, '.');
  }
  t += digits;
  if (below(5) != 0) {
    int exponent;
    switch (below(5)) {
      case 0: {  // the whole value at 10^±21..23 from the last digit
        static const int kPowers[] = {-23, -22, -21, 21, 22, 23};
        exponent = kPowers[below(6)] + fraction;
        break;
      }
      case 1:  // denormals and beyond
        exponent = -300 - below(40);
        break;
      case 2:  // near the largest double
        exponent = 280 + below(30);
        break;
      case 3:  // the float range
        exponent = below(90) - 50;
        break;
      default:
        exponent = below(61) - 30;
        break;
    }
    t += "eEdD"[below(4)];
    if (exponent < 0) {
      t += '-';
    } else if (below(2) == 0) {
      t += '+';
    }
    t += std::to_string(std::abs(exponent));
  }
  return t;
}

// The text as the library conversion reads it: exponent letter e, no leading plus.
std::string reference_text(std::string t) {
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  for (char& c : t) {
    if (c == 'd' || c == 'D' || c == 'E') c = 'e';
  }
  return t;
}

template <typename T>
void sweep(std::uint64_t seed, Conv (*convert)(const char*, const char*, T*, int)) {
  std::mt19937_64 rng(seed);
  int failures = 0;
  for (int i = 0; i < kSweep && failures < 20; ++i) {
    const std::string t = random_token(rng);
    const std::string r = reference_text(t);
    T want{};
    const auto ref = std::from_chars(r.data(), r.data() + r.size(), want);
    ASSERT_NE(ref.ec, std::errc::invalid_argument) << r;
    ASSERT_EQ(ref.ptr, r.data() + r.size()) << r;
    if (ref.ec == std::errc::result_out_of_range) {
      // Too large is an error; too small is a zero of the token's sign.
      const bool overflow = std::fabs(std::strtod(r.c_str(), nullptr)) > 1;
      want = t[0] == '-' ? -T(0) : T(0);
      T got = T(7.25);
      const Conv conv = convert(t.data(), t.data() + t.size(), &got, 0);
      if (overflow) {
        if (conv != Conv::kRange || got != T(7.25)) {
          ++failures;
          ADD_FAILURE() << "token " << t << ": " << name(conv) << " " << got << ", want kRange";
        }
        continue;
      }
      if (conv != Conv::kOk || !same_bits(got, want)) {
        ++failures;
        ADD_FAILURE() << "token " << t << ": " << name(conv) << " " << got << ", want " << want;
      }
      continue;
    }
    T got = T(7.25);
    const Conv conv = convert(t.data(), t.data() + t.size(), &got, 0);
    if (conv != Conv::kOk || !same_bits(got, want)) {
      ++failures;
      ADD_FAILURE() << "token " << t << ": " << name(conv) << " " << same_bits(got, want).message();
    }
  }
}

TEST(NumberSweep, DoubleIsTheCorrectlyRoundedConversion) { sweep<double>(20240611, &to_double); }

TEST(NumberSweep, FloatIsTheCorrectlyRoundedConversion) { sweep<float>(19900101, &to_float); }

// The one-pass route takes the plain forms of point data files and gives exactly what the
// general route gives; everything else it leaves alone.
TEST(PlainNumbers, TakeTheCommonFormsAndLeaveTheRest) {
  struct Row {
    const char* text;
    bool plain;
  };
  const Row rows[] = {{"323970 ", true},
                      {"-3.33\r", true},
                      {"6852132.25,", true},
                      {"0\n", true},
                      {"-0\t", true},
                      {"+.5 ", true},
                      {"5. ", true},
                      {"1e5 ", false},
                      {"1.5.3 ", false},
                      {"- ", false},
                      {". ", false},
                      {"NaN ", false},
                      {"12345678901234567890 ", false},
                      {"1/2 ", false},
                      {"9007199254740993 ", false},
                      {"1.5", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string text = row.text;
    text.append(16, '\0');  // the route reads eight bytes at a time
    double got = 7.25;
    const char* end = plain_double(text.c_str(), &got);
    EXPECT_EQ(end != nullptr, row.plain);
    if (end == nullptr) {
      EXPECT_EQ(got, 7.25);  // nothing stored
      continue;
    }
    const std::string token(text.c_str(), end);
    double want = 0;
    ASSERT_EQ(to_double(token.data(), token.data() + token.size(), &want), Conv::kOk);
    EXPECT_TRUE(same_bits(got, want));
  }
  const Row ints[] = {{"1990 ", true},       {"-7\r", true},         {"+12,", true},
                      {"123456789\n", true}, {"1234567890 ", false}, {"1990.5 ", false},
                      {"1990. ", false},     {"- ", false},          {"1990", false}};
  for (const Row& row : ints) {
    SCOPED_TRACE(row.text);
    std::int32_t got = -5;
    const char* end = plain_int32(row.text, &got);
    EXPECT_EQ(end != nullptr, row.plain);
    if (end == nullptr) {
      EXPECT_EQ(got, -5);
    } else {
      std::int32_t want = 0;
      ASSERT_EQ(to_int32(row.text, end, &want), Conv::kOk);
      EXPECT_EQ(got, want);
    }
  }
}

TEST(PlainNumbers, AgreeWithTheGeneralRouteBitForBit) {
  std::mt19937_64 rng(1963);
  for (int i = 0; i < kSweep; ++i) {
    std::string t = random_token(rng);
    t.erase(std::min(t.find_first_of("eEdD"), t.size()));
    t += ' ';
    t.append(16, '\0');  // the route reads eight bytes at a time
    double got = 0;
    const char* end = plain_double(t.c_str(), &got);
    if (end == nullptr) continue;
    double want = 0;
    ASSERT_EQ(to_double(t.c_str(), end, &want), Conv::kOk) << t;
    ASSERT_TRUE(same_bits(got, want)) << t;
  }
}

}  // namespace
}  // namespace recio::number
