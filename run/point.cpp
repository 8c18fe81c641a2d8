// The one read of a point record.
#include <string>

#include "recio/recio.hpp"
#include "run/run.hpp"

namespace run {

int read_point(int unit, Point* point, recio::Branch branch, std::string* message,
               recio::ReadSpan* span) {
  const int rc = recio::read_list(unit, {point->year, point->x, point->y, point->z, point->value},
                                  branch, message);
  if (span != nullptr) *span = recio::last_read(unit);
  return rc;
}

}  // namespace run
