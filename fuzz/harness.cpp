/*
 * Process-wide plumbing that lets a fuzz target call the program over and over in one process.
 * Setup runs once, before the fuzzer parses its arguments, and leaves the working folder, the null
 * stream and the exit hook in place for later calls. A session then brackets calls into the
 * program: its start clears floating-point flags and may swap stderr, its end puts stderr back. An
 * end of the program travels as a thrown ProgramExit, and a failed check prints to the stream
 * saved at setup and aborts.
 */
#include "fuzz/harness.hpp"

#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "recio/unit.hpp"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace fuzzing {
namespace {

namespace fs = std::filesystem;

fs::path g_folder;
std::FILE* g_report = nullptr;  // standard error as the process started with it
std::FILE* g_null = nullptr;
bool g_verbose = false;
bool g_first = true;
std::FILE* g_saved_stderr = nullptr;

// The throw unwinds the record layer's frames up to guarded_step, so the hook never returns to its
// caller.
[[noreturn]] void exit_hook(int status) { throw ProgramExit{status}; }

void remove_folder() {
  std::error_code ec;
  if (!g_folder.empty()) fs::remove_all(g_folder, ec);
}

}  // namespace

namespace {

// Resolves against the current folder, so it has to run before setup changes that folder. An empty
// path stays empty, and a failed lookup gives the path back as it came.
std::string absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  return ec ? path : p.string();
}

// The fuzzer's options whose values are paths, or lists of paths separated by commas.
std::string absolute_argument(const std::string& arg, bool* has_prefix) {
  if (arg.empty() || arg[0] != '-') return absolute(arg);
  static const char* const kPathOptions[] = {"artifact_prefix", "exact_artifact_path", "dict",
                                             "features_dir",    "merge_control_file",  "stop_file",
                                             "seed_inputs"};
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos) return arg;
  const std::string name = arg.substr(arg.find_first_not_of('-'), eq - arg.find_first_not_of('-'));
  for (const char* option : kPathOptions) {
    if (name != option) continue;
    if (name == "artifact_prefix") *has_prefix = true;
    const std::string value = arg.substr(eq + 1);
    std::string out;
    if (name == "seed_inputs") {
      // Either @file or a list of files.
      if (!value.empty() && value[0] == '@')
        return arg.substr(0, eq + 1) + "@" + absolute(value.substr(1));
      // Started in /w, "a,b" becomes "/w/a,/w/b". The test is <= so that an empty item after a
      // trailing comma is still visited.
      std::size_t from = 0;
      while (from <= value.size()) {
        std::size_t comma = value.find(',', from);
        if (comma == std::string::npos) comma = value.size();
        if (!out.empty()) out += ',';
        out += absolute(value.substr(from, comma - from));
        from = comma + 1;
      }
    } else {
      // A prefix keeps its trailing slash.
      out = absolute(value);
      if (!value.empty() && value.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
    }
    return arg.substr(0, eq + 1) + out;
  }
  return arg;
}

// The vectors are static because argv points into them after the return. Pointers are taken only
// once args is complete, since a push_back could move the strings.
void make_paths_absolute(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  bool has_prefix = false;
  for (int i = 0; i < *argc; ++i) {
    const std::string arg = (*argv)[i];
    args.push_back(i == 0 ? arg : absolute_argument(arg, &has_prefix));
  }
  if (!has_prefix) args.push_back("-artifact_prefix=" + fs::current_path().string() + "/");
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
}

}  // namespace

void setup(int* argc, char*** argv) {
  make_paths_absolute(argc, argv);
  // Saved before any session swaps stderr, so that a finding is still seen while the layer is
  // silenced.
  g_report = stderr;
  g_verbose = std::getenv("FILE8B_FUZZ_VERBOSE") != nullptr;
  char name[] = "/tmp/file8b-fuzz-XXXXXX";
  if (::mkdtemp(name) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_folder = name;
  // Runs on a normal exit only: std::abort skips atexit handlers, so after a finding the folder
  // stays on disk.
  std::atexit(remove_folder);
  fs::current_path(g_folder);
  // The program reads no console input; its console output is of no interest here.
  if (std::freopen("/dev/null", "r", stdin) == nullptr ||
      std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("freopen");
    std::abort();
  }
  g_null = std::fopen("/dev/null", "w");
  recio::detail::set_exit_hook(exit_hook);
}

void begin_session() {
  // Exceptions raised by an earlier input would otherwise show in the stop note.
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__SSE__) || defined(__x86_64__)
  // The low six bits of MXCSR are the sticky SSE exception flags; the masks and rounding mode
  // above them are kept.
  _mm_setcsr(_mm_getcsr() & ~0x3fu);
#endif
  g_saved_stderr = stderr;
  // Only the standard error stream the layer writes to is swapped; the sanitizers and the
  // fuzzer write to the file descriptor, which stays as it was.
  if (!g_verbose && !g_first && g_null != nullptr) stderr = g_null;
}

void after_exit() { recio::detail::reset_units(); }

void end_session(bool keep_units) {
  if (!keep_units) recio::detail::reset_units();
  stderr = g_saved_stderr;
  // Silencing thus starts with the second session of the process.
  g_first = false;
}

void finding(const std::string& what) {
  std::FILE* out = g_report != nullptr ? g_report : stderr;
  std::fprintf(out, "\n==fuzz finding== %s\n", what.c_str());
  std::fflush(out);
  std::abort();
}

bool skipping(std::string_view name) {
  static const std::string list = [] {
    const char* v = std::getenv("FILE8B_FUZZ_SKIP");
    // The added commas make whole names match: "ab" is not found in ",abc,".
    return "," + std::string(v != nullptr ? v : "") + ",";
  }();
  return list.find("," + std::string(name) + ",") != std::string::npos;
}

void write_file(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) finding("cannot write the scratch file " + name);
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void remove_file(const std::string& name) {
  std::error_code ec;
  fs::remove(name, ec);
}

// The limit counts input bytes, and one byte can print as four characters. A backslash is escaped
// too, so a literal \x in the data can't be mistaken for an escape.
std::string escaped(std::string_view bytes, std::size_t limit) {
  std::string s;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    }
  }
  if (bytes.size() > limit) s += "...";
  return s;
}

}  // namespace fuzzing
