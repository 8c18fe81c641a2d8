// The program: options, the job, and the outputs written all or nothing.
#include <CLI/CLI.hpp>
#include <string>

#include "bilan/bilan.hpp"
#include "staging/staging.hpp"

namespace bilan {
namespace {

constexpr int kFailure = 2;

const char kDescription[] =
    "The glacier-wide balance of each year by the profile method: a linear balance profile\n"
    "b(z) = a + g z is fitted to the data of the year (the cells of a result file of file8b,\n"
    "or the records of a point file with --points), and averaged over the glacier's\n"
    "hypsometry, B = sum(A_i b_i) / sum(A_i); the ELA is where b(z) = 0, the AAR the share of\n"
    "the area where b(z) > 0.  A year without a profile of its own gets one from the\n"
    "glacier's mean gradient through its data.  The plain mean of the data is given beside it.";

const char kFooter[] =
    "Writes into DIR: series.csv (year,method,cells,z_min,z_max,gradient,intercept,balance,se,\n"
    "extrapolated,mean_of_cells,ela,aar,cumulative,note; gradient per 100 m; \"points\" for\n"
    "\"cells\" with --points), balance.svg, profiles.svg, ela_aar.svg; with --winter and\n"
    "--summer also series_winter.csv, series_summer.csv and seasons.csv (bw,bs,ba); with\n"
    "--units \"m w.e.\" the tables mass_balance.csv and mass_balance_bands.csv in the layout of\n"
    "the world glacier database.  A summary on standard output.  DIR is written all or nothing.\n"
    "\n"
    "The glacier: --glacier takes an RGIId, an NVE glacier id or a name (without case and\n"
    "accents: Aalfotbreen, Ålfotbreen); without it the glacier is found from where the data\n"
    "stand, when their CRS is known (crs.txt beside input1.txt or the point file, or --crs).\n"
    "The RGI 6.0 tables of Scandinavia ship with file8b and are the defaults.  Without a\n"
    "glacier the footprint of the written cells stands for the hypsometry, a weaker estimate.\n"
    "\n"
    "Example (Nigardsbreen, RGI 6.0 hypsometry):\n"
    "  bilan --glacier Nigardsbreen --units \"m w.e.\" massbal\n"
    "\n"
    "Exit status: 0 when every file is written; 2 on a usage error, a file that cannot be\n"
    "read or written, or data whose heights or place do not fit the glacier's (--force goes\n"
    "on).";

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Request r;
  std::string out_dir = "bilan";
  CLI::App app(kDescription, "bilan");
  app.footer(kFooter);
  app.add_option("RESULT_FILE", r.result, "the result file of the run (massbal or massbaln)");
  app.add_option("--params", r.params,
                 "the parameters file of the same run (default: input1.txt beside RESULT_FILE)");
  app.add_option("--hypsometry", r.hypsometry,
                 "the hypsometry: an RGI regional file (default: the shipped one of "
                 "Scandinavia) or a CSV of bands z_min,z_max,area in any area unit");
  app.add_option("--glacier", r.glacier, "the glacier: an RGIId, an NVE glacier id or a name");
  app.add_option("--units", r.units, "the unit of the values, for the axes (e.g. \"m w.e.\")");
  app.add_option("--min-cells", r.rules.min_cells,
                 "the fewest data a profile is fitted to (default 3)")
      ->check(CLI::PositiveNumber);
  app.add_option("--min-span", r.rules.min_span,
                 "the least span of the data's heights for a profile, in m (default 100)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--out", out_dir, "the folder to write into (default: bilan/)");

  // The inputs, the glacier's tables and the method's rules.
  app.add_option("--points", r.points,
                 "fit the profiles to the records of this point file instead of a result file");
  app.add_option("--winter", r.winter, "the winter balance: a file of the annual input's kind");
  app.add_option("--summer", r.summer, "the summer balance: a file of the annual input's kind");
  app.add_option("--rgi", r.attributes, "the RGI attribute table (default: the shipped one)");
  app.add_option("--links", r.links, "the NVE-to-RGI link table (default: the shipped one)");
  app.add_option("--crs", r.crs, "the CRS of the data's x and y (default: crs.txt beside them)");
  app.add_option("--dates", r.dates,
                 "a CSV year,begin,end_winter,end of the balance years' dates (yyyymmdd)");
  const std::vector<std::string> rule_names = {"line", "hold", "reduced", "edge"};
  std::string above = name_of(r.rules.above), below = name_of(r.rules.below);
  app.add_option("--above", above,
                 "the profile above the data's heights: line, hold, reduced or edge (default " +
                     above + ")")
      ->check(CLI::IsMember(rule_names));
  app.add_option("--below", below,
                 "the profile below the data's heights: line, hold, reduced or edge (default " +
                     below + ")")
      ->check(CLI::IsMember(rule_names));
  app.add_flag("--force", r.force,
               "go on when the data's heights or place do not fit the glacier's");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "bilan: " << e.what() << "\n"
        << "bilan: see bilan --help\n";
    return kFailure;
  }
  auto failed = [&](const std::string& message) {
    err << "bilan: " << message << "\n";
    return kFailure;
  };
  beyond_from_name(above, &r.rules.above);
  beyond_from_name(below, &r.rules.below);

  Job job;
  std::string error;
  if (!open_job(r, &job, &error)) return failed(error);
  if (!job.warning.empty()) err << "bilan: warning: " << job.warning << "\n";
  const auto files = job_files(job);
  staging::Staging staging;
  bool written = staging.begin(out_dir, "bilan", &error);
  for (const auto& [name, content] : files) {
    written = written && staging.write(name, content, &error);
  }
  if (!written || !staging.commit(&error)) return failed(error);
  out << job_summary(job);
  std::string dir = out_dir;
  if (dir.back() != '/') dir += '/';
  std::string names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i].first;
  }
  out << "bilan: wrote " << names << " to " << dir << "\n";
  return 0;
}

}  // namespace bilan
