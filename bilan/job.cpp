// A job of bilan: the inputs read, the glacier found with its hypsometry, the series worked
// out, and the files and summary they give.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"
#include "plot/plot.hpp"
#include "recio/recio.hpp"
#include "run/run.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace bilan {
namespace {

namespace fs = std::filesystem;

// The cells of a result file, read with the run's reader against the parameters of its run,
// and the step of its grid.  A warning that the parameters may be another run's goes to
// `warning`.
bool read_cells(const std::string& path, const std::string& params_path, Input* in,
                run::Result* result, double* pas, std::string* warning, std::string* error) {
  // open_run gives back the cells and the parameters together; the step `pas` is taken from those
  // parameters, so footprint areas follow the grid the run was made on.
  run::OpenRun opened;
  if (!run::open_run(path, params_path, &opened, error)) return false;
  *warning = opened.warning;
  *result = std::move(opened.result);
  *in = cells_input(*result, fs::path(path).filename().string());
  *pas = opened.params.pas;
  return true;
}

// The CRS of the data: --crs; for a point file its own CRS file, else the run's CRS file
// beside it; for a result file the run's CRS file beside its parameters.
bool crs_of(const Request& r, std::string* wkt, std::string* error) {
  // An empty `wkt` with a return of true means that no CRS was found for a point file. That is no
  // error here: choose_glacier then goes on without positions.
  tool::Crs crs;
  bool found = false;
  if (!r.crs.empty()) {
    if (!tool::crs_from_option(r.crs, "--crs", &crs, error)) return false;
  } else if (!r.points.empty()) {
    // The point file's own CRS file is tried first, and the folder's shared one only when the
    // first was not found. A file that is there but fails to read stops the search with its error.
    const std::string beside = (fs::path(r.points).parent_path() / tool::kCrsFile).string();
    if (!tool::read_crs_file(tool::crs_sidecar(r.points), &crs, &found, error) ||
        (!found && !tool::read_crs_file(beside, &crs, &found, error))) {
      return false;
    }
  } else {
    // Without --params the run's parameters are looked for beside the result file.
    const std::string params = r.params.empty() ? run::params_beside(r.result) : r.params;
    if (!tool::crs_of_run(params, "", &crs, error)) return false;
  }
  *wkt = crs.wkt;
  return true;
}

// Tells an RGI regional file from a plain table of bands by the first five characters of its first
// line. A file that cannot be read counts as not RGI; read_bands then opens it again and reports
// the error, which is why it is dropped here.
bool is_rgi_file(const std::string& path) {
  std::vector<std::string> lines;
  std::string ignored;
  return text::read_lines(path, &lines, &ignored) && !lines.empty() &&
         text::trim(lines[0]).substr(0, 5) == "RGIId";
}

// Gives "Name (RGIId, NVE id)", leaving out the name or the NVE part when it is empty.
std::string glacier_name(const Glacier& g) {
  return (g.name.empty() ? std::string("") : g.name + " ") + "(" + g.rgi_id +
         (g.nve_id.empty() ? "" : ", NVE " + g.nve_id) + ")";
}

// Finds the glacier: named (and, when the data's CRS is known, not far from them), or from
// where the data stand.  Leaves `job->glacier` empty when it is neither named nor can be
// found.
bool choose_glacier(const Request& r, const Inventory& inventory, Job* job, std::string* error) {
  std::string wkt;
  if (!crs_of(r, &wkt, error)) return false;
  double lon = 0, lat = 0;
  // The mean position is needed both to check a named glacier and to find an unnamed one, so it is
  // worked out before the two cases part.
  if (!wkt.empty() && !mean_lon_lat(job->annual, wkt, &lon, &lat, error)) return false;
  const std::string noun = job->annual.noun();
  // A name given by the user decides the glacier; the position can only cast doubt on it. A name
  // that find_glacier does not resolve is an error even with --force.
  if (!r.glacier.empty()) {
    const Glacier* g = nullptr;
    if (!find_glacier(inventory, r.glacier, &g, error)) return false;
    job->glacier = *g;
    job->found = "named by --glacier " + r.glacier;
    // Without a CRS the distance cannot be worked out, so the name is taken as it stands.
    if (wkt.empty()) return true;
    const double d = distance_km(lon, lat, g->lon, g->lat);
    job->found +=
        "; its centre lies " + plot::fixed(d, 1) + " km from the " + noun + "' mean position";
    if (d <= kMaxDistanceKm) return true;
    *error = "the centre of " + g->rgi_id + " lies " + plot::fixed(d, 1) + " km from the " + noun +
             "' mean position, more than " + plot::fixed(kMaxDistanceKm, 0) +
             " km: is it the glacier they were measured on? (--force to go on)";
    // The message is written first in either case: without --force it is the error, with it the
    // same text becomes a note in the report.
    if (!r.force) return false;
    job->notes.push_back("--force: " + *error);
    // The job goes on, so the text must not stay behind as an error for the caller to see.
    error->clear();
    return true;
  }
  // Neither a name nor a position: the glacier stays empty, and read_hypsometry falls back on the
  // footprint unless a file is given.
  if (wkt.empty()) return true;
  Located at;
  // Both the position and the range of heights go into the search, so a near glacier that does not
  // hold the data's heights is passed over. Finding none ends the job.
  if (!locate_glacier(inventory, lon, lat, job->annual.z_lo, job->annual.z_hi, &at, error)) {
    return false;
  }
  job->glacier = *at.glacier;
  job->found = "found from the " + noun + ": its centre lies " + plot::fixed(at.distance_km, 1) +
               " km from their mean position (of " + std::to_string(at.candidates) +
               " glaciers whose heights hold theirs, the nearest)";
  return true;
}

// The glacier of the job from the RGI attribute table and the link table.  An RGIId that the
// attribute table does not hold is taken as it is when the hypsometry is given, the shipped
// table being of one region.
bool glacier_of(const Request& r, Job* job, std::string* error) {
  // Both conditions matter: an RGIId alone would still need its hypsometry from the shipped table,
  // which covers one region only.
  const bool named_rgi = r.glacier.rfind("RGI", 0) == 0 && !r.hypsometry.empty();
  const std::string attributes =
      r.attributes.empty() ? shipped("rgi/08_rgi60_Scandinavia.csv") : r.attributes;
  const std::string links = r.links.empty() ? shipped("nve/nve_glacier_rgi.csv") : r.links;
  Inventory inventory;
  // The attributes are read first, as the links are added to the same inventory.
  if (!read_inventory(attributes, &inventory, error) || !read_links(links, &inventory, error)) {
    return false;
  }
  const Glacier* listed = nullptr;
  std::string ignored;
  // A failed lookup is expected here, so its message is dropped. The glacier then has an id but no
  // name or centre, and returning at once skips the distance check, which would need that centre.
  if (named_rgi && !find_glacier(inventory, r.glacier, &listed, &ignored)) {
    job->glacier = Glacier{};
    job->glacier->rgi_id = r.glacier;
    job->found = "named by --glacier (not in " + attributes + ")";
    return true;
  }
  return choose_glacier(r, inventory, job, error);
}

// Reads `path` as "year,begin,end_winter,end" (a header line first, dates as yyyymmdd).
bool read_dates(const std::string& path, std::map<int, Dates>* out, std::string* error) {
  std::vector<std::string> lines;
  if (!text::read_lines(path, &lines, error)) return false;
  // The first line is skipped whatever it holds, so a file without a header loses its first year.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (text::trim(lines[i]).empty()) continue;
    const std::vector<std::string> f = text::split(lines[i], ',');
    double year = 0;
    // Only the number of fields and the year are checked. The dates are kept as text, so one may
    // be left empty; a year listed twice keeps its last line.
    if (f.size() != 4 || !text::number(f[0], &year)) {
      *error = text::at_line(path, i) + "expected year,begin,end_winter,end, found " +
               recio::quote(lines[i]);
      return false;
    }
    (*out)[static_cast<int>(year)] = {f[1], f[2], f[3]};
  }
  return true;
}

// `d` as yyyymmdd.
std::string compact(const tool::Date& d) {
  // Eight digits and the closing zero fit with room to spare, and snprintf cuts off anything
  // longer. For example, 5 September 2001 becomes 20010905.
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
  return text;
}

// The balance years' dates for the exports: --dates, else the import's periods beside the
// input (tool::kPeriodsFile beside the point file, or beside the result file's parameters).
bool dates_of(const Request& r, std::map<int, Dates>* out, std::string* error) {
  if (!r.dates.empty()) return read_dates(r.dates, out, error);
  // The path handed on is that of the input or the parameters, not of the periods file:
  // read_periods finds its file from it.
  const std::string beside = !r.points.empty()  ? r.points
                             : r.params.empty() ? run::params_beside(r.result)
                                                : r.params;
  std::vector<tool::Period> periods;
  if (!tool::read_periods(beside, &periods, error)) return false;
  // A period has a beginning and an end but no date for the end of winter, so that field stays
  // empty in the exports.
  for (const tool::Period& p : periods) (*out)[p.year] = {compact(p.begin), "", compact(p.end)};
  return true;
}

// The input of one season: a result file or a point file, as the annual input is.
bool read_season(const Request& r, const std::string& path, Input* in, std::string* error) {
  // The annual input sets the kind: with --points the season files are read as points too, so the
  // two kinds cannot be mixed in one job.
  if (!r.points.empty()) return read_points(path, in, error);
  // Only the samples are wanted from a season; its cells and step are dropped, as a footprint is
  // made from the annual result alone. --params is not passed on, since it belongs to the annual
  // run.
  run::Result result;
  double pas = 0;
  std::string warning;
  return read_cells(path, "", in, &result, &pas, &warning, error);
}

// Chooses among three sources: the file given, else the shipped RGI table when the glacier is
// known, else the footprint of the annual cells. It therefore has to run after glacier_of has
// settled the glacier.
bool read_hypsometry(const Request& r, const run::Result& result, double pas, Job* job,
                     std::string* error) {
  const std::string path = r.hypsometry.empty() && job->glacier
                               ? shipped("rgi/08_rgi60_Scandinavia_hypso.csv")
                               : r.hypsometry;
  // The path is empty only when no file was given and no glacier was found.
  if (path.empty()) {
    job->hypsometry = footprint(result, pas);
    // Without a band there is no area to average the balance over, so the job stops here.
    if (job->hypsometry.bands.empty()) {
      *error = r.result + ": no written cell has a mean height, so there is no footprint to " +
               "stand for the hypsometry; give --hypsometry";
      return false;
    }
    job->notes.push_back(
        "the hypsometry is the footprint of the written cells, a weaker estimate; give "
        "--glacier, or the CRS (crs.txt beside input1.txt, or --crs) to find it");
    return true;
  }
  // The kind of file is judged by its content, not its name. A plain table holds one glacier's
  // bands and needs no id.
  if (!is_rgi_file(path)) return read_bands(path, &job->hypsometry, error);
  // A regional file holds many glaciers, and without an RGIId there is no telling which row to
  // take.
  if (!job->glacier) {
    *error = path +
             ": an RGI hypsometry file needs the glacier: give --glacier, or the CRS "
             "(crs.txt beside the input, or --crs) to find it from the data";
    return false;
  }
  return read_rgi(path, job->glacier->rgi_id, &job->hypsometry, error);
}

// The annual input and the seasons; `result` and `pas` get the annual result file's cells and
// step (none with points).
bool read_inputs(const Request& r, Job* j, run::Result* result, double* pas, std::string* error) {
  // The two are equal when both are empty or both are given; either way there is not exactly one
  // annual input.
  if (r.points.empty() == r.result.empty()) {
    *error = "give one annual input: a result file of file8b, or --points FILE";
    return false;
  }
  // With points, `result` and `pas` stay as the caller made them: no cells and a step of 0.
  if (!r.points.empty()
          ? !read_points(r.points, &j->annual, error)
          : !read_cells(r.result, r.params, &j->annual, result, pas, &j->warning, error)) {
    return false;
  }
  // The seasons are optional and share one path of reading. An empty path leaves the optional
  // empty, which is how the later steps know that the season was not given.
  for (const auto& [path, season] : {std::pair{&r.winter, &j->winter}, {&r.summer, &j->summer}}) {
    if (path->empty()) continue;
    // The Input has to exist before read_season can fill it through the pointer.
    season->emplace();
    if (!read_season(r, *path, &**season, error)) return false;
  }
  return true;
}

// What bilan itself counted of the annual input, for the report.
void count_intake(const Input& in, const run::Result& result, std::vector<Tally>* intake) {
  // Counts values, not places: a point with a value in each of three years adds three.
  long long samples = 0;
  for (const auto& year : in.samples) samples += static_cast<long long>(year.size());
  if (in.kind == Input::Kind::kPoints) {
    // Records without a height are no longer among the samples, so they are added back to give the
    // number read: 40 samples and 2 without a height make 42 records.
    intake->push_back({"bilan", "records of the point file", samples + in.no_height, false, ""});
    intake->push_back({"bilan", "records without a height (z not above 10)", in.no_height,
                       in.no_height > 0, "left out of the fit"});
  } else {
    intake->push_back({"bilan", "cells of the result file",
                       static_cast<long long>(result.cells.size()), false, ""});
    // The two tallies of values left out appear only when there is something to report, unlike the
    // point file's count of missing heights, which is listed even when it is 0.
    if (result.z_not_numbers > 0) {
      intake->push_back({"bilan", "cells whose mean height is not a number", result.z_not_numbers,
                         true, "left out of the fit"});
    }
    if (result.not_numbers > 0) {
      intake->push_back({"bilan", "values printed as asterisks, NaN or Inf", result.not_numbers,
                         true, "left out of the fit"});
    }
  }
  intake->push_back({"bilan", std::string("values of a year at a height (") + in.noun() + ")",
                     samples, false, "the data the profiles are fitted to"});
}

// The labels of the outputs and what the exports say about the glacier.
void label(const Request& r, Job* j) {
  // Only the file name goes on the outputs, not the folder it was read from.
  j->labels.source = fs::path(r.points.empty() ? r.result : r.points).filename().string();
  j->labels.units = r.units;
  j->labels.hypsometry = j->hypsometry.source;
  if (j->glacier) j->labels.glacier = glacier_name(*j->glacier);
  j->info.name = j->glacier ? j->glacier->name : "";
  j->info.id = j->glacier ? j->glacier->rgi_id : "";
  // The area is known in km² only when the hypsometry says so, as an RGI file does. Otherwise 0 is
  // passed, and the table leaves its AREA field empty.
  j->info.area_km2 = j->hypsometry.area_unit == "km2" ? j->hypsometry.total_area() : 0;
  // The exported tables are in mm w.e., so they can be written only when the unit of the values is
  // known; any other text in --units turns them off.
  j->exports = r.units == "m w.e." || r.units == "mm w.e.";
  // With m w.e. a balance of 1.75 is written as 1750. Other units get the factor 1000 too, but
  // with `exports` false no table uses it.
  j->info.to_mm = r.units == "mm w.e." ? 1 : 1000;
  if (!j->exports) {
    j->notes.push_back(
        "the tables of the world glacier database's layout need the values' unit: "
        "give --units \"m w.e.\" (or \"mm w.e.\")");
  }
}

}  // namespace

// Runs the steps in the order they depend on one another: the inputs give the positions and
// heights that find the glacier, the glacier gives the row of the hypsometry, and the hypsometry
// is needed by the series and the labels. The job is built in a local and moved to `job` at the
// end, so a failure at any step leaves the caller's job as it was.
bool open_job(const Request& r, Job* job, std::string* error) {
  Job j;
  run::Result result;
  double pas = 0;
  if (!read_inputs(r, &j, &result, &pas, error)) return false;
  if (!glacier_of(r, &j, error)) return false;
  if (!read_hypsometry(r, result, pas, &j, error)) return false;
  std::string beyond;
  // heights_fit fills either `beyond` or `error`. When --force overrides the error, `beyond` is
  // still empty, so the same finding is not noted twice.
  if (!heights_fit(j.hypsometry, j.annual, &beyond, error)) {
    if (!r.force) return false;
    j.notes.push_back("--force: " + *error);
    error->clear();
  }
  if (!beyond.empty()) j.notes.push_back(beyond);
  if (!dates_of(r, &j.info.dates, error)) return false;
  // The three series share one hypsometry and one set of rules, which is what makes winter +
  // summer comparable with the annual balance.
  j.annual_series = series(j.annual, j.hypsometry, r.rules);
  if (j.winter) j.winter_series = series(*j.winter, j.hypsometry, r.rules);
  if (j.summer) j.summer_series = series(*j.summer, j.hypsometry, r.rules);
  for (const std::string& n : j.annual.notes) j.notes.push_back(n);
  if (j.annual.no_height > 0) {
    j.notes.push_back(count_of(j.annual.no_height, "records") +
                      " without a height (z not above 10) left out of the fit");
  }
  count_intake(j.annual, result, &j.intake);
  // Has to follow read_hypsometry and glacier_of, since it copies the source, the area and the
  // glacier's name from their results.
  label(r, &j);
  *job = std::move(j);
  return true;
}

// job_files picks these names by position, so a new name belongs at the end; moving one would put
// a file's content under another's name.
const char* const kJobFiles[] = {"series.csv",  "series_winter.csv", "series_summer.csv",
                                 "seasons.csv", "balance.svg",       "profiles.svg",
                                 "ela_aar.svg", "mass_balance.csv",  "mass_balance_bands.csv",
                                 "report.html"};

// Says whether a name is one that some job may write, not whether a given job does:
// series_winter.csv counts even when there is no winter.
bool job_writes(std::string_view name) {
  return std::find(std::begin(kJobFiles), std::end(kJobFiles), name) != std::end(kJobFiles);
}

// Returns names with their contents and writes nothing to disk itself. Which files there are
// depends on the job: the annual series, the three figures and the report come with each one, the
// season files and the exports only when their data allow.
std::vector<std::pair<std::string, std::string>> job_files(const Job& j) {
  std::vector<std::pair<std::string, std::string>> files;
  files.push_back({kJobFiles[0], series_csv(j.annual_series)});
  // A null pointer stands for a season not given, and the tables take it in that form.
  const Series* w = j.winter_series ? &*j.winter_series : nullptr;
  const Series* s = j.summer_series ? &*j.summer_series : nullptr;
  if (w) files.push_back({kJobFiles[1], series_csv(*w)});
  if (s) files.push_back({kJobFiles[2], series_csv(*s)});
  // One season is enough for the table of seasons, which sets it beside the annual balance.
  if (w || s) files.push_back({kJobFiles[3], seasons_csv(seasons(w, s, &j.annual_series))});
  files.push_back({kJobFiles[4], balance_svg(j.annual_series, j.labels)});
  files.push_back({kJobFiles[5], profiles_svg(j.annual, j.annual_series, j.hypsometry, j.labels)});
  files.push_back({kJobFiles[6], ela_aar_svg(j.annual_series, j.hypsometry, j.labels)});
  files.push_back({kJobFiles[9], report_html(j)});
  if (j.exports) {
    files.push_back({kJobFiles[7], mass_balance_table(j.info, w, s, &j.annual_series)});
    // The bands of a footprint are single cells of zero height, so a table with lower and upper
    // bounds would say nothing.
    if (!j.hypsometry.footprint) {
      files.push_back({kJobFiles[8], band_table(j.info, j.hypsometry, w, s, &j.annual_series)});
    }
  }
  return files;
}

// Starts from the summary of the annual series and adds the glacier, the seasons and the notes,
// each on its own indented line.
std::string job_summary(const Job& j) {
  std::string out = summary(j.annual_series, j.labels);
  if (j.glacier) {
    // Puts the glacier straight after the first line of the summary. The text added ends with its
    // own line end, so the lines that follow keep their places.
    out.insert(out.find('\n') + 1,
               "  glacier: " + glacier_name(*j.glacier) + ", " + j.found + "\n");
  }
  const Series* w = j.winter_series ? &*j.winter_series : nullptr;
  const Series* s = j.summer_series ? &*j.summer_series : nullptr;
  if (w || s) {
    int differ = 0;
    std::string first;
    for (const SeasonYear& row : seasons(w, s, &j.annual_series)) {
      // A row carries a note only when there is something to say about its year, so counting the
      // notes counts the years that differ.
      if (row.note.empty()) continue;
      // The counter is tested before it goes up, so only the first such year is kept as the
      // example.
      if (differ++ == 0) first = std::to_string(row.year) + ": " + row.note;
    }
    // The line is written even when no year differs, with a count of 0 and no example, so the
    // reader can see that the comparison was made.
    out += "  seasons: " + std::string(w ? "winter" : "") + (w && s ? " and " : "") +
           (s ? "summer" : "") + " beside the annual balance; " + count_of(differ, "years") +
           " where annual and winter + summer differ by more than " +
           plot::fixed(kSeasonTolerance, 2) + (differ ? " (first " + first + ")" : "") + "\n";
  }
  // Notes come last, in the order open_job gathered them, so anything that --force overrode is
  // stated here as well.
  for (const std::string& n : j.notes) out += "  note: " + n + "\n";
  return out;
}

}  // namespace bilan
