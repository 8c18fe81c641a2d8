// testutil: what the tests of every folder share for working with files.
//
// A temporary folder of a test's own, removed with everything in it afterwards; a fixture
// that runs each test in such a folder as the current folder, so that files are opened by
// plain names as the system's programs open them; and whole-file reads and writes.  Header
// only; link the `testutil` library for GoogleTest and the include path.
#ifndef FILE8B_TESTUTIL_TESTUTIL_HPP_
#define FILE8B_TESTUTIL_TESTUTIL_HPP_

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace testutil {

// A new empty folder under the system's temporary folder, named `prefix`, the process id and
// a count; removed with everything in it when the object goes.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "file8b_test") {
    static std::atomic<int> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / (std::string(prefix) + "." + std::to_string(::getpid()) + "." +
                      std::to_string(counter++));
      // A leftover of an earlier process with the same id is passed over.
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole of the file at `path`; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the file at `path` hold exactly `bytes`; fails the test when it cannot.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

// A test that runs in a temporary folder of its own, made the current folder for the test's
// time; the folder before it is current again afterwards.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    folder_.emplace();
    std::filesystem::current_path(folder_->path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    folder_.reset();
  }
  const std::filesystem::path& folder() const { return folder_->path(); }

 private:
  std::filesystem::path old_cwd_;
  std::optional<TempFolder> folder_;
};

}  // namespace testutil

#endif  // FILE8B_TESTUTIL_TESTUTIL_HPP_
