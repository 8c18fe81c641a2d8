// The cells' accumulators: one pass over the point data file, then the closing of each cell.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recio/recio.hpp"
#include "run/run.hpp"
#include "run/search.hpp"

namespace run {

using detail::first_within;

void add_record(const Params& params, Tables& tables, int icel, int year, double z, double value) {
  if (z > kMinZ) {
    float& z_sum = tables.zcel[icel - 1];
    z_sum = static_cast<float>(static_cast<double>(z_sum) + z);
    ++tables.nbz[icel - 1];
  }
  const int k = year_index(params, year);
  if (k == 0) return;
  Tables::YearSum& s = tables.year_sums[Tables::at(icel, k)];
  if (std::fabs(s.sum) > kRestartBound) {
    s.sum += value;
    s.count += 1;
  } else {
    // A sum within the bound of zero, a NaN sum included, begins anew with this value.
    s.sum = value;
    s.count = 1;
    tables.p[Tables::at(icel, k)] = 1;
  }
}

void aggregate(const Params& params, const Sweep& sweep, Tables& tables, ReadStats* stats) {
  *stats = ReadStats{};
  // Every visited cell starts from zero.
  for (int icel = 1; icel <= sweep.cells; ++icel) {
    tables.zcel[icel - 1] = 0;
    tables.nbz[icel - 1] = 0;
    for (int k = 1; k <= params.nannee; ++k) {
      tables.year_sums[Tables::at(icel, k)] = {};
      tables.bilan1[Tables::at(icel, k)] = 0;
      tables.p[Tables::at(icel, k)] = 0;
    }
  }
  const double half = params.pas / 2;
  const double inverse_pas = 1 / params.pas;

  // The year sums are far larger than the processor's nearer caches and each record lands
  // on a slot of its own, so the additions trail the search by a few records: the slot of
  // an addition is fetched when its cell is found and added to when the queue is full.  The
  // queue keeps file order, so every cell still sees its records in the order of the file.
  struct Addition {
    int icel;
    int year;
    double z;
    double value;
  };
  constexpr int kQueue = 16;
  Addition queue[kQueue];
  long queued = 0;
  auto add = [&](const Addition& a) {
    Addition& slot = queue[queued % kQueue];
    if (queued >= kQueue) add_record(params, tables, slot.icel, slot.year, slot.z, slot.value);
    slot = a;
    ++queued;
    if (const int k = year_index(params, a.year); k != 0) {
      __builtin_prefetch(&tables.year_sums[Tables::at(a.icel, k)]);
    }
  };

  int year = 0;
  double x = 0, y = 0, z = 0, value = 0;
  while (recio::read_list(kPointUnit, {year, x, y, z, value}, recio::Branch::kEnd) ==
         recio::kDone) {
    ++stats->records;
    if (const recio::ReadSpan span = recio::last_read(kPointUnit);
        span.last_line != span.first_line) {
      if (stats->multi_line++ == 0) stats->first_multi_line = span.first_line;
    }
    if (x < kMinX) continue;
    bool in_a_cell = false;
    for (int r = first_within(sweep.row_y.data(), 0, sweep.rows, y, half, inverse_pas);
         r < sweep.rows && y - sweep.row_y[r] > -half; ++r) {
      const int last = sweep.row_first[r + 1];
      for (int c = first_within(sweep.xcent.data(), sweep.row_first[r], last, x, half, inverse_pas);
           c < last && x - sweep.xcent[c] > -half; ++c) {
        add({c + 1, year, z, value});
        in_a_cell = true;
      }
    }
    if (in_a_cell && year_index(params, year) != 0) ++stats->in_grid_and_years;
  }
  for (long i = std::max(0L, queued - kQueue); i < queued; ++i) {
    const Addition& a = queue[i % kQueue];
    add_record(params, tables, a.icel, a.year, a.z, a.value);
  }
}

bool close_cell(const Params& params, Tables& tables, int icel, double xcent, double ycent) {
  double somcod = 0;
  for (int k = 1; k <= params.nannee; ++k) {
    const Tables::YearSum& s = tables.year_sums[Tables::at(icel, k)];
    if (s.count == 0) continue;
    tables.bilan1[Tables::at(icel, k)] = s.sum / s.count;
    somcod += tables.p[Tables::at(icel, k)];
  }
  const bool accepted = std::fabs(somcod) >= kAcceptBound;
  if (accepted) {
    tables.xcel[icel - 1] = static_cast<float>(xcent);
    tables.ycel[icel - 1] = static_cast<float>(ycent);
    float& zcel = tables.zcel[icel - 1];
    // No guard: a cell without any z above 10 gets 0 / 0, a NaN, as its mean height.
    zcel = static_cast<float>(static_cast<double>(zcel) / tables.nbz[icel - 1]);
  }
  return accepted;
}

}  // namespace run
