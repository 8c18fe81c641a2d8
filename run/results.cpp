// Writing the result files "massbaln" and "massbal".
#include <array>

#include "recio/recio.hpp"
#include "run/internal.hpp"
#include "run/layout.hpp"
#include "run/run.hpp"

namespace run {
namespace {

const recio::Format& header_format() {
  static const recio::Format f(layout::kHeaderFormat);
  return f;
}
const recio::Format& position_format() {
  static const recio::Format f(layout::kPositionFormat);
  return f;
}
const recio::Format& values_format() {
  static const recio::Format f(layout::kValuesFormat);
  return f;
}
const recio::Format& codes_format() {
  static const recio::Format f(layout::kCodesFormat);
  return f;
}

int years(const Params& params) { return params.nannee > 0 ? params.nannee : 0; }

}  // namespace

void open_results(const Params& params) {
  recio::open(kNormalisedUnit, kNormalisedFile);
  recio::open(kMeasuredUnit, kMeasuredFile);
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

std::string detail::position_text(float x, float y) {
  const recio::Value values[] = {x, y, 0.0f};
  return recio::edit(position_format(), values, 3).front();
}

}  // namespace run
