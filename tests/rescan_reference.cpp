// The per-cell rescan: the sweep, and for every cell a full read of the point data file.
#include "tests/rescan_reference.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "recio/recio.hpp"
#include "run/run.hpp"

namespace rescan {
namespace {

// The 4-byte constants of the tests, each widened to 8 bytes before it is compared.
const double kSmallestX = static_cast<double>(0.01f);
const double kNearZero = static_cast<double>(0.001f);
const double kTwoYears = static_cast<double>(1.001f);

// The sweep over the grid, one cell per step: rows upward from yorig, cells of a row rightward
// from xorig, the centres kept as running sums of the step.
class SweepStep {
 public:
  explicit SweepStep(const run::Params& p) : p_(p), xcent_(p.xorig - p.pas), ycent_(p.yorig) {}

  // Moves to the next cell; false when the sweep has ended.
  bool next() {
    xcent_ = xcent_ + p_.pas;
    icel_ = icel_ + 1;
    if (xcent_ - p_.xorig < p_.xetend) return true;
    // A new row.  Its first cell is not tested against xetend.
    ycent_ = ycent_ + p_.pas;
    xcent_ = p_.xorig;
    return ycent_ - p_.yorig < p_.yetend;
  }

  int icel() const { return icel_; }
  double xcent() const { return xcent_; }
  double ycent() const { return ycent_; }

 private:
  const run::Params& p_;
  double xcent_, ycent_;
  int icel_ = 0;
};

// True when the sweep visits no more than the cells the tables hold.  A sweep that never ends
// is cut off as soon as it passes that number.
bool sweep_fits(const run::Params& params) {
  SweepStep step(params);
  int cells = 0;
  while (step.next()) {
    cells = cells + 1;
    if (cells > run::kMaxCells) return false;
  }
  return true;
}

// The year table of the run: annee(k) = first year + k - 1, in wrapping 4-byte arithmetic.
std::array<std::int32_t, run::kMaxYears + 1> year_table(const run::Params& params) {
  std::array<std::int32_t, run::kMaxYears + 1> annee{};
  for (int k = 1; k <= params.nannee; ++k) {
    annee[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(params.first_year) +
                                         static_cast<std::uint32_t>(k - 1));
  }
  return annee;
}

// Reads the whole point data file for cell `icel` at (xcent, ycent), closes the cell and
// writes it to both result files when it has data in at least two years.
void scan_cell(const run::Params& params, const std::array<std::int32_t, run::kMaxYears + 1>& annee,
               run::Tables& tables, int icel, double xcent, double ycent) {
  std::array<double, run::kMaxYears + 1> somann{};
  std::array<int, run::kMaxYears + 1> nbann{};
  float zcel = 0;
  int nbz = 0;
  const double half = params.pas / 2;

  recio::rewind(run::kPointUnit);
  std::int32_t year = 0;
  double x = 0, y = 0, z = 0, value = 0;
  while (recio::read_list(run::kPointUnit, {year, x, y, z, value}, recio::Branch::kEnd) ==
         recio::kDone) {
    if (x < kSmallestX) continue;
    if (!(std::fabs(x - xcent) < half)) continue;
    if (!(std::fabs(y - ycent) < half)) continue;
    if (z > 10) {
      zcel = static_cast<float>(static_cast<double>(zcel) + z);
      nbz = nbz + 1;
    }
    for (int k = 1; k <= params.nannee; ++k) {
      if (annee[k] != year) continue;
      const bool restart = !(std::fabs(somann[k]) > kNearZero);  // a NaN sum restarts too
      if (restart) {
        somann[k] = value;
        nbann[k] = 1;
        tables.p[run::Tables::at(icel, k)] = 1;
      } else {
        somann[k] = somann[k] + value;
        nbann[k] = nbann[k] + 1;
      }
    }
  }

  double somcod = 0;
  for (int k = 1; k <= params.nannee; ++k) {
    if (nbann[k] == 0) continue;
    tables.bilan1[run::Tables::at(icel, k)] = somann[k] / nbann[k];
    somcod = somcod + tables.p[run::Tables::at(icel, k)];
  }
  if (!(std::fabs(somcod) >= kTwoYears)) return;
  tables.xcel[icel - 1] = static_cast<float>(xcent);
  tables.ycel[icel - 1] = static_cast<float>(ycent);
  // Without any z above 10 this is 0 / 0, a NaN, as in file8b.
  tables.zcel[icel - 1] = static_cast<float>(static_cast<double>(zcel) / nbz);
  run::write_cell(params, tables, icel);
}

}  // namespace

void file8b_rescan() {
  run::Params params;
  run::read_params(params);
  run::check_capacity(params, sweep_fits(params));
  run::open_results(params);
  recio::open(run::kPointUnit, params.nomfic, recio::Status::kOld);

  static run::Tables tables;  // every cell's row of the tables is written once, by its scan
  const auto annee = year_table(params);
  SweepStep step(params);
  while (step.next()) {
    scan_cell(params, annee, tables, step.icel(), step.xcent(), step.ycent());
  }
  recio::close(run::kPointUnit);
  recio::close(run::kNormalisedUnit);
  recio::close(run::kMeasuredUnit);
  recio::close(run::kParamsUnit);
  recio::stop();
}

}  // namespace rescan
