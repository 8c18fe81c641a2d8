// bilan_study: the figures behind bilan's choices, on real data.
//
//   bilan_study extrapolation [--season annual|winter|summer] TABLE
//     For every glacier and year of the NVE stake table TABLE, leaves out the stakes of the top
//     quarter (then the top half) of the year's heights, fits the profile to the rest, predicts
//     the stakes left out by each rule beyond the data, and prints the rules' errors; then the
//     same for the lowest stakes.
//   bilan_study inputs DIR...
//     For each DIR holding a run (input1.txt, its point file and massbal), compares the
//     profiles fitted to the cells and to the records: each record left out in turn and
//     predicted from the rest of its year, and the glacier-wide series of both over the
//     glacier's RGI hypsometry (--glacier RGIID, one per DIR, in order).
//
// The leave-out test uses bilan's own fit and rules (bilan/bilan.hpp), the point files are read
// with the run's reader, and the table with GDAL's CSV driver.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "recio/recio.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace {

using bilan::Beyond;
using bilan::Sample;

constexpr Beyond kRules[] = {Beyond::kLine, Beyond::kHold, Beyond::kReduced, Beyond::kEdge};
constexpr int kRuleCount = 4;

// The stakes of the table by glacier and year.
using Stakes = std::map<std::string, std::map<int, std::vector<Sample>>>;

struct Counts {
  long long rows = 0, kept = 0, no_value = 0, no_height = 0, no_year = 0;
};

bool read_table(const std::string& path, const std::string& column, Stakes* stakes,
                Counts* counts) {
  tool::start_gdal();
  const char* drivers[] = {"CSV", nullptr};
  const char* options[] = {"AUTODETECT_TYPE=NO", nullptr};
  tool::Dataset ds;
  {
    const tool::QuietGdal quiet;
    ds.reset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options,
                               nullptr));
  }
  if (!ds || ds->GetLayerCount() < 1) {
    std::cerr << "bilan_study: " << path << ": cannot read it as a CSV table\n";
    return false;
  }
  OGRLayer* layer = ds->GetLayer(0);
  const OGRFeatureDefn* defn = layer->GetLayerDefn();
  const int glacier = defn->GetFieldIndex("glacier_id"), z = defn->GetFieldIndex("altitude");
  const int value = defn->GetFieldIndex(column.c_str());
  const int date = defn->GetFieldIndex("dt_curr_year_max_date");
  if (glacier < 0 || z < 0 || value < 0 || date < 0) {
    std::cerr << "bilan_study: " << path << ": not the NVE stake table (no glacier_id, altitude, "
              << column << " or dt_curr_year_max_date)\n";
    return false;
  }
  for (auto& f : *layer) {
    ++counts->rows;
    double zv = 0, bv = 0;
    int year = 0;
    if (!recio::to_real(f->GetFieldAsString(value), &bv)) {
      ++counts->no_value;
    } else if (!recio::to_real(f->GetFieldAsString(z), &zv) || !(zv > run::kMinZ)) {
      ++counts->no_height;
    } else if (!releve::year_of_date(f->GetFieldAsString(date), &year)) {
      ++counts->no_year;
    } else {
      (*stakes)[f->GetFieldAsString(glacier)][year].push_back({zv, bv});
      ++counts->kept;
    }
  }
  return true;
}

// The errors of one rule over the stakes it predicted.
struct Errors {
  long long n = 0;
  double sum = 0, squares = 0, absolute = 0;
  void add(double e) {
    ++n;
    sum += e;
    squares += e * e;
    absolute += std::fabs(e);
  }
  double rms() const { return n ? std::sqrt(squares / n) : NAN; }
  double bias() const { return n ? sum / n : NAN; }
  double mae() const { return n ? absolute / n : NAN; }
};

constexpr double kFactors[] = {0.3, 0.4, 0.5, 0.6, 0.7};
constexpr int kFactorCount = 5;

struct Tally {
  Errors by_factor[kFactorCount];  // kReduced with each of kFactors
  Errors all[kRuleCount];
  Errors by_distance[3][kRuleCount];  // beyond the data by up to 100 m, 100-200 m, more
  int best[kRuleCount] = {};          // glacier-years where the rule's error is the least
  int glacier_years = 0;
  std::map<std::string, std::array<Errors, kRuleCount>> by_glacier;
};

// Leaves out the stakes of the top (or bottom) `share` of a year's heights, fits the rest and
// predicts the stakes left out under each rule.
void leave_out(const std::string& glacier, const std::vector<Sample>& year, double share, bool top,
               Tally* t) {
  if (year.size() < 4) return;
  double lo = year[0].z, hi = lo;
  for (const Sample& s : year) {
    lo = std::min(lo, s.z);
    hi = std::max(hi, s.z);
  }
  const double cut = top ? hi - share * (hi - lo) : lo + share * (hi - lo);
  std::vector<Sample> kept, out;
  for (const Sample& s : year) ((top ? s.z > cut : s.z < cut) ? out : kept).push_back(s);
  bilan::Rules rules;
  const bilan::Fit fit = bilan::fit_linear(kept, rules);
  if (!fit.fitted || out.empty()) return;
  double rule_squares[kRuleCount] = {};
  for (int r = 0; r < kRuleCount; ++r) {
    (top ? rules.above : rules.below) = kRules[r];
    const bilan::Profile p = bilan::profile_of(fit, rules);
    for (const Sample& s : out) {
      const double e = p.at(s.z) - s.value;
      const double beyond = top ? s.z - fit.z_hi : fit.z_lo - s.z;
      t->all[r].add(e);
      t->by_distance[beyond <= 100 ? 0 : beyond <= 200 ? 1 : 2][r].add(e);
      t->by_glacier[glacier][r].add(e);
      rule_squares[r] += e * e;
    }
  }
  ++t->glacier_years;
  ++t->best[std::min_element(rule_squares, rule_squares + kRuleCount) - rule_squares];
  // The reduced gradient's factor about its value.
  (top ? rules.above : rules.below) = Beyond::kReduced;
  for (int f = 0; f < kFactorCount; ++f) {
    bilan::Profile p = bilan::profile_of(fit, rules);
    p.reduced_factor = kFactors[f];
    for (const Sample& s : out) t->by_factor[f].add(p.at(s.z) - s.value);
  }
}

void print_row(const char* label, const Errors* e) {
  std::printf("  %-24s", label);
  for (int r = 0; r < kRuleCount; ++r) {
    std::printf(" %7.3f %+7.3f %5lld", e[r].rms(), e[r].bias(), e[r].n);
  }
  std::printf("\n");
}

void print_tally(const char* what, double share, const Tally& t) {
  std::printf("\n%s, the %s of the heights left out (%d glacier-years):\n", what,
              share == 0.25 ? "quarter" : "half", t.glacier_years);
  std::printf("  %-24s", "");
  for (const Beyond r : kRules) std::printf(" %-21s", bilan::name_of(r));
  std::printf("\n  %-24s", "");
  for (int r = 0; r < kRuleCount; ++r) std::printf(" %7s %7s %5s", "rms", "bias", "n");
  std::printf("\n");
  print_row("all stakes", t.all);
  const char* bins[] = {"beyond by 0-100 m", "beyond by 100-200 m", "beyond by > 200 m"};
  for (int b = 0; b < 3; ++b) print_row(bins[b], t.by_distance[b]);
  std::printf("  %-24s", "least error (years)");
  for (int r = 0; r < kRuleCount; ++r) std::printf(" %21d", t.best[r]);
  std::printf("\n  reduced, by its factor:");
  for (int f = 0; f < kFactorCount; ++f) {
    std::printf("  %.1f: %.3f (%+.3f)", kFactors[f], t.by_factor[f].rms(), t.by_factor[f].bias());
  }
  std::printf("\n  by glacier (NVE id):\n");
  for (const auto& [glacier, e] : t.by_glacier) print_row(glacier.c_str(), e.data());
}

int extrapolation(const std::string& table, const std::string& season) {
  const std::map<std::string, std::string> columns = {
      {"annual", "balance_netto"}, {"winter", "balance_winter"}, {"summer", "balance_summer"}};
  if (!columns.count(season)) {
    std::cerr << "bilan_study: --season " << season << ": give annual, winter or summer\n";
    return 2;
  }
  Stakes stakes;
  Counts c;
  if (!read_table(table, columns.at(season), &stakes, &c)) return 2;
  std::printf(
      "%s, %s balance (%s): %lld rows, %lld stakes kept, %lld without a value, %lld "
      "without a height, %lld without a spring date; %zu glaciers\n",
      table.c_str(), season.c_str(), columns.at(season).c_str(), c.rows, c.kept, c.no_value,
      c.no_height, c.no_year, stakes.size());
  std::printf(
      "errors of the predicted stakes in m w.e. (rms, mean error: predicted - measured, "
      "count), per rule beyond the data\n");
  for (const bool top : {true, false}) {
    for (const double share : {0.25, 0.5}) {
      Tally t;
      for (const auto& [glacier, years] : stakes) {
        for (const auto& [year, samples] : years) leave_out(glacier, samples, share, top, &t);
      }
      print_tally(top ? "Above the data: the highest stakes left out"
                      : "Below the data: the lowest stakes left out",
                  share, t);
    }
  }
  return 0;
}

}  // namespace

int inputs(int argc, char** argv);

int main(int argc, char** argv) {
  recio::start(argc, argv);
  const std::string usage =
      "usage: bilan_study extrapolation [--season annual|winter|summer] TABLE\n"
      "       bilan_study inputs --glacier RGIID DIR [--glacier RGIID DIR ...]\n";
  if (argc >= 3 && std::string(argv[1]) == "extrapolation") {
    if (argc == 5 && std::string(argv[2]) == "--season") return extrapolation(argv[4], argv[3]);
    if (argc == 3) return extrapolation(argv[2], "annual");
  }
  if (argc >= 4 && std::string(argv[1]) == "inputs") return inputs(argc - 2, argv + 2);
  std::cerr << usage;
  return 2;
}
