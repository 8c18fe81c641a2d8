// The program: options, reading, and writing every output through a temporary folder.
#include "run/run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "carte/carte.hpp"
#include "recio/recio.hpp"

namespace carte {
namespace {

namespace fs = std::filesystem;

constexpr int kFailure = 2;

const char kUsage[] = "usage: carte [--params FILE] [--out DIR] RESULT_FILE\n";
const char kHelp[] =
    "Maps a result file of a gridding run (\"massbal\" or \"massbaln\").\n"
    "\n"
    "  RESULT_FILE    the result file to map\n"
    "  --params FILE  the parameters file of the same run (default: input1.txt in the\n"
    "                 folder of RESULT_FILE)\n"
    "  --out DIR      the folder to write into (default: carte/); created when missing\n"
    "  --help         this text\n"
    "\n"
    "Writes into DIR, for every year of the run, YEAR.asc (an ESRI ASCII grid of the year's\n"
    "cell means, NODATA -9999 where a cell has none) and YEAR.svg (a map of it), and\n"
    "cells.csv (x,y,z,year,value,code for every cell and year) and overview.svg (every year\n"
    "as a small map, on the same colour scale).  Files of the same names are replaced.\n"
    "\n"
    "Exit status: 0 when every file is written; 2 on a usage error, a file that cannot be\n"
    "read or does not have the layout of its kind, or a file that cannot be written.  On a\n"
    "failure DIR is left as it was.\n";

struct Options {
  std::string result;
  std::string params;  // empty: input1.txt beside the result file
  std::string out = "carte";
  bool help = false;
};

bool parse_options(int argc, char** argv, Options* o, std::string* error) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_done = true;
        continue;
      }
      if (arg == "--help" || arg == "-h") {
        o->help = true;
        return true;
      }
      std::string* target = nullptr;
      std::string_view name = arg;
      std::string_view value;
      bool has_value = false;
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
      if (name == "--params") {
        target = &o->params;
      } else if (name == "--out") {
        target = &o->out;
      } else {
        *error = "unknown option " + std::string(arg);
        return false;
      }
      if (!has_value) {
        if (i + 1 == argc) {
          *error = std::string(name) + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      if (value.empty()) {
        *error = std::string(name) + " needs a value that is not empty";
        return false;
      }
      *target = value;
      continue;
    }
    if (!o->result.empty()) {
      *error = "one result file only, found " + o->result + " and " + std::string(arg);
      return false;
    }
    o->result = arg;
  }
  if (o->result.empty()) {
    *error = "no result file named";
    return false;
  }
  return true;
}

// `path` with the cause of the last failed C library call.
std::string with_cause(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

bool read_file(const std::string& path, std::string* text, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    *error = path + ": cannot open it: it is a folder";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = with_cause(path, "cannot open it");
    return false;
  }
  text->clear();
  char buf[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = with_cause(path, "cannot read it");
    return false;
  }
  return true;
}

// Files written into a temporary folder and moved into the output folder only by `commit`;
// whatever is left uncommitted goes with the object.  When the output folder exists the
// temporary folder is made inside it, so the moves stay on one file system; otherwise it is
// made beside it and becomes the output folder by one rename.
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (!tmp_.empty()) {
      std::error_code ec;
      fs::remove_all(tmp_, ec);
    }
  }

  bool begin(const std::string& out_dir, std::string* error);
  bool write(const std::string& name, const std::string& content, std::string* error);
  bool commit(std::string* error);

 private:
  fs::path out_;
  fs::path tmp_;
  bool out_existed_ = false;
  std::vector<std::string> names_;
};

bool Staging::begin(const std::string& out_dir, std::string* error) {
  out_ = fs::path(out_dir);
  if (!out_.has_filename()) out_ = out_.parent_path();  // "carte/" names the folder carte
  std::error_code ec;
  const fs::file_status status = fs::status(out_, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    *error = out_dir + ": cannot write into it: it is not a folder";
    return false;
  }
  out_existed_ = fs::exists(status);
  fs::path parent = out_existed_ ? out_ : out_.parent_path();
  if (parent.empty()) parent = ".";
  if (!out_existed_ && !fs::is_directory(parent, ec)) {
    *error = out_dir + ": cannot create it: the folder " + parent.string() + " does not exist";
    return false;
  }
  std::random_device seed;
  std::mt19937 gen(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, ".carte-%08x.tmp", static_cast<unsigned>(gen()));
    const fs::path candidate = parent / name;
    if (fs::create_directory(candidate, ec)) {
      tmp_ = candidate;
      return true;
    }
    if (ec) {
      *error = candidate.string() + ": cannot create a temporary folder: " + ec.message();
      return false;
    }
  }
  *error = parent.string() + ": cannot find a free name for a temporary folder";
  return false;
}

bool Staging::write(const std::string& name, const std::string& content, std::string* error) {
  const std::string path = (tmp_ / name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = with_cause(path, "cannot create it");
    return false;
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    if (!written) errno = saved;
    *error = with_cause(path, "cannot write it");
    return false;
  }
  names_.push_back(name);
  return true;
}

bool Staging::commit(std::string* error) {
  std::error_code ec;
  if (!out_existed_) {
    fs::rename(tmp_, out_, ec);
    if (ec) {
      *error = out_.string() + ": cannot create it: " + ec.message();
      return false;
    }
    tmp_.clear();
    return true;
  }
  // A folder in the way would stop a move half-way: find it before anything moves.
  for (const std::string& name : names_) {
    if (fs::is_directory(out_ / name, ec)) {
      *error = (out_ / name).string() + ": cannot replace it: it is a folder";
      return false;
    }
  }
  for (std::size_t i = 0; i < names_.size(); ++i) {
    fs::rename(tmp_ / names_[i], out_ / names_[i], ec);
    if (ec) {
      *error = (out_ / names_[i]).string() + ": cannot move it into place: " + ec.message() + " (" +
               std::to_string(i) + " of " + std::to_string(names_.size()) + " files were moved)";
      return false;
    }
  }
  fs::remove(tmp_, ec);
  tmp_.clear();
  return true;
}

std::string count_of(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Options options;
  std::string error;
  if (!parse_options(argc, argv, &options, &error)) {
    err << "carte: " << error << "\n" << kUsage;
    return kFailure;
  }
  if (options.help) {
    out << kUsage << "\n" << kHelp;
    return 0;
  }
  auto failed = [&](const std::string& message) {
    err << "carte: " << message << "\n";
    return kFailure;
  };
  if (options.params.empty()) {
    options.params = (fs::path(options.result).parent_path() / "input1.txt").string();
  }

  run::Params params;
  const auto sweep = std::make_unique<run::Sweep>();
  std::string text;
  Result result;
  if (!run::read_params(options.params, recio::Status::kOld, params, &error) ||
      !run::years_fit(params, &error) || !run::lay_out(params, *sweep, &error) ||
      !read_file(options.result, &text, &error) ||
      !run::read_result(options.result, text, options.params, params, *sweep, &result, &error)) {
    return failed(error);
  }
  if (result.cells.empty()) {
    return failed(options.result + ": holds no cell: the run wrote none (its notes on standard " +
                  "error say why), so there is nothing to map");
  }
  const Grid grid = grid_of(params, *sweep);

  MapLabels labels;
  labels.source = fs::path(options.result).filename().string();
  const double limit = scale_limit(result);
  Staging staging;
  if (!staging.begin(options.out, &error)) return failed(error);
  const int years = static_cast<int>(result.years.size());
  for (int k = 0; k < years; ++k) {
    const std::string year = std::to_string(result.years[static_cast<std::size_t>(k)]);
    if (!staging.write(year + ".asc", ascii_grid(result, grid, k), &error) ||
        !staging.write(year + ".svg", map_svg(result, grid, k, limit, labels), &error)) {
      return failed(error);
    }
  }
  if (!staging.write("cells.csv", cells_csv(result), &error) ||
      !staging.write("overview.svg", overview_svg(result, grid, limit, labels), &error) ||
      !staging.commit(&error)) {
    return failed(error);
  }

  std::string dir = options.out;
  if (dir.back() != '/') dir += '/';
  const auto n = static_cast<std::size_t>(years);
  out << "carte: wrote " << count_of(n, "grid", "grids") << " to " << dir << " (YEAR.asc)\n";
  out << "carte: wrote " << count_of(n, "map", "maps") << " to " << dir << " (YEAR.svg)\n";
  out << "carte: wrote the overview of " << count_of(n, "year", "years") << " to " << dir
      << "overview.svg\n";
  out << "carte: wrote " << count_of(result.cells.size() * n, "row", "rows") << " to " << dir
      << "cells.csv\n";
  out << "carte: " << count_of(static_cast<std::size_t>(result.not_numbers), "value", "values")
      << " printed as asterisks, NaN or Inf: NODATA in the grids, empty in cells.csv\n";
  if (result.z_not_numbers > 0) {
    out << "carte: " << count_of(static_cast<std::size_t>(result.z_not_numbers), "mean z", "mean z")
        << " printed as asterisks, NaN or Inf: empty in cells.csv\n";
  }
  return 0;
}

}  // namespace carte
