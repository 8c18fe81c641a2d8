// glaciers: the glaciers of the region, as the shipped RGI 6.0 attribute table of
// Scandinavia and the NVE-to-RGI link table give them: read, named by an RGIId, an NVE
// glacier id or a name written with or without its accents, or found from where the data
// stand and the heights they reach.  `releve import` checks the heights of a glacier's records
// against it; `bilan` takes the glacier's hypsometry by it.
//
// Statuses.  Nothing throws across this interface.  A routine that can fail returns false and
// sets `error` to one line: "PATH:LINE: cause" for a table, or what was looked for and the
// nearest candidates.
#ifndef FILE8B_GLACIERS_GLACIERS_HPP_
#define FILE8B_GLACIERS_GLACIERS_HPP_

#include <string>
#include <string_view>
#include <vector>

namespace glaciers {

// A glacier of the RGI attribute table.
struct Glacier {
  std::string rgi_id, glims_id, name;
  double lon = 0, lat = 0;  // its centre, degrees
  double area = 0;          // km²
  double z_min = 0, z_med = 0, z_max = 0;
  std::string nve_id;  // when the link table names it
};

// The glaciers of an RGI attribute table and the files they were read from.
struct Inventory {
  std::vector<Glacier> glaciers;
  std::string source, links_source;
};

// Reads the RGI attribute table (RGIId,GLIMSId,Name,CenLon,CenLat,Area,Zmin,Zmed,Zmax,...).
// Fails on a missing column or a field that is not a number.
bool read_inventory(const std::string& path, Inventory* out, std::string* error);

// Reads the NVE-to-RGI link table (glacier_id,RGIId,...) and sets the NVE id of the glaciers
// of `inventory` it names.  Fails on a missing column.
bool read_links(const std::string& path, Inventory* inventory, std::string* error);

// `name` as RGI writes names, for matching: lower case, å as aa, æ and ä as ae, ø and ö as
// oe, ü as ue, other letters without their accents, runs of blanks as one.
std::string folded_name(std::string_view name);

// The glacier `query` names: an RGIId, an NVE glacier id (digits), or a name matched without
// case and accents.  Fails when none matches (naming the glaciers whose names hold it, or
// else differ from it by up to two letters), or when a name matches several (listing them
// with their ids, areas and heights).
bool find_glacier(const Inventory& inventory, std::string_view query, const Glacier** found,
                  std::string* error);

// The glacier found from the data: among those whose heights hold the data's heights (within
// kLocateTolerance), the one whose centre lies nearest the data's mean position.
struct Located {
  const Glacier* glacier = nullptr;
  double distance_km = 0;  // from the data's mean position to the glacier's centre
  int candidates = 0;      // glaciers whose heights hold the data's
};

// How far the data's heights may reach beyond the RGI's Zmin and Zmax (of an outline of about
// 2000; stakes of other decades stand a little beyond), and how far a glacier's centre may lie.
inline constexpr double kLocateTolerance = 100;  // m: two bands of the RGI hypsometry
inline constexpr double kMaxDistanceKm = 25;

// The great-circle distance in km between two points given in degrees (a sphere of 6371 km).
double distance_km(double lon1, double lat1, double lon2, double lat2);

// Finds the glacier of data standing at (lon, lat) at heights z_lo..z_hi.  Fails, naming
// the nearest glacier of any height, when no glacier holds the heights within kMaxDistanceKm.
bool locate_glacier(const Inventory& inventory, double lon, double lat, double z_lo, double z_hi,
                    Located* out, std::string* error);

// The shipped data file `name` ("rgi/08_rgi60_Scandinavia.csv"): from share/file8b/ under the
// prefix above the running program's bin/ when installed, or else from the source tree's
// examples/.
std::string shipped(const std::string& name);

}  // namespace glaciers

#endif  // FILE8B_GLACIERS_GLACIERS_HPP_
