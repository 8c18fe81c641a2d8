// The cells' accumulators: one pass over the point data file, then the closing of each cell.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "recio/recio.hpp"
#include "run/chunks.hpp"
#include "run/run.hpp"

namespace run {
namespace {

bool g_reference_reader = false;

// The reference: every record through read_list, in file order.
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
    chunks::for_each_cell(sweep, half, inverse_pas, point.x, point.y, [&](int icel) {
      chunks::apply(tables, chunks::addition_for(icel, k, point.z, point.value));
      in_a_cell = true;
    });
    if (in_a_cell && k != 0) ++stats->in_grid_and_years;
  }
}

}  // namespace

namespace chunks {
void set_reference_reader(bool on) { g_reference_reader = on; }
}  // namespace chunks

void add_record(const Params& params, Tables& tables, int icel, int year, double z, double value) {
  chunks::apply(tables, chunks::addition_for(icel, year_index(params, year), z, value));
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
  if (!g_reference_reader) {
    // The file open on unit 11, by the name recio opened it with.
    const std::string path = params.point_file();
    struct stat st {};
    const std::uint64_t bytes =
        ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const chunks::Options options = chunks::options_from_environment(bytes);
    if (chunks::read_points(path.c_str(), options, params, sweep, tables, stats)) return;
  }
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
