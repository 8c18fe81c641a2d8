// Whether the data fit a glacier: their mean position in longitude and latitude, and their
// heights against the hypsometry.
#include <cmath>
#include <string>

#include "bilan/bilan.hpp"
#include "bilan/internal.hpp"
#include "plot/plot.hpp"
#include "recio/recio.hpp"
#include "tool/tool.hpp"

namespace bilan {

// Takes the plain average of x and y over the samples of all years, then transforms that single
// point to EPSG:4326. A point sampled in five years therefore counts five times. lon and lat are
// written only on success.
bool mean_lon_lat(const Input& input, const std::string& wkt, double* lon, double* lat,
                  std::string* error) {
  double x = 0, y = 0, n = 0;
  for (const auto& samples : input.samples) {
    for (const Sample& s : samples) {
      x += s.x;
      y += s.y;
      ++n;
    }
  }
  if (n == 0) {
    *error = input.source + ": no data to find the glacier from";
    return false;
  }
  x /= n;
  y /= n;
  OGRSpatialReference from, to;
  // The CRS text comes from the user or a file, so PROJ and GDAL are kept from opening files or
  // the network to resolve it.
  const char* const options[] = {"ALLOW_NETWORK_ACCESS=NO", "ALLOW_FILE_ACCESS=NO", nullptr};
  bool read = false;
  {
    // Holds only for this block, in which a CRS that does not read is reported through `error`.
    const tool::QuietGdal quiet;
    read = from.SetFromUserInput(wkt.c_str(), options) == OGRERR_NONE &&
           to.importFromEPSG(4326) == OGRERR_NONE;
  }
  if (!read) {
    *error = "the CRS of the data does not read: " + recio::quote(wkt);
    return false;
  }
  // Without this, EPSG:4326 gives latitude first and the two results would come out swapped.
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const tool::Transform t(OGRCreateCoordinateTransformation(&from, &to));
  if (t == nullptr || !t->Transform(1, &x, &y) || !std::isfinite(x) || !std::isfinite(y)) {
    *error = "the data's mean position " + plot::fixed(x, 1) + " " + plot::fixed(y, 1) +
             " does not transform to longitude and latitude";
    return false;
  }
  *lon = x;
  *lat = y;
  return true;
}

// A footprint is made of the data's own cells, so there is nothing to compare and it passes.
// Otherwise a small share of samples beyond gives a note and a larger one an error; only one of
// the two is written.
bool heights_fit(const Hypsometry& h, const Input& input, std::string* note, std::string* error) {
  if (h.bands.empty() || h.footprint) return true;
  const Band& bottom = h.bands.front();
  const Band& top = h.bands.back();
  // The margin is the height of the end band on that side: bands from 1000 to 1400 m, the lowest
  // 50 m high and the highest 100 m, admit 950 to 1500 m.
  const double lo = h.z_low() - (bottom.z_max - bottom.z_min);
  const double hi = h.z_high() + (top.z_max - top.z_min);
  long long beyond = 0, total = 0;
  for (const auto& samples : input.samples) {
    for (const Sample& s : samples) {
      beyond += s.z < lo || s.z > hi;
      ++total;
    }
  }
  if (beyond == 0) return true;
  const std::string noun = input.noun();
  const std::string what =
      count_of(beyond, noun) + " of " + std::to_string(total) + " (their heights " +
      plot::fixed(input.z_lo, 0) + "-" + plot::fixed(input.z_hi, 0) + " m) " +
      (beyond == 1 ? "stands" : "stand") + " beyond the hypsometry's " + plot::fixed(h.z_low(), 0) +
      "-" + plot::fixed(h.z_high(), 0) + " m (" + h.source + ") by more than a band";
  if (beyond <= kBeyondShare * static_cast<double>(total)) {
    *note = what;
    return true;
  }
  *error = what + ": is it the glacier they were measured on? (--force to go on)";
  return false;
}

}  // namespace bilan
