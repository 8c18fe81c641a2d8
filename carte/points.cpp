// The point data file, read record by record with the run's own read of a point record.
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "recio/recio.hpp"

namespace carte {

bool read_points(const std::string& path, std::vector<run::Point>* points, std::string* error) {
  constexpr int kUnit = run::kPointUnit;
  if (recio::open(kUnit, path, recio::Status::kOld, recio::Access::kSequential, 0,
                  recio::Branch::kError, error) != recio::kDone) {
    return false;
  }
  points->clear();
  run::Point p;
  for (;;) {
    const int rc = run::read_point(kUnit, &p, recio::Branch::kBoth, error);
    if (rc == recio::kEnd) break;
    if (rc != recio::kDone) {
      recio::close(kUnit);
      return false;
    }
    points->push_back(p);
  }
  recio::close(kUnit);
  return true;
}

}  // namespace carte
