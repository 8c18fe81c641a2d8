// The program: options, reading the run's files, and the outputs written all or nothing.
#include "run/run.hpp"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bilan/bilan.hpp"
#include "recio/recio.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace bilan {
namespace {

namespace fs = std::filesystem;

const char kDescription[] =
    "The glacier-wide balance of each year of a result file of file8b (\"massbal\" or\n"
    "\"massbaln\") by the profile method: a linear balance profile b(z) = a + g z is fitted to\n"
    "the cells with data of the year, and averaged over the glacier's hypsometry,\n"
    "B = sum(A_i b(z_i)) / sum(A_i); the ELA is where b(z) = 0, the AAR the share of the area\n"
    "where b(z) > 0.  The plain mean of the cells is given beside it.";

const char kFooter[] =
    "Writes into DIR: series.csv (year,cells,z_min,z_max,gradient,intercept,balance,\n"
    "mean_of_cells,ela,aar,cumulative,note; gradient per 100 m), balance.svg (the annual\n"
    "balance and the cumulative curve), profiles.svg (the profiles of every year and the\n"
    "hypsometry), ela_aar.svg (ELA and AAR over time); a summary on standard output.  DIR is\n"
    "written beside its place and put there whole in one step: an existing DIR of bilan's\n"
    "files is replaced (--no-clobber: refused); a folder holding other files is not.\n"
    "Without --hypsometry the footprint of the written cells stands for the hypsometry, a\n"
    "weaker estimate that the outputs name.\n"
    "\n"
    "Example (Nigardsbreen, RGI 6.0 hypsometry):\n"
    "  bilan --hypsometry hypsometry.csv --glacier RGI60-08.01126 --units \"m w.e.\" massbal\n"
    "\n"
    "Exit status: 0 when every file is written; 2 on a usage error or a file that cannot be\n"
    "read or written.";

struct Options {
  std::string result;
  std::string params;  // empty: input1.txt beside the result file
  std::string hypsometry;
  std::string glacier;
  std::string units;
  std::string out = "bilan";
  FitRules rules;
};

// The options on the command line of `program`.
void add_options(tool::Program& program, Options* o) {
  CLI::App& app = program.app();
  app.add_option("RESULT_FILE", o->result, "the result file of the run (massbal or massbaln)")
      ->required()
      ->type_name("");
  app.add_option("--params", o->params,
                 "the parameters file of the same run (default: input1.txt beside RESULT_FILE)")
      ->type_name("FILE");
  app.add_option("--hypsometry", o->hypsometry,
                 "the hypsometry: the RGI regional file (with --glacier) or a CSV of bands "
                 "z_min,z_max,area in any area unit")
      ->type_name("FILE");
  app.add_option("--glacier", o->glacier, "the RGIId of the glacier in the RGI file")
      ->type_name("RGIID");
  app.add_option("--units", o->units, "the unit of the values, for the axes (e.g. \"m w.e.\")")
      ->type_name("UNIT");
  app.add_option("--min-cells", o->rules.min_cells,
                 "the fewest cells with data a profile is fitted to (default 3)")
      ->type_name("N")
      ->check(tool::at_least(1));
  app.add_option("--min-span", o->rules.min_span,
                 "the least span of the cells' heights for a profile, in m (default 100)")
      ->type_name("M")
      ->check(tool::at_least(0));
  program.add_out_folder(nullptr, &o->out, "the folder to write into (default: bilan)");
}

// The names bilan writes into its folder: only a folder of these is replaced.
bool bilan_writes(std::string_view name) {
  for (const char* ours : {"series.csv", "balance.svg", "profiles.svg", "ela_aar.svg"}) {
    if (name == ours) return true;
  }
  return false;
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  tool::Program program("bilan", kDescription, kFooter, out, err);
  Options o;
  add_options(program, &o);
  if (const std::optional<int> status = program.parse(argc, argv)) return *status;
  if (!o.glacier.empty() && o.hypsometry.empty()) {
    return program.fail("--glacier needs --hypsometry, the RGI file to find it in");
  }
  if (o.params.empty()) o.params = (fs::path(o.result).parent_path() / "input1.txt").string();

  run::Params params;
  const auto sweep = std::make_unique<run::Sweep>();
  run::Result result;
  std::string text, error;
  if (!run::read_params(o.params, recio::Status::kOld, params, &error) ||
      !run::years_fit(params, &error) || !run::lay_out(params, *sweep, &error) ||
      !staging::read_file(o.result, &text, &error) ||
      !run::read_result(o.result, text, o.params, params, *sweep, &result, &error)) {
    return program.fail(error);
  }
  if (result.cells.empty()) {
    return program.fail(o.result + ": holds no cell: the run wrote none (its notes on standard " +
                        "error say why), so there is no balance to work out");
  }

  Hypsometry h;
  if (!o.glacier.empty()) {
    if (!read_rgi(o.hypsometry, o.glacier, &h, &error)) return program.fail(error);
  } else if (!o.hypsometry.empty()) {
    if (!read_bands(o.hypsometry, &h, &error)) return program.fail(error);
  } else {
    h = footprint(result, params.pas);
    if (h.bands.empty()) {
      return program.fail(o.result +
                          ": no written cell has a mean height, so there is no footprint " +
                          "to stand for the hypsometry; give --hypsometry");
    }
  }

  const std::vector<Year> years = series(result, h, o.rules);
  Labels labels;
  labels.source = fs::path(o.result).filename().string();
  labels.units = o.units;
  labels.hypsometry = h.source;

  staging::Staging staging;
  if (!staging.begin(o.out, program.policy(), bilan_writes, &error) ||
      !staging.write("series.csv", series_csv(years), &error) ||
      !staging.write("balance.svg", balance_svg(years, labels), &error) ||
      !staging.write("profiles.svg", profiles_svg(result, years, h, labels), &error) ||
      !staging.write("ela_aar.svg", ela_aar_svg(years, h, labels), &error) ||
      !staging.commit(&error)) {
    return program.fail(error);
  }
  std::ostream& report = program.report();
  report << summary(years, labels);
  if (h.footprint) {
    report << "  note: the hypsometry is the footprint of the written cells, a weaker estimate; "
              "give --hypsometry\n";
  }
  std::string dir = o.out;
  if (dir.back() != '/') dir += '/';
  report << "bilan: wrote series.csv, balance.svg, profiles.svg and ela_aar.svg to " << dir << "\n";
  return tool::kSuccess;
}

}  // namespace bilan
