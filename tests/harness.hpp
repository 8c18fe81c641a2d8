// harness: running file8b and file8b_rescan as programs in fresh folders.
#ifndef FILE8B_TESTS_HARNESS_HPP_
#define FILE8B_TESTS_HARNESS_HPP_

#include <filesystem>
#include <string>
#include <string_view>

#include "testutil/testutil.hpp"

namespace harness {

// The programs under test, as built.
inline constexpr const char* kFile8b = FILE8B_PATH;
inline constexpr const char* kRescan = FILE8B_RESCAN_PATH;

using Outcome = testutil::Outcome;

// A new empty folder under the system's temporary folder, removed with everything in it when
// the object goes.  A program runs in its subfolder "work"; its standard output and error are
// caught beside that.
class Folder {
 public:
  Folder();

  const std::filesystem::path& path() const { return folder_.path(); }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;  // the whole file; fails the test if missing
  bool exists(const std::string& name) const;

  // Runs `program` in the subfolder "work", no standard input, and standard output and error
  // caught outside the folder; `args` (shell words, already quoted) follow the program's name.
  Outcome run(const std::string& program, const std::string& args = "") const;

 private:
  testutil::TempFolder folder_;
};

// The last component of a program path, the name that starts its diagnostics.
std::string program_name(const std::string& program);

// True when `err` is the one line a run ends with after raising floating-point exceptions,
// "<program>: note: floating-point exceptions raised during the run: invalid, overflow".
bool is_exception_note(const std::string& err, const std::string& program);

}  // namespace harness

#endif  // FILE8B_TESTS_HARNESS_HPP_
