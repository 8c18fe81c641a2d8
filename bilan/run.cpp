// The program: options, the job, and the outputs written all or nothing.
#include <optional>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace bilan {
namespace {

// The formulas here are only restated for the reader of the help, so a change to the fit or to the
// averaging has to be repeated in this text by hand.
const char kDescription[] =
    "The glacier-wide balance of each year by the profile method: a linear balance profile\n"
    "b(z) = a + g z is fitted to the data of the year (the cells of a result file of file8b,\n"
    "or the records of a point file with --points), and averaged over the glacier's\n"
    "hypsometry, B = sum(A_i b_i) / sum(A_i); the ELA is where b(z) = 0, the AAR the share of\n"
    "the area where b(z) > 0.  A year without a profile of its own gets one from the\n"
    "glacier's mean gradient through its data.  The plain mean of the data is given beside it.";

// Adjacent literals are joined into one string, so each output line carries its own \n. File
// names, defaults and exit statuses are written out by hand and have to follow the code.
const char kFooter[] =
    "Writes into DIR: series.csv (year,method,cells,z_min,z_max,gradient,intercept,balance,se,\n"
    "extrapolated,mean_of_cells,ela,aar,cumulative,note; gradient per 100 m; \"points\" for\n"
    "\"cells\" with --points), balance.svg, profiles.svg, ela_aar.svg; with --winter and\n"
    "--summer also series_winter.csv, series_summer.csv and seasons.csv (bw,bs,ba); with\n"
    "--units \"m w.e.\" the tables mass_balance.csv and mass_balance_bands.csv in the layout of\n"
    "the world glacier database.  A summary on standard output.  DIR is written beside its\n"
    "place and put there whole in one step: an existing DIR of bilan's files is replaced\n"
    "(--no-clobber: refused); a folder holding other files is not.\n"
    "\n"
    "The glacier: --glacier takes an RGIId, an NVE glacier id or a name (without case and\n"
    "accents: Aalfotbreen, Ålfotbreen); without it the glacier is found from where the data\n"
    "stand, when their CRS is known (crs.txt beside input1.txt or the point file, or --crs).\n"
    "The RGI 6.0 tables of Scandinavia ship with file8b and are the defaults.  Without a\n"
    "glacier the footprint of the written cells stands for the hypsometry, a weaker estimate.\n"
    "\n"
    "With --table TABLE --glacier ID, bilan runs the whole chain from NVE's stake table:\n"
    "the glacier's rows imported (points.dat), a grid of --step over them (input1.txt),\n"
    "releve's check (check.txt), file8b (massbal, massbaln, file8b.txt), carte's maps and\n"
    "grids in maps/, and the series with report.html from the records themselves; every\n"
    "file is kept in DIR, which is replaced whole.\n"
    "\n"
    "Examples (Nigardsbreen, RGI 6.0 hypsometry):\n"
    "  bilan --table 2023-08-28_stake_mb_Hydra2_corrected.csv --glacier Nigardsbreen -o out\n"
    "  bilan --glacier Nigardsbreen --units \"m w.e.\" massbal\n"
    "\n"
    "Exit status: 0 when every file is written; 1 when the chain wrote everything but the\n"
    "check found records the run loses; 2 on a usage error, a file that cannot be read or\n"
    "written, a step of the chain that fails (its own message), or data whose heights or\n"
    "place do not fit the glacier's (--force goes on).";

// What the command line asks for: a job, or with --table the whole chain.
struct Options {
  // Filled in place by the parser, except for the two rules beyond the data's heights, which
  // arrive as names and are set in run().
  Request job;
  // Empty means an ordinary job; run() picks the chain as soon as this holds a name.
  std::string table;
  // Read from a default ChainRequest, so the value has one home; the help of --step repeats it as
  // text.
  double step = ChainRequest{}.step;
  std::string out_dir = "bilan";
  // Kept as strings so that the parser can check them against the list of names; run() turns them
  // into rules after parsing.
  std::string above, below;  // the rules beyond the data's heights, as named
};

// The options of a job on the command line of `program`, into `o`.
void add_job_options(tool::Program& program, Options* o) {
  // CLI11 keeps pointers to the bound variables and writes through them while parsing, so the
  // Options behind `o` must stay alive and in place until parse() has returned.
  CLI::App& app = program.app();
  Request* r = &o->job;
  // A name without dashes makes this a positional argument. It is not marked as required, because
  // --points or --table can take its place.
  app.add_option("RESULT_FILE", r->result, "the result file of the run (massbal or massbaln)")
      ->type_name("");
  app.add_option("--params", r->params,
                 "the parameters file of the same run (default: input1.txt beside RESULT_FILE)")
      ->type_name("FILE");
  app.add_option("--hypsometry", r->hypsometry,
                 "the hypsometry: an RGI regional file (default: the shipped one of "
                 "Scandinavia) or a CSV of bands z_min,z_max,area in any area unit")
      ->type_name("FILE");
  app.add_option("--glacier", r->glacier, "the glacier: an RGIId, an NVE glacier id or a name")
      ->type_name("GLACIER");
  app.add_option("--units", r->units, "the unit of the values, for the axes (e.g. \"m w.e.\")")
      ->type_name("UNIT");
  // The default in the help is plain text; the value in force without the option is the one Rules
  // starts with, so the two have to be changed together. A count below 1 is refused while parsing.
  app.add_option("--min-cells", r->rules.min_cells,
                 "the fewest data a profile is fitted to (default 3)")
      ->type_name("N")
      ->check(tool::at_least(1));
  // Zero is accepted here, unlike for --min-cells, whose least value is 1.
  app.add_option("--min-span", r->rules.min_span,
                 "the least span of the data's heights for a profile, in m (default 100)")
      ->type_name("M")
      ->check(tool::at_least(0));
  // The folder is kept outside the Request: job() hands it to the staging and chain() copies it
  // into its own request.
  program.add_out_folder(nullptr, &o->out_dir, "the folder to write into (default: bilan)");
  app.add_option("--points", r->points,
                 "fit the profiles to the records of this point file instead of a result file")
      ->type_name("FILE");
  app.add_option("--winter", r->winter, "the winter balance: a file of the annual input's kind")
      ->type_name("FILE");
  app.add_option("--summer", r->summer, "the summer balance: a file of the annual input's kind")
      ->type_name("FILE");
  app.add_option("--rgi", r->attributes, "the RGI attribute table (default: the shipped one)")
      ->type_name("FILE");
  app.add_option("--links", r->links, "the NVE-to-RGI link table (default: the shipped one)")
      ->type_name("FILE");
  app.add_option("--crs", r->crs, "the CRS of the data's x and y (default: crs.txt beside them)")
      ->type_name("CRS");
  app.add_option("--dates", r->dates,
                 "a CSV year,begin,end_winter,end of the balance years' dates (yyyymmdd); "
                 "default: the import's periods beside the input (P.periods, periods.txt)")
      ->type_name("FILE");
}

// The options of the method and of the chain on the command line of `program`, into `o`.
void add_method_options(tool::Program& program, Options* o) {
  CLI::App& app = program.app();
  // These names must be the ones beyond_from_name understands, since IsMember is what keeps other
  // words from reaching it. A new rule has to be added here before the command line can select it.
  const std::vector<std::string> rule_names = {"line", "hold", "reduced", "edge"};
  // Set before the options are declared, because the help texts below are built from these
  // strings. Without --above or --below the name stays as it is and run() converts it back to the
  // same rule.
  o->above = name_of(o->job.rules.above);
  o->below = name_of(o->job.rules.below);
  app.add_option("--above", o->above,
                 "the profile above the data's heights: line, hold, reduced or edge (default " +
                     o->above + ")")
      ->check(CLI::IsMember(rule_names))
      ->type_name("RULE");
  app.add_option("--below", o->below,
                 "the profile below the data's heights: line, hold, reduced or edge (default " +
                     o->below + ")")
      ->check(CLI::IsMember(rule_names))
      ->type_name("RULE");
  app.add_flag("--force", o->job.force,
               "go on when the data's heights or place do not fit the glacier's");
  app.add_option("--table", o->table,
                 "run the whole chain from this NVE stake table for the --glacier: import, "
                 "grid, check, file8b, carte, the series and report.html, all kept in DIR")
      ->type_name("TABLE");
  // The lower bound keeps a zero or negative step from reaching the grid.
  app.add_option("--step", o->step, "the grid's step of the chain, in m (default 500)")
      ->type_name("M")
      ->check(tool::at_least(1));
}

// The chain of --table: the glacier and the method's options of the command line.
int chain(const Options& o, tool::Program& program, std::ostream& err) {
  const Request& r = o.job;
  // Elsewhere the glacier may be left out and found from the data's place; here it selects the
  // rows of the table, so there is nothing to start from without it.
  if (r.glacier.empty()) return program.fail("--table needs the --glacier whose rows to take");
  // A field that is not empty counts as given by the user, so no default may be filled into these
  // before this test. An input option added to Request belongs in this list too if the chain makes
  // that input itself.
  if (!r.result.empty() || !r.points.empty() || !r.winter.empty() || !r.summer.empty() ||
      !r.params.empty() || !r.hypsometry.empty() || !r.crs.empty() || !r.dates.empty()) {
    return program.fail(
        "--table makes every input itself: give no RESULT_FILE, --points, --winter, --summer, "
        "--params, --hypsometry, --crs or --dates with it");
  }
  // The fields are copied one by one: an option that should act on the chain as well has to be
  // carried over here.
  ChainRequest c;
  c.table = o.table;
  c.glacier = r.glacier;
  c.out = o.out_dir;
  c.step = o.step;
  c.rules = r.rules;
  c.force = r.force;
  c.attributes = r.attributes;
  c.links = r.links;
  // The chain's status is passed on unchanged, as it can be 1 for a run that wrote everything but
  // lost records in the check.
  return run_chain(c, program, err);
}

// "a, b and c".
std::string listed(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The separator goes before the name: none for the first, " and " for the last, a comma
    // otherwise. Three files give "a, b and c", two give "a and b". The first is tested before the
    // last, so a single file gets no " and ".
    names += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i].first;
  }
  return names;
}

// A job: its files written into the output folder all or nothing, then its summary.
int job(const Options& o, tool::Program& program) {
  Job job;
  std::string error;
  // A job that cannot be opened ends here, before the output folder is touched.
  if (!open_job(o.job, &job, &error)) return program.fail(error);
  // A warning does not stop the job; it goes to the notes, apart from the summary in the report.
  if (!job.warning.empty()) program.notes() << "bilan: warning: " << job.warning << "\n";
  // Every file's content is built in memory before the staging begins, so the loop below only has
  // to write.
  const auto files = job_files(job);
  staging::Staging staging;
  bool written = staging.begin(o.out_dir, program.policy(), job_writes, &error);
  for (const auto& [name, content] : files) {
    // Once a step has failed, && skips the remaining writes, so `error` still holds the message of
    // the first failure.
    written = written && staging.write(name, content, &error);
  }
  // The commit is reached only when every write succeeded; this is what keeps a partial set of
  // files out of the output folder.
  if (!written || !staging.commit(&error)) return program.fail(error);
  std::string dir = o.out_dir;
  // The slash is for the printed path only: both "out" and "out/" are reported as "out/", while
  // the staging was given the name as typed.
  if (dir.back() != '/') dir += '/';
  program.report() << job_summary(job) << "bilan: wrote " << listed(files) << " to " << dir << "\n";
  return tool::kSuccess;
}

}  // namespace

// The order matters: both groups of options are declared before parsing, and the rule names are
// converted after it, before either job() or chain() reads the rules.
int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  tool::Program program("bilan", kDescription, kFooter, out, err);
  Options o;
  add_job_options(program, &o);
  add_method_options(program, &o);
  // A status means the parser has already settled the run, so it is returned and no work starts.
  if (const std::optional<int> status = program.parse(argc, argv)) return *status;
  // The name is either the default from name_of or one that IsMember let through.
  beyond_from_name(o.above, &o.job.rules.above);
  beyond_from_name(o.below, &o.job.rules.below);
  return o.table.empty() ? job(o, program) : chain(o, program, err);
}

}  // namespace bilan
