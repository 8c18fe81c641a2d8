// The per-cell rescan: the sweep, and for every cell a full read of the point data file.
#include "tests/rescan_reference.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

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

// The year table of the run: annee(k) = first year + k - 1, in wrapping 4-byte arithmetic.
std::array<std::int32_t, run::kMaxYears + 1> year_table(const run::Params& params) {
  std::array<std::int32_t, run::kMaxYears + 1> annee{};
  for (int k = 1; k <= params.nannee; ++k) {
    annee[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(params.first_year) +
                                         static_cast<std::uint32_t>(k - 1));
  }
  return annee;
}

// Cells left out with data in one year only, for the note of an empty run.
int one_year_cells_ = 0;
// Per record of the file, whether it was already counted as in the grid and the years.
std::vector<bool> counted_;

// Reads the whole point data file for cell `icel` at (xcent, ycent), closes the cell and
// writes it to both result files when it has data in at least two years; true when written.
// The first cell's scan counts the records for `reads`.
bool scan_cell(const run::Params& params, const std::array<std::int32_t, run::kMaxYears + 1>& annee,
               run::Tables& tables, int icel, double xcent, double ycent, run::ReadStats* reads) {
  std::array<double, run::kMaxYears + 1> somann{};
  std::array<int, run::kMaxYears + 1> nbann{};
  float zcel = 0;
  int nbz = 0;
  const double half = params.pas / 2;

  recio::rewind(run::kPointUnit);
  run::Point point;
  const auto& [year, x, y, z, value] = point;
  recio::ReadSpan span;
  for (std::size_t record = 0; run::read_point(run::kPointUnit, &point, recio::Branch::kEnd,
                                               nullptr, &span) == recio::kDone;
       ++record) {
    if (icel == 1) {
      reads->count(span);
      counted_.push_back(false);
    }
    if (x < kSmallestX) continue;
    if (!(std::fabs(x - xcent) < half)) continue;
    if (!(std::fabs(y - ycent) < half)) continue;
    bool in_years = false;
    for (int k = 1; k <= params.nannee; ++k) in_years |= annee[k] == year;
    if (in_years && !counted_[record]) {
      counted_[record] = true;
      ++reads->in_grid_and_years;
    }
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
  if (!(std::fabs(somcod) >= kTwoYears)) {
    if (somcod == 1) ++one_year_cells_;
    return false;
  }
  tables.xcel[icel - 1] = static_cast<float>(xcent);
  tables.ycel[icel - 1] = static_cast<float>(ycent);
  // Without any z above 10 this is 0 / 0, a NaN, as in file8b.
  tables.zcel[icel - 1] = static_cast<float>(static_cast<double>(zcel) / nbz);
  run::write_cell(params, tables, icel);
  return true;
}

}  // namespace

void file8b_rescan() {
  run::Params params;
  static run::Sweep layout;  // the capacity check only: the cells come from SweepStep
  run::prepare(params, layout);
  run::open_results(params);
  run::open_points(params);

  static run::Tables tables;  // every cell's row of the tables is written once, by its scan
  const auto annee = year_table(params);
  run::ReadStats reads;
  run::CellStats cells;
  SweepStep step(params);
  while (step.next()) {
    ++cells.visited;
    if (scan_cell(params, annee, tables, step.icel(), step.xcent(), step.ycent(), &reads)) {
      ++cells.written;
    }
  }
  cells.one_year = one_year_cells_;
  run::finish(reads, cells);
}

}  // namespace rescan
