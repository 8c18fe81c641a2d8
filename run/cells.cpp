// Which cells a record falls in, the run's years and the year index of a record.
#include <cstdint>
#include <vector>

#include "run/run.hpp"
#include "run/search.hpp"

namespace run {

int find_cells(const Params& params, const Sweep& sweep, double x, double y, int* icels,
               int capacity) {
  const double half = params.pas / 2;
  const double inverse_pas = 1 / params.pas;
  int found = 0;
  detail::for_each_centre(sweep, half, inverse_pas, x, y, [&](int icel) {
    if (found < capacity) icels[found] = icel;
    ++found;
  });
  return found;
}

std::int32_t year_at(const Params& params, int k) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(params.first_year) +
                                   (static_cast<std::uint32_t>(k) - 1u));
}

std::vector<std::int32_t> years_of(const Params& params) {
  std::vector<std::int32_t> years;
  for (int k = 1; k <= params.nannee; ++k) years.push_back(year_at(params, k));
  return years;
}

int year_index(const Params& params, int year) {
  // annee(k) is the first year + k - 1 in 4-byte arithmetic, so k follows from the
  // difference taken modulo 2^32.
  const std::uint32_t offset =
      static_cast<std::uint32_t>(year) - static_cast<std::uint32_t>(params.first_year);
  // A select rather than a branch: records of years outside the run come in no order.
  const std::uint32_t years = params.nannee > 0 ? static_cast<std::uint32_t>(params.nannee) : 0;
  return static_cast<int>((offset + 1) & -static_cast<std::uint32_t>(offset < years));
}

}  // namespace run
