// Helpers shared by the recio tests: a fresh folder per test with no unit left connected, the
// pattern a death test expects for one diagnostic line, and the unit, sentinels and small
// helpers of the transfer tests.
#ifndef FILE8B_RECIO_TEST_UTIL_HPP_
#define FILE8B_RECIO_TEST_UTIL_HPP_

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "recio/recio.hpp"
#include "testutil/testutil.hpp"

namespace recio::test {

using testutil::read_file;
using testutil::write_file;

// Disconnects every unit (the console units are only flushed), so that no test inherits a
// connection from another.
inline void close_all_units() {
  for (int unit = 0; unit <= kMaxUnit; ++unit) close(unit);
}

// A test that works with files, in a temporary folder of its own made the current folder (so
// that diagnostics show plain names, as the system's programs open them), with every unit
// disconnected before and after.
class FileTest : public testutil::FileTest {
 protected:
  void SetUp() override {
    close_all_units();
    testutil::FileTest::SetUp();
  }
  void TearDown() override {
    close_all_units();
    testutil::FileTest::TearDown();
  }
};

// The death-test pattern for exactly one diagnostic line: "file8b: " `message`, then the line
// end, and nothing else on standard error.
inline std::string diagnostic(std::string_view message) {
  std::string re = "^file8b: ";
  for (char c : message) {
    if (c != '\0' && std::strchr("\\^$.|?*+()[]{}", c) != nullptr) re += '\\';
    re += c;
  }
  return re + "\n$";
}

// The unit the transfer tests read and write, and values that no read gives, so that a test
// sees whether a read set its item.
inline constexpr int kUnit = 11;
inline constexpr std::int32_t kIntSentinel = -777;
inline constexpr double kSentinel = -7.75;

// Makes `name` with `bytes` and connects it to kUnit.
inline void open_with(std::string_view bytes, const char* name = "points.dat") {
  write_file(name, bytes);
  ASSERT_EQ(open(kUnit, name, Status::kOld), kDone);
}

// `text` blank-padded or cut to kTextWidth, as a text item holds it.
inline std::string padded(std::string text) {
  text.resize(kTextWidth, ' ');
  return text;
}

inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace recio::test

#endif  // FILE8B_RECIO_TEST_UTIL_HPP_
