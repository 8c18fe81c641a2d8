// The result files "massbaln" and "massbal", and the run from start to stop.
#include <array>

#include "recio/recio.hpp"
#include "run/run.hpp"

namespace run {
namespace {

const recio::Format& header_format() {
  static const recio::Format f("(80(i6,1x))");
  return f;
}
const recio::Format& position_format() {
  static const recio::Format f("(f10.2,2x,f10.2,2x,f10.2)");
  return f;
}
const recio::Format& values_format() {
  static const recio::Format f("(80(f6.2,1x))");
  return f;
}
const recio::Format& codes_format() {
  static const recio::Format f("(2x,80(i1,6x))");
  return f;
}

int years(const Params& params) { return params.nannee > 0 ? params.nannee : 0; }

}  // namespace

void open_results(const Params& params) {
  recio::open(kNormalisedUnit, "massbaln");
  recio::open(kMeasuredUnit, "massbal");
  std::array<recio::Value, kMaxYears> annee;
  for (int k = 1; k <= years(params); ++k) {
    // 4-byte arithmetic, wrapping as the year table does.
    annee[k - 1] = static_cast<int>(static_cast<unsigned>(params.first_year) + (k - 1u));
  }
  recio::write_formatted(kNormalisedUnit, header_format(), annee.data(), years(params));
  recio::write_formatted(kMeasuredUnit, header_format(), annee.data(), years(params));
}

void write_cell(const Params& params, const Tables& tables, int icel) {
  const int n = years(params);
  const float m = tables.zcel[icel - 1];
  const double t = params.coef0 + params.coef1 * m;
  const double u = params.coef2 * (static_cast<double>(m) * m);
  const double facnor = (t + u) / params.divis;

  std::array<recio::Value, kMaxYears> measured, normalised, codes;
  for (int k = 1; k <= n; ++k) {
    const double mean = tables.bilan1[Tables::at(icel, k)];
    measured[k - 1] = mean;
    normalised[k - 1] = mean / facnor;
    codes[k - 1] = tables.p[Tables::at(icel, k)];
  }
  const std::initializer_list<recio::Value> position = {tables.xcel[icel - 1],
                                                        tables.ycel[icel - 1], m};
  recio::write_formatted(kNormalisedUnit, position_format(), position);
  recio::write_formatted(kMeasuredUnit, position_format(), position);
  recio::write_formatted(kNormalisedUnit, values_format(), normalised.data(), n);
  recio::write_formatted(kNormalisedUnit, codes_format(), codes.data(), n);
  recio::write_formatted(kMeasuredUnit, values_format(), measured.data(), n);
  recio::write_formatted(kMeasuredUnit, codes_format(), codes.data(), n);
}

void file8b() {
  Params params;
  read_params(params);
  static Sweep sweep;  // fixed tables, set up once before the run
  static Tables tables;
  check_capacity(params, lay_out(params, sweep));
  open_results(params);
  recio::open(kPointUnit, params.nomfic, recio::Status::kOld);
  ReadStats stats;
  if (sweep.cells > 0) aggregate(params, sweep, tables, &stats);
  for (int icel = 1; icel <= sweep.cells; ++icel) {
    if (close_cell(params, tables, icel, sweep.xcent[icel - 1], sweep.ycent[icel - 1])) {
      write_cell(params, tables, icel);
    }
  }
  recio::close(kPointUnit);
  recio::close(kNormalisedUnit);
  recio::close(kMeasuredUnit);
  recio::close(kParamsUnit);
  recio::stop();
}

}  // namespace run
