// testutil: what the tests of every folder share.
//
// A temporary folder of a test's own, removed with everything in it afterwards; a fixture
// that runs each test in such a folder as the current folder, so that files are opened by
// plain names as the system's programs open them; whole-file reads and writes, lines and
// folder listings; and programs run as child processes (waited for, or started in the
// background to be signalled) or called in this process through their run function, each
// giving back an `Outcome`.  Link the `testutil` library.  The small run that the tests of
// result-file readers share is in testutil/run_fixture.hpp.
#ifndef FILE8B_TESTUTIL_TESTUTIL_HPP_
#define FILE8B_TESTUTIL_TESTUTIL_HPP_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "testutil/outcome.hpp"

namespace testutil {

// A new empty folder under the system's temporary folder, named `prefix`, the process id and
// a count; removed with everything in it when the object goes.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "file8b_test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the folder, as a string.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The whole of the file at `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Makes the file at `path` hold exactly `bytes`; fails the test when it cannot.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The lines of `text`, split at LF with a CR before it dropped; no line after a final LF.
std::vector<std::string> lines_of(const std::string& text);

// `lines`, each ended by CR LF as the run writes its files.
std::string crlf(const std::vector<std::string>& lines);

// The names in the folder `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// A test that runs in a temporary folder of its own, made the current folder for the test's
// time; the folder before it is current again afterwards.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& folder() const { return folder_->path(); }

 private:
  std::filesystem::path old_cwd_;
  std::optional<TempFolder> folder_;
};

// How a child process is run.
struct Launch {
  std::filesystem::path dir;         // its working folder; empty: the current one
  std::optional<std::string> input;  // what its standard input holds; none: /dev/null
  std::vector<std::string> env;      // "NAME=VALUE", added to the environment
  long long file_size_limit = -1;    // its RLIMIT_FSIZE in bytes; -1: as this process's
  std::string out_file;              // its standard output goes there (e.g. "/dev/full")
                                     // instead of being caught; empty: caught
};

// The environment entries that preload `library` into a child process (LD_PRELOAD), with
// AddressSanitizer told that its runtime need not come first.
std::vector<std::string> preload(const std::string& library);

// Runs the program argv[0] with `argv` as a child process, waits for it, and gives back its
// status and what it wrote on standard output and error.
Outcome run(const std::vector<std::string>& argv, const Launch& how = {});

// Runs `command` with /bin/sh in the folder `dir`, standard input /dev/null.
Outcome shell(const std::filesystem::path& dir, const std::string& command);

// A program started as a child process in the background, for tests that signal it at a
// stage they choose; killed and waited for when the object goes, unless wait() did.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, const Launch& how = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Sends `sig` to the child.
  void signal(int sig);
  // Waits for the child to end.
  Outcome wait();

 private:
  TempFolder caught_;
  pid_t pid_ = -1;
};

// True once `ready` holds, asked every millisecond for at most `seconds`.
bool wait_until(const std::function<bool()>& ready, double seconds = 20);

// The id of a process that has ended: one started and waited for here.
pid_t ended_pid();

// A program's run function, as releve, carte and bilan have it.
using Main = int (*)(int argc, char** argv, std::ostream& out, std::ostream& err);

// Calls `main` in this process as `program` with `args`, on two caught streams.
Outcome call(Main main, const std::string& program, std::vector<std::string> args);

}  // namespace testutil

#endif  // FILE8B_TESTUTIL_TESTUTIL_HPP_
