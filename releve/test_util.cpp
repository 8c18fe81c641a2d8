/*
 * Helpers for tests that work on real files in a scratch folder. A command line runs either in
 * this process, through releve::run with string streams, or through the system shell with its
 * output caught in files. Both ways give back the status and the two output texts as an Outcome.
 */
#include "releve/test_util.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "releve/releve.hpp"

namespace releve::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  for (;;) {
    path_ = fs::temp_directory_path() / ("releve_test_" + std::to_string(seed()));
    // False means the name is taken, so another number is drawn; other failures throw.
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  ASSERT_TRUE(f.good()) << path;
}

// A file that does not open reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no set order, so sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

Outcome releve(const std::vector<std::string>& args) {
  std::vector<std::string> storage = {"releve"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into `storage`, which must not grow after this.
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  Outcome o;
  o.status = releve::run(static_cast<int>(storage.size()), argv.data(), out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

Outcome shell(const fs::path& dir, const std::string& command) {
  const std::string out = (dir / ".shell.out").string(), err = (dir / ".shell.err").string();
  const std::string line =
      "cd '" + dir.string() + "' && { " + command + " ; } > '" + out + "' 2> '" + err + "'";
  const int raw = std::system(line.c_str());
  Outcome o;
  // -1 stands for a command that did not exit normally, such as one ended by a signal.
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = read_file(out);
  o.err = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return o;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    // "a\r\nb\n" gives "a" and "b", as "a\nb" does.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace releve::test
