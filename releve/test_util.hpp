// Helpers of the releve tests: a folder of their own, files, and runs of the program.
#ifndef FILE8B_RELEVE_TEST_UTIL_HPP_
#define FILE8B_RELEVE_TEST_UTIL_HPP_

#include <filesystem>
#include <string>
#include <vector>

namespace releve::test {

// A folder of its own for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

// The lines of a fixture with CR LF after each.
std::string crlf(const std::vector<std::string>& lines);

// The names in a folder.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// What a run of releve::run printed and returned.
struct Outcome {
  int status = -1;
  std::string out, err;
};
Outcome releve(const std::vector<std::string>& args);

// Runs `command` with sh in `dir`; returns its exit status, its standard output and error.
Outcome shell(const std::filesystem::path& dir, const std::string& command);

// The lines of `text`, split at LF with a CR before it dropped.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace releve::test

#endif  // FILE8B_RELEVE_TEST_UTIL_HPP_
