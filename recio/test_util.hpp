// Helpers shared by the recio tests: a fresh folder per test, whole-file I/O, and the pattern
// a death test expects for one diagnostic line.
#ifndef FILE8B_RECIO_TEST_UTIL_HPP_
#define FILE8B_RECIO_TEST_UTIL_HPP_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "recio/recio.hpp"

namespace recio::test {

// Disconnects every unit (the console units are only flushed), so that no test inherits a
// connection from another.
inline void close_all_units() {
  for (int unit = 0; unit <= kMaxUnit; ++unit) close(unit);
}

// A test that works with files.  It runs in a fresh temporary folder of its own, made the
// current folder so that files are opened by plain names as the system's programs open them
// (and diagnostics show those names); the folder is removed afterwards.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    close_all_units();
    old_cwd_ = std::filesystem::current_path();
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int n = 0;; ++n) {
      folder_ = base / ("recio_test_" + std::to_string(::getpid()) + "_" + std::to_string(n));
      if (std::filesystem::create_directory(folder_)) break;
    }
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    close_all_units();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  std::filesystem::path folder_;

 private:
  std::filesystem::path old_cwd_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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

}  // namespace recio::test

#endif  // FILE8B_RECIO_TEST_UTIL_HPP_
