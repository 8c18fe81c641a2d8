// Helpers of the releve tests: a folder of their own, files, and runs of the program.
#ifndef FILE8B_RELEVE_TEST_UTIL_HPP_
#define FILE8B_RELEVE_TEST_UTIL_HPP_

#include <filesystem>
#include <string>
#include <vector>

#include "run/test_fixture.hpp"
#include "testutil/testutil.hpp"

namespace releve::test {

// A folder of its own for one test, files read and written whole, fixture lines with CR LF.
using TempDir = testutil::TempFolder;
using run::fixture::crlf;
using testutil::read_file;
using testutil::write_file;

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
