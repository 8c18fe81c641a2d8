// Coordinate reference systems: parsed from what a user wrote without network or file access,
// read from the CRS files beside a run, written as WKT, compared, and held against their area
// of use.
#include <cpl_conv.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "recio/recio.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace tool {
namespace {

namespace fs = std::filesystem;

// What a message shows of a text the user wrote: quoted, escaped, and cut (recio's quote).
std::string shown(std::string_view text) { return recio::quote(text); }

// AUTHORITY:CODE, as EPSG:25832 or ESRI:102100.
bool is_authority_code(std::string_view t) {
  const std::size_t colon = t.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == t.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(t[0]))) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return std::all_of(t.begin() + static_cast<std::ptrdiff_t>(colon) + 1, t.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// A WKT keyword and its opening bracket: PROJCRS[, GEOGCS[, COMPOUNDCRS[ ...
bool is_wkt(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (std::isalpha(static_cast<unsigned char>(t[i])) || t[i] == '_')) ++i;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  return i > 0 && i < t.size() && (t[i] == '[' || t[i] == '(');
}

// Degrees to a thousandth, in plain decimals, without the sign of a zero that rounding leaves.
std::string degrees(double v) { return recio::plain(std::round(v * 1000) / 1000 + 0.0); }

bool is_proj_string(std::string_view t) {
  return t.substr(0, 6) == "+proj=" && t.find("+init") == std::string_view::npos;
}

// The name of `srs` for maps and messages, with its authority code when it has one.
std::string name_of(const OGRSpatialReference& srs) {
  std::string name = srs.GetName() != nullptr ? srs.GetName() : "unnamed CRS";
  const char* authority = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  if (authority != nullptr && code != nullptr) {
    name += std::string(" (") + authority + ":" + code + ")";
  }
  return name;
}

// `srs` written with the export `options`, or empty when GDAL cannot write it.
std::string wkt_of(const OGRSpatialReference& srs, const char* const* options) {
  char* text = nullptr;
  std::string out;
  if (srs.exportToWkt(&text, options) == OGRERR_NONE && text != nullptr) out = text;
  CPLFree(text);
  return out;
}

bool fill(const OGRSpatialReference& srs, const std::string& origin, Crs* crs, std::string* error) {
  const char* const wkt2[] = {"FORMAT=WKT2_2019", "MULTILINE=YES", nullptr};
  const char* const esri[] = {"FORMAT=WKT1_ESRI", nullptr};
  Crs c;
  c.wkt = wkt_of(srs, wkt2);
  c.prj_wkt = wkt_of(srs, esri);
  if (c.wkt.empty() || c.prj_wkt.empty()) {
    *error = origin + ": GDAL cannot write the CRS " + name_of(srs) + " as WKT";
    return false;
  }
  c.name = name_of(srs);
  c.origin = origin;
  c.geographic = srs.IsGeographic() != 0;
  *crs = std::move(c);
  return true;
}

}  // namespace

bool parse_crs(std::string_view text, const std::string& origin, CrsForms forms, Crs* crs,
               std::string* error) {
  const std::string definition(trim(text));
  const bool proj = forms == CrsForms::kAlsoProj && is_proj_string(definition);
  if (!is_authority_code(definition) && !is_wkt(definition) && !proj) {
    *error =
        origin + ": " +
        (definition.empty() ? std::string("no CRS given") : shown(definition) + " is not a CRS") +
        ": give an authority code such as EPSG:25832 or a WKT" +
        (forms == CrsForms::kAlsoProj ? " or a PROJ string (+proj=...)" : "");
    return false;
  }
  start_gdal();
  OGRSpatialReference srs;
  // PROJ's database is the one source: no URL is fetched and no file named in the text read.
  const char* const options[] = {"ALLOW_NETWORK_ACCESS=NO", "ALLOW_FILE_ACCESS=NO", nullptr};
  OGRErr rc = OGRERR_NONE;
  std::string cause;
  {
    const QuietGdal quiet;
    rc = srs.SetFromUserInput(definition.c_str(), options);
    cause = gdal_cause("");
  }
  if (rc != OGRERR_NONE) {
    *error = origin + ": not a CRS GDAL knows: " + shown(definition) +
             (cause.empty() ? "" : " (" + cause + ")");
    return false;
  }
  return fill(srs, origin, crs, error);
}

bool read_crs_file(const std::string& path, Crs* crs, bool* found, std::string* error) {
  *found = false;
  std::error_code ec;
  if (!fs::exists(path, ec)) return true;
  *found = true;
  std::string content;
  if (fs::is_directory(path, ec)) {
    *error = path + ": cannot read it: it is a folder";
    return false;
  }
  if (!staging::read_file(path, &content, error)) return false;
  // Comment lines and blank lines go; what is left is one authority code or one WKT, which may
  // run over many lines.
  std::string definition;
  int first_line = 0, n = 0;
  for (const std::string_view line : split_lines(content)) {
    ++n;
    const std::string_view t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (first_line == 0) first_line = n;
    definition += std::string(t) + "\n";
  }
  if (first_line == 0) {
    *error = path + ": names no CRS (every line is blank or a comment)";
    return false;
  }
  return parse_crs(definition, path + ":" + std::to_string(first_line), CrsForms::kWktOrCode, crs,
                   error);
}

bool crs_from_option(std::string_view text, const std::string& option, Crs* crs,
                     std::string* error) {
  const std::string path(trim(text));
  std::error_code ec;
  if (!path.empty() && fs::is_regular_file(path, ec)) {
    bool found = false;
    return read_crs_file(path, crs, &found, error);
  }
  return parse_crs(path, option, CrsForms::kAlsoProj, crs, error);
}

std::string crs_sidecar(const std::string& point_file) { return point_file + kCrsSidecar; }

bool crs_of_run(const std::string& params_path, const std::string& point_file, Crs* crs,
                std::string* error) {
  const fs::path folder = fs::path(params_path).parent_path();
  bool found = false;
  if (!read_crs_file((folder / kCrsFile).string(), crs, &found, error)) return false;
  if (found || point_file.empty()) return true;
  return read_crs_file(crs_sidecar((folder / point_file).string()), crs, &found, error);
}

std::string crs_file_text(const Crs& crs) { return "# " + crs.name + "\n" + crs.wkt + "\n"; }

bool srs_of(const Crs& crs, OGRSpatialReference* srs, std::string* error) {
  if (srs->importFromWkt(crs.wkt.c_str()) != OGRERR_NONE) {
    *error = crs.origin + ": the WKT of " + crs.name + " does not read back";
    return false;
  }
  // x is the easting or longitude, y the northing or latitude, whatever the authority says.
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return true;
}

bool same_crs(const Crs& a, const Crs& b) {
  OGRSpatialReference sa, sb;
  std::string error;
  if (!srs_of(a, &sa, &error) || !srs_of(b, &sb, &error)) return false;
  const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                 "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
  return sa.IsSame(&sb, options) != 0;
}

bool crs_holds(const Crs& crs, double x_min, double y_min, double x_max, double y_max,
               std::string* error) {
  OGRSpatialReference srs, wgs84;
  if (!srs_of(crs, &srs, error)) return false;
  double west = 0, south = 0, east = 0, north = 0;
  const char* area = nullptr;
  if (!srs.GetAreaOfUse(&west, &south, &east, &north, &area)) return true;  // none known
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  Transform to_degrees;
  {
    const QuietGdal quiet;
    to_degrees.reset(OGRCreateCoordinateTransformation(&srs, &wgs84));
  }
  if (!to_degrees) return true;  // nothing to hold the box against
  if (east < west) east += 360;  // an area across the antimeridian
  // A projected CRS serves somewhat beyond the area its authority states (a zone of a
  // transverse Mercator projection is used a few degrees past its edges), so the area is
  // widened by kCrsAreaMargin degrees on every side.
  const double xs[] = {x_min, (x_min + x_max) / 2, x_max};
  const double ys[] = {y_min, (y_min + y_max) / 2, y_max};
  for (const double x : xs) {
    for (const double y : ys) {
      double lon = x, lat = y;
      bool ok = false;
      {
        const QuietGdal quiet;
        ok = to_degrees->Transform(1, &lon, &lat) != 0 && std::isfinite(lon) && std::isfinite(lat);
      }
      if (ok && lon < west - kCrsAreaMargin) lon += 360;
      const bool inside = ok && lat >= south - kCrsAreaMargin && lat <= north + kCrsAreaMargin &&
                          lon >= west - kCrsAreaMargin && lon <= east + kCrsAreaMargin;
      if (inside) continue;
      *error = crs.origin + ": the grid's point " + recio::plain(x) + " " + recio::plain(y) +
               (ok ? " lies at longitude " + degrees(lon) + ", latitude " + degrees(lat) + ","
                   : " is not a position in it,") +
               " outside the area of use of " + crs.name + " (" + (area != nullptr ? area : "") +
               "): the coordinates are in another CRS";
      return false;
    }
  }
  return true;
}

}  // namespace tool
