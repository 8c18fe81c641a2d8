// The cells' accumulators: what a record adds to a cell, one pass over the point data file,
// then the closing of each cell.
#include "run/aggregate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recio/recio.hpp"
#include "run/pointread/pointread.hpp"
#include "run/run.hpp"

namespace run {
namespace detail {

void apply(Tables& tables, const Addition& a) {
  if (a.z > kMinZ) {
    float& z_sum = tables.zcel[a.cell];
    z_sum = static_cast<float>(static_cast<double>(z_sum) + a.z);
    int& count = tables.nbz[a.cell];
    count = static_cast<int>(static_cast<std::uint32_t>(count) + 1u);
  }
  if (a.slot < 0) return;
  Tables::YearSum& s = tables.year_sums[a.slot];
  if (s.sum > kRestartBound || s.sum < -kRestartBound) {
    s.sum += a.value;
    s.count += 1;
  } else {
    s.sum = a.value;
    s.count = 1;
    tables.p[a.slot] = 1;
  }
}

void apply_all(Tables& tables, const Addition* a, std::size_t n) {
  // Far enough ahead for the memory's latency, near enough for the slots to stay in the cache.
  constexpr std::size_t kAhead = 32;
  for (std::size_t i = 0; i < n && i < kAhead; ++i) prefetch(tables, a[i]);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetch(tables, a[i + kAhead]);
    apply(tables, a[i]);
  }
}

}  // namespace detail

namespace {

// The reference: every record through read_list, in file order, its cells by the search.
void read_with_read_list(const Params& params, const Sweep& sweep, Tables& tables,
                         ReadStats* stats) {
  const double half = params.pas / 2;
  const double inverse_pas = 1 / params.pas;
  Point point;
  recio::ReadSpan span;
  while (read_point(kPointUnit, &point, recio::Branch::kEnd, nullptr, &span) == recio::kDone) {
    stats->count(span);
    bool in_a_cell = false;
    const int k = year_index(params, point.year);
    detail::for_each_cell(sweep, nullptr, half, inverse_pas, point.x, point.y, [&](int icel) {
      detail::apply(tables, detail::addition_for(icel, k, point));
      in_a_cell = true;
    });
    if (in_a_cell && k != 0) ++stats->in_grid_and_years;
  }
}

}  // namespace

void add_record(const Params& params, Tables& tables, int icel, int year, double z, double value) {
  Point p;
  p.z = z;
  p.value = value;
  detail::apply(tables, detail::addition_for(icel, year_index(params, year), p));
}

void clear_cells(const Params& params, const Sweep& sweep, Tables& tables) {
  for (int icel = 1; icel <= sweep.cells; ++icel) {
    tables.zcel[icel - 1] = 0;
    tables.nbz[icel - 1] = 0;
    for (int k = 1; k <= params.nannee; ++k) {
      tables.year_sums[Tables::at(icel, k)] = {};
      tables.bilan1[Tables::at(icel, k)] = 0;
      tables.p[Tables::at(icel, k)] = 0;
    }
  }
}

void aggregate(const Params& params, const Sweep& sweep, Tables& tables, ReadStats* stats) {
  *stats = ReadStats{};
  clear_cells(params, sweep, tables);
  if (pointread::read_points(params, sweep, tables, stats)) return;
  read_with_read_list(params, sweep, tables, stats);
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
