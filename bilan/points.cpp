// The records of a point data file as the samples of a series, read with the run's reader.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "recio/recio.hpp"

namespace bilan {

// Reads a file of point records into an input that has one list of samples for each calendar year.
// The records are gathered first while the lowest and highest year are tracked, because the lists
// can be laid out only when both are known. On failure the function returns false and leaves the
// caller's input as it was, since it is assigned only at the very end.
bool read_points(const std::string& path, Input* out, std::string* error) {
  if (recio::open(run::kPointUnit, path, recio::Status::kOld, recio::Access::kSequential, 0,
                  recio::Branch::kError, error) != recio::kDone) {
    return false;
  }
  using Record = run::Point;
  std::vector<Record> records;
  std::int32_t lo = 0, hi = 0;            // the lowest and the highest year
  std::int64_t lo_line = 0, hi_line = 0;  // the lines they were read from
  Input in;
  in.kind = Input::Kind::kPoints;
  int rc = recio::kDone;
  for (;;) {
    Record r{};
    recio::ReadSpan span;
    rc = run::read_point(run::kPointUnit, &r, recio::Branch::kBoth, error, &span);
    if (rc == recio::kEnd) {
      // An incomplete last record is left out with a note and does not fail the read.
      if (span.failed_item > 0) {
        in.notes.push_back(path + ":" + std::to_string(span.first_line) +
                           ": the file ends inside a record (" + std::to_string(span.failed_item) +
                           " of its 5 values), left out");
      }
      break;
    }
    if (rc != recio::kDone) break;
    // Written as a negated test so that a NaN height, which compares false, would be left out too.
    if (!(r.z > run::kMinZ)) {
      ++in.no_height;
      continue;
    }
    // The first record kept sets both limits. The line numbers go with them, so that the message
    // about too many years can point at the records responsible.
    if (records.empty() || r.year < lo) {
      lo = r.year;
      lo_line = span.first_line;
    }
    if (records.empty() || r.year > hi) {
      hi = r.year;
      hi_line = span.first_line;
    }
    records.push_back(r);
  }
  // Closed before the result is looked at, so that the unit is released on failure as well.
  recio::close(run::kPointUnit);
  if (rc == recio::kError) return false;
  if (records.empty()) {
    *error = path + ": holds no record with a height (z above 10), so there is no profile to fit";
    return false;
  }
  // The difference is taken in 64 bits, as it could overflow 32. The limit bounds the lists built
  // below: 1990 together with 19900 would ask for 17911 years.
  if (static_cast<std::int64_t>(hi) - lo + 1 > run::kMaxYears) {
    *error = path + ": the records' years run from " + std::to_string(lo) + " (line " +
             std::to_string(lo_line) + ") to " + std::to_string(hi) + " (line " +
             std::to_string(hi_line) + "), more than " + std::to_string(run::kMaxYears) + " years";
    return false;
  }
  // Years without a record are included and keep an empty list: records of 1990 and 1993 give four
  // years. This makes year - lo the index of a year's list.
  for (std::int32_t year = lo; year <= hi; ++year) in.years.push_back(year);
  in.samples.resize(in.years.size());
  in.z_lo = in.z_hi = records[0].z;
  for (const Record& r : records) {
    in.samples[static_cast<std::size_t>(r.year - lo)].push_back({r.z, r.value, r.x, r.y});
    in.z_lo = std::min(in.z_lo, r.z);
    in.z_hi = std::max(in.z_hi, r.z);
  }
  in.source = path;
  *out = std::move(in);
  return true;
}

}  // namespace bilan
