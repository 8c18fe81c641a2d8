// The coordinate reference system: from --crs or from the side file beside the parameters.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "carte/carte.hpp"
#include "recio/recio.hpp"
#include "tool/tool.hpp"

namespace carte {
namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string_view s) { return std::string(tool::trim(s)); }

// An empty file still succeeds with an empty text, because inserting nothing sets the fail bit on
// `s` and not on `f`; crs_from_text then reports that no CRS was given.
bool slurp(const fs::path& path, std::string* text) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  *text = s.str();
  return !f.bad();
}

// The name of `srs` for a map, with its authority code when it has one.
std::string name_of(const OGRSpatialReference& srs) {
  std::string name = srs.GetName() != nullptr ? srs.GetName() : "unnamed CRS";
  // A null key asks for the authority of the CRS as a whole, not of a part such as its datum. With
  // both halves present the name reads like "ETRS89 / UTM zone 32N (EPSG:25832)".
  const char* authority = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  if (authority != nullptr && code != nullptr) {
    name += std::string(" (") + authority + ":" + code + ")";
  }
  return name;
}

}  // namespace

// Turns a code, a WKT or PROJ string, or the path of a file holding one into `*crs`. On failure it
// sets `*error` and leaves `*crs` as it was.
bool crs_from_text(std::string_view text, const std::string& origin, Crs* crs, std::string* error) {
  std::string definition = trimmed(text);
  std::string from = origin;
  // With an error code the file test returns false instead of throwing, which matters for a long
  // WKT string that the system refuses as a path.
  std::error_code ec;
  // A file holding the definition; read here, so that GDAL itself opens no file or URL.
  if (!definition.empty() && fs::is_regular_file(definition, ec)) {
    std::string content;
    if (!slurp(definition, &content)) {
      *error = origin + ": cannot read the CRS file " + definition;
      return false;
    }
    // From here on, errors and the stored origin name the file that held the definition, not the
    // option or line that named the file.
    from = definition;
    definition = trimmed(content);
  }
  if (definition.empty()) {
    *error = origin + ": no CRS given (an EPSG code such as EPSG:25832, a WKT or PROJ string, " +
             "or a file holding one)";
    return false;
  }
  OGRSpatialReference srs;
  const char* const options[] = {"ALLOW_NETWORK_ACCESS=NO", "ALLOW_FILE_ACCESS=NO", nullptr};
  OGRErr rc = OGRERR_NONE;
  std::string cause;
  {
    const tool::QuietGdal quiet;
    rc = srs.SetFromUserInput(definition.c_str(), options);
    cause = tool::gdal_cause("");
  }
  if (rc != OGRERR_NONE) {
    *error = from + ": not a CRS GDAL knows: " + recio::quote(definition) +
             (cause.empty() ? "" : " (" + cause + ")");
    return false;
  }
  // Both start null because the second export is skipped when the first fails, and CPLFree accepts
  // null. They are freed before either return.
  char* wkt = nullptr;
  char* prj = nullptr;
  const char* const esri[] = {"FORMAT=WKT1_ESRI", nullptr};
  const bool ok =
      srs.exportToWkt(&wkt) == OGRERR_NONE && srs.exportToWkt(&prj, esri) == OGRERR_NONE;
  if (ok) {
    crs->wkt = wkt;
    crs->prj_wkt = prj;
    crs->name = name_of(srs);
    crs->origin = from;
  }
  CPLFree(wkt);
  CPLFree(prj);
  if (!ok) {
    *error = from + ": GDAL cannot write " + recio::quote(definition) + " as WKT";
    return false;
  }
  return true;
}

// True does not mean that a CRS was found: without a side file it returns true and leaves `*crs`
// untouched.
bool crs_from_side_file(const std::string& params_path, Crs* crs, std::string* error) {
  const fs::path path = fs::path(params_path).parent_path() / kCrsFile;
  std::error_code ec;
  if (!fs::exists(path, ec)) return true;
  std::string content;
  if (fs::is_directory(path, ec) || !slurp(path, &content)) {
    *error = path.string() + ": cannot read it";
    return false;
  }
  std::istringstream lines(content);
  std::string line;
  // Blank and comment lines count too, so the origin gives the line as an editor shows it: a
  // comment, a blank line and then EPSG:25832 yield ":3".
  for (int n = 1; std::getline(lines, line); ++n) {
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    // A file named in it is found beside it.
    const fs::path beside = path.parent_path() / text;
    // Text that names no file beside the side file, such as a code or an absolute path, goes on
    // unchanged, and crs_from_text decides what it is.
    const bool names_file = fs::path(text).is_relative() && fs::is_regular_file(beside, ec);
    return crs_from_text(names_file ? beside.string() : text,
                         path.string() + ":" + std::to_string(n), crs, error);
  }
  *error = path.string() + ": names no CRS (every line is blank or a comment)";
  return false;
}

}  // namespace carte
