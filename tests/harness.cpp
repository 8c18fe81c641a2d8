// Fresh folders and program runs for the end-to-end tests.
#include "tests/harness.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <system_error>

namespace harness {
namespace {

namespace fs = std::filesystem;

// A path quoted for the shell.  Paths with a single quote are not expected here.
std::string shell_quoted(const fs::path& path) {
  const std::string s = path.string();
  // A single quote inside the path would end the quoted word early; the check marks the test
  // failed but still lets the string be returned.
  EXPECT_EQ(s.find('\''), std::string::npos) << s;
  return "'" + s + "'";
}

}  // namespace

Folder::Folder() : folder_("file8b_test") { fs::create_directory(path() / "work"); }

void Folder::write(const std::string& name, std::string_view bytes) const {
  testutil::write_file(path() / "work" / name, bytes);
}

std::string Folder::read(const std::string& name) const {
  EXPECT_TRUE(exists(name)) << name << " was not written";
  return testutil::read_file(path() / "work" / name);
}

bool Folder::exists(const std::string& name) const { return fs::exists(path() / "work" / name); }

Outcome Folder::run(const std::string& program, const std::string& args) const {
  // With exec the program takes the shell's place, so its exit status or signal is its own; args
  // stays unquoted here so that the shell splits it into words.
  return testutil::shell(path() / "work",
                         "exec " + shell_quoted(program) + (args.empty() ? "" : " " + args));
}

std::string program_name(const std::string& program) {
  return fs::path(program).filename().string();
}

bool is_exception_note(const std::string& err, const std::string& program) {
  const std::string lead =
      program_name(program) + ": note: floating-point exceptions raised during the run: ";
  // Being longer than the lead leaves at least the newline, so the length taken below cannot wrap
  // around.
  if (err.size() <= lead.size() || err.compare(0, lead.size(), lead) != 0 || err.back() != '\n') {
    return false;
  }
  std::string_view names(err);
  names = names.substr(lead.size(), names.size() - lead.size() - 1);
  // Takes one name per turn: "invalid, overflow" gives "invalid", then "overflow", where no comma
  // is left. An empty list, a trailing ", " or a second line fails the name test; order and
  // repeats are not checked.
  for (;;) {
    const std::size_t comma = names.find(", ");
    const std::string_view name = names.substr(0, comma);
    if (name != "invalid" && name != "denormal" && name != "divide-by-zero" && name != "overflow" &&
        name != "underflow") {
      return false;
    }
    if (comma == std::string_view::npos) return true;
    names.remove_prefix(comma + 2);
  }
}

}  // namespace harness
