// Opening a run from one of its result files, for the programs that read them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>

#include "recio/recio.hpp"
#include "run/run.hpp"

namespace run {
namespace {

namespace fs = std::filesystem;

// Reads the whole file `path` into `text`; false with `error` set to "PATH: cannot open it:
// CAUSE" or "PATH: cannot read it: CAUSE", the words of the programs for an input.
bool read_text(const std::string& path, std::string* text, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    *error = path + ": cannot read it: it is a folder";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = path + ": cannot open it: " + std::strerror(errno);
    return false;
  }
  text->clear();
  char buf[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  const int err = errno;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = path + ": cannot read it: " + std::strerror(err);
    return false;
  }
  return true;
}

// The warning of a result file whose cells all lie on a lattice coarser than the step of
// the parameters, empty when they do not (a single cell lies on every lattice and says
// nothing).
std::string lattice_warning(const std::string& result_path, const OpenRun& run) {
  const Cell& first = run.result.cells.front();
  int steps = 0;  // the greatest common divisor of the cells' offsets from the first, in steps
  for (const Cell& c : run.result.cells) {
    steps = std::gcd(steps, std::gcd(std::abs(c.row - first.row), std::abs(c.col - first.col)));
  }
  if (steps < 2) return "";
  const double pas = run.params.pas;
  return result_path + ": all " + std::to_string(run.result.cells.size()) +
         " cells lie on a lattice of " + std::to_string(steps) + " steps of the grid of " +
         run.params_path + " (pas " + recio::shortest(pas) + ", so " +
         recio::shortest(steps * pas) + " apart): the parameters may be another run's";
}

}  // namespace

std::string params_beside(const std::string& result_path) {
  return (fs::path(result_path).parent_path() / kParamsFile).string();
}

bool open_run(const std::string& result_path, const std::string& params_path, OpenRun* run,
              std::string* error) {
  run->params_path = params_path.empty() ? params_beside(result_path) : params_path;
  run->sweep = std::make_unique<Sweep>();
  run->warning.clear();
  std::string text;
  if (!read_setup(run->params_path, recio::Status::kOld, run->params, *run->sweep, error) ||
      !read_text(result_path, &text, error) ||
      !read_result(result_path, text, run->params_path, run->params, *run->sweep, &run->result,
                   error)) {
    return false;
  }
  if (run->result.cells.empty()) {
    *error = result_path +
             ": holds only its header: the last run of file8b wrote no cell (it stopped before "
             "writing one, or found none with data in two years); its message on standard "
             "error says which";
    return false;
  }
  run->warning = lattice_warning(result_path, *run);
  return true;
}

}  // namespace run
