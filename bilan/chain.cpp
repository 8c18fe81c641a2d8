// The one command: from a stake table to the report, every step in this process through the
// library of the program that owns it, and every intermediate file kept in the output folder.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"
#include "carte/carte.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace bilan {
namespace {

namespace fs = std::filesystem;

// The files of the chain's folder besides the maps and the job's: the point file and what the
// import writes beside it, the run's parameters and result files with what the grid writes
// beside them, and what each step said.
const char* const kChainFiles[] = {"points.dat",         "points.dat.findings",
                                   "points.dat.periods", "points.dat.crs",
                                   "input1.txt",         "crs.txt",
                                   "periods.txt",        "massbal",
                                   "massbaln",           "import.txt",
                                   "grid.txt",           "check.txt",
                                   "file8b.txt",         "carte.txt"};
const char kPoints[] = "points.dat";
const char kMaps[] = "maps";

// A step of another program, called in this process: its frame, on streams of its own.
struct Step {
  std::ostringstream out, err;
  tool::Program program;
  explicit Step(const char* name) : program(name, "", "", out, err) {}
};

// The counts of a summary line of a step, as tallies: every part "N WHAT" between commas,
// semicolons and colons outside parentheses; a part is lost when it says so in `lost`.
std::vector<Tally> tallies_of(const std::string& step, std::string_view line,
                              const std::vector<std::string_view>& lost) {
  std::vector<Tally> out;
  std::vector<std::string> parts(1);
  int depth = 0;
  for (const char c : line) {
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (depth == 0 && (c == ',' || c == ';' || c == ':')) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  for (const std::string& part : parts) {
    const std::string_view p = text::trim(part);
    const std::size_t digits = p.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos || p[digits] != ' ') continue;
    Tally t{step, std::string(p.substr(digits + 1)), std::stoll(std::string(p.substr(0, digits))),
            false, ""};
    for (const std::string_view l : lost) t.lost = t.lost || (t.count > 0 && p.find(l) != p.npos);
    out.push_back(t);
  }
  return out;
}

// The last line of `text` that starts with `head`, or "".
std::string last_line(const std::string& text, std::string_view head) {
  std::string found;
  for (const std::string_view line : tool::split_lines(text)) {
    if (line.substr(0, head.size()) == head) found = std::string(line);
  }
  return found;
}

// The glacier the chain is asked for, and its NVE id, which picks its rows of the table.
bool chain_glacier(const ChainRequest& r, Glacier* glacier, std::string* error) {
  Inventory inventory;
  const std::string attributes =
      r.attributes.empty() ? shipped("rgi/08_rgi60_Scandinavia.csv") : r.attributes;
  const std::string links = r.links.empty() ? shipped("nve/nve_glacier_rgi.csv") : r.links;
  const Glacier* g = nullptr;
  if (!read_inventory(attributes, &inventory, error) || !read_links(links, &inventory, error) ||
      !find_glacier(inventory, r.glacier, &g, error)) {
    return false;
  }
  if (g->nve_id.empty()) {
    *error = r.glacier + ": " + g->rgi_id + " has no NVE glacier id in " + links +
             ", so no row of the stake table is its";
    return false;
  }
  *glacier = *g;
  return true;
}

// The chain's state: the staged folder, what was counted, and where messages go.
struct Chain {
  Chain(const ChainRequest& r, tool::Program& p, std::ostream& e)
      : request(r), program(p), err(e) {}
  const ChainRequest& request;
  tool::Program& program;
  std::ostream& err;  // failures, never silenced
  staging::Staging staging;
  std::vector<Tally> intake;
  std::vector<std::string> notes;
  fs::path dir;         // the staged folder
  std::string glacier;  // its name and ids, for messages
  bool lost = false;    // the check found records lost for a reason the user can fix
  std::string loss;     // the check's words for them and what mends them

  std::string path(const std::string& name) const { return (dir / name).string(); }
  // `text` with the staged folder named as the output folder will be.
  std::string shown(std::string text) const {
    const std::string staged = dir.string(), named = (fs::path(request.out) / "").string();
    for (std::size_t at = text.find(staged); at != std::string::npos;
         at = text.find(staged, at + named.size())) {
      text.replace(at, staged.size(), named);
    }
    return text;
  }
  // Keeps what a step said as the file `name`, to be synced with the folder.
  bool keep(const std::string& name, const std::string& text, std::string* error) {
    return staging.write(name, text, error);
  }
  // The chain's own failure: its one line.
  int refuse(const std::string& error) {
    err << "bilan: " << error << "\n";
    return tool::kFailure;
  }
  // A step's failure: everything it said on standard error, its message last.
  int fail(Step& step) {
    err << shown(step.err.str());
    return tool::kFailure;
  }
};

// Import: the glacier's rows of the stake table by NVE's column map as the point file, with
// its findings, periods and CRS beside it; the rows left out counted.
int import_step(Chain& c, const Glacier& glacier) {
  Step step("releve");
  releve::ImportOptions o;
  o.table = c.request.table;
  o.map = "nve";
  o.glacier = glacier.nve_id;
  o.out = c.path(kPoints);
  if (releve::import_table(o, step.program) != releve::kSuccess) return c.fail(step);
  for (const std::string& suffix :
       {std::string(releve::kFindingsSuffix), std::string(releve::kPeriodsSuffix)}) {
    if (fs::exists(c.path(kPoints + suffix))) c.staging.add(kPoints + suffix);
  }
  if (fs::exists(tool::crs_sidecar(c.path(kPoints)))) {
    c.staging.add(fs::path(tool::crs_sidecar(c.path(kPoints))).filename().string());
  }
  c.staging.add(kPoints);
  const std::string said = c.shown(step.err.str());
  c.program.notes() << said;
  const std::string summary = last_line(said, "releve import: ");
  for (const Tally& t :
       tallies_of("import", summary.substr(summary.find(": ") + 2), {"left out", "empty"})) {
    c.intake.push_back(t);
  }
  std::string error;
  if (!c.keep("import.txt", said, &error)) return c.refuse(error);
  return tool::kSuccess;
}

// Grid: the parameters of a grid of the chain's step placed on the point file's records, with
// the CRS and the periods carried beside them.
int grid_step(Chain& c) {
  Step step("releve");
  releve::GridOptions o;
  o.step = c.request.step;
  o.points = kPoints;
  o.out = c.path(run::kParamsFile);
  if (releve::grid(o, step.program) != releve::kSuccess) return c.fail(step);
  c.staging.add(run::kParamsFile);
  for (const char* beside : {tool::kCrsFile, tool::kPeriodsFile}) {
    if (fs::exists(c.path(beside))) c.staging.add(beside);
  }
  std::string error;
  if (!c.keep("grid.txt", c.shown(step.out.str() + step.err.str()), &error)) {
    return c.refuse(error);
  }
  return tool::kSuccess;
}

// Check: what the run makes of every record and what the import found; records lost for a
// reason the user can fix make the chain's status 1, and the check's line naming them and
// what mends them goes into the report.
int check_step(Chain& c) {
  Step step("releve");
  releve::CheckOptions o;
  o.params = c.path(run::kParamsFile);
  const int status = releve::check(o, step.program);
  if (status == releve::kFailure) return c.fail(step);
  c.lost = status == releve::kFound;
  const std::string said = c.shown(step.out.str());
  std::string counts, found;
  for (const std::string_view line : tool::split_lines(said)) {
    if (line.find(" records: ") != std::string_view::npos) counts = std::string(line);
    if (line.substr(0, 10) == "import of ") found = std::string(line.substr(line.find(": ") + 2));
    if (line.substr(0, 6) == "lost: ") c.loss = std::string(line.substr(6));
  }
  c.program.report() << counts << "\n";
  for (const Tally& t :
       tallies_of("check", counts, {"edge", "outside", "one year only", "below"})) {
    c.intake.push_back(t);
  }
  for (Tally t : tallies_of("import", found.substr(0, found.rfind(" (")), {})) {
    t.what = "found: " + t.what;
    t.note = std::string(kPoints) + releve::kFindingsSuffix + " names each";
    c.intake.push_back(t);
  }
  if (!c.loss.empty()) c.notes.push_back("the check: lost " + c.loss);
  std::string error;
  if (!c.keep("check.txt", said + c.shown(step.err.str()), &error)) return c.refuse(error);
  return tool::kSuccess;
}

// The run of file8b in the folder, in a child process: its messages kept and passed on.
int run_step(Chain& c, bool* cells) {
  run::ChildRun ran;
  std::string error;
  if (!run::run_in_child(c.dir.string(), &ran, &error)) {
    return c.refuse(error);
  }
  if (ran.status != 0) {
    c.err << ran.messages;
    return tool::kFailure;
  }
  c.program.notes() << ran.messages;
  for (const char* name : {run::kMeasuredFile, run::kNormalisedFile}) c.staging.add(name);
  if (!c.keep("file8b.txt", ran.messages, &error)) {
    return c.refuse(error);
  }
  std::string massbal;
  if (!staging::read_file(c.path(run::kMeasuredFile), &massbal, &error)) {
    return c.refuse(error);
  }
  *cells = tool::split_lines(massbal).size() > 1;
  return tool::kSuccess;
}

// carte: the maps and GIS grids of the run into maps/, with the records drawn on them.
int carte_step(Chain& c) {
  std::ostringstream out, err;
  std::vector<std::string> args = {
      "carte",         "--units", "m w.e.",      "--points",
      c.path(kPoints), "-o",      c.path(kMaps), c.path(run::kMeasuredFile)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  if (carte::run(static_cast<int>(argv.size()), argv.data(), out, err) != tool::kSuccess) {
    c.err << c.shown(err.str());
    return tool::kFailure;
  }
  c.program.notes() << c.shown(err.str());
  c.program.report() << c.shown(out.str());
  std::string error;
  if (!c.keep("carte.txt", c.shown(out.str() + err.str()), &error)) {
    return c.refuse(error);
  }
  return tool::kSuccess;
}

// The series and the report from the point file, over the glacier's hypsometry, written with
// the rest; the counts of the steps before it lead the report's intake.
int series_step(Chain& c) {
  Request r;
  r.points = c.path(kPoints);
  r.glacier = c.request.glacier;
  r.attributes = c.request.attributes;
  r.links = c.request.links;
  r.units = "m w.e.";
  r.rules = c.request.rules;
  r.force = c.request.force;
  Job job;
  std::string error;
  if (!open_job(r, &job, &error)) {
    return c.refuse(error);
  }
  job.labels.source = fs::path(c.request.table).filename().string();
  job.intake.insert(job.intake.begin(), c.intake.begin(), c.intake.end());
  for (const std::string& n : c.notes) job.notes.push_back(n);
  for (const auto& [name, content] : job_files(job)) {
    if (!c.staging.write(name, content, &error)) {
      c.err << "bilan: " << error << "\n";
      return tool::kFailure;
    }
  }
  c.program.report() << job_summary(job);
  return tool::kSuccess;
}

}  // namespace

bool chain_writes(std::string_view name) {
  if (std::find(std::begin(kChainFiles), std::end(kChainFiles), name) != std::end(kChainFiles)) {
    return true;
  }
  const std::string maps = std::string(kMaps) + "/";
  if (name.substr(0, maps.size()) == maps) {
    const std::string_view inner = name.substr(maps.size());
    return inner.empty() || carte::carte_writes(inner) || inner.substr(0, 7) == ".carte-";
  }
  return job_writes(name);
}

int run_chain(const ChainRequest& r, tool::Program& program, std::ostream& err) {
  Glacier glacier;
  std::string error;
  if (!chain_glacier(r, &glacier, &error)) return program.fail(error);
  Chain c(r, program, err);
  if (!c.staging.begin(r.out, program.policy(), chain_writes, &error)) return program.fail(error);
  c.dir = c.staging.path_of("");
  c.glacier = glacier.name + " (" + glacier.rgi_id + ", NVE " + glacier.nve_id + ")";
  program.report() << "bilan: " << c.glacier << " from " << r.table << "\n";
  bool cells = false;
  if (import_step(c, glacier) != tool::kSuccess || grid_step(c) != tool::kSuccess ||
      check_step(c) != tool::kSuccess || run_step(c, &cells) != tool::kSuccess) {
    return tool::kFailure;
  }
  if (!cells) {
    c.notes.push_back(
        "the run wrote no cell (none has data in two years), so there are no "
        "maps; the series is fitted to the records themselves");
  } else if (carte_step(c) != tool::kSuccess) {
    return tool::kFailure;
  }
  if (series_step(c) != tool::kSuccess) return tool::kFailure;
  if (!c.staging.commit(&error)) return program.fail(error);
  std::string dir = r.out;
  if (dir.back() != '/') dir += '/';
  program.report() << "bilan: wrote the point file, the run, " << (cells ? "the maps, " : "")
                   << "the series and report.html to " << dir << "\n";
  if (c.lost) {
    err << "bilan: the check found records the run "
        << (c.loss.empty() ? "misreads" : "loses: " + c.loss) << " (check.txt says which)\n";
    return releve::kFound;
  }
  return tool::kSuccess;
}

}  // namespace bilan
