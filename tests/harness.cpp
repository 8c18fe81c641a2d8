// Fresh folders and program runs for the end-to-end tests.
#include "tests/harness.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace harness {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A path quoted for the shell.  Paths with a single quote are not expected here.
std::string shell_quoted(const fs::path& path) {
  const std::string s = path.string();
  EXPECT_EQ(s.find('\''), std::string::npos) << s;
  return "'" + s + "'";
}

}  // namespace

Folder::Folder() {
  static std::atomic<int> counter{0};
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    path_ = base / ("file8b_test." + std::to_string(::getpid()) + "." + std::to_string(counter++));
    // A leftover of an earlier process with the same id is passed over.
    if (fs::create_directory(path_)) break;
  }
  fs::create_directory(path_ / "work");
}

Folder::~Folder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void Folder::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(path_ / "work" / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

std::string Folder::read(const std::string& name) const {
  EXPECT_TRUE(exists(name)) << name << " was not written";
  return slurp(path_ / "work" / name);
}

bool Folder::exists(const std::string& name) const { return fs::exists(path_ / "work" / name); }

Outcome Folder::run(const std::string& program, const std::string& args) const {
  const fs::path out = path_ / "stdout", err = path_ / "stderr";
  const std::string command = "cd " + shell_quoted(path_ / "work") + " && " +
                              shell_quoted(program) + (args.empty() ? "" : " " + args) +
                              " </dev/null >" + shell_quoted(out) + " 2>" + shell_quoted(err);
  const int raw = std::system(command.c_str());
  Outcome o;
  if (raw != -1 && WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
  o.out = slurp(out);
  o.err = slurp(err);
  return o;
}

std::string program_name(const std::string& program) {
  return fs::path(program).filename().string();
}

bool is_exception_note(const std::string& err, const std::string& program) {
  const std::string lead =
      program_name(program) + ": note: floating-point exceptions raised during the run: ";
  if (err.size() <= lead.size() || err.compare(0, lead.size(), lead) != 0 || err.back() != '\n') {
    return false;
  }
  std::string_view names(err);
  names = names.substr(lead.size(), names.size() - lead.size() - 1);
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
