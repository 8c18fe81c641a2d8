// The CF NetCDF file, built in memory with the netCDF library and written by the caller.
//
// The file is made whole in memory (nc_create_mem) and handed back as bytes, so that no HDF5
// handle ever holds a file on the disk: a full disk or a size limit is met by the plain write
// of the bytes, with its own cause, and nothing is left open at exit.  The library hands the
// HDF5 image over in blocks of 64 KiB, zeros after its end; the file is cut where its
// superblock says the file ends, as HDF5 itself writes it to a disk.  The projection attributes of
// the CRS are GDAL's (its netCDF driver knows the CF form of every projection): GDAL writes them
// into a small classic file held in an anonymous memory file, and they are copied from there.
#include <netcdf.h>
#include <netcdf_mem.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "carte/carte.hpp"
#include "tool/tool.hpp"

namespace carte {
namespace {

namespace fs = std::filesystem;

// The fill values of the variables.
constexpr double kFillValue = kNodata;
constexpr short kFillCode = -1;
constexpr int kDeflateLevel = 6;  // as GDAL's DEFLATE for the GeoTIFF stacks

// Where the HDF5 file `image` ends: the end-of-file address of its superblock (file format
// versions 0 to 3, at the start of the file), when only zeros follow it; else its whole size.
std::size_t hdf5_end(std::string_view image) {
  constexpr std::string_view kSignature("\x89HDF\r\n\x1a\n", 8);
  if (image.size() < 64 || image.substr(0, 8) != kSignature) return image.size();
  const auto version = static_cast<unsigned char>(image[8]);
  const std::size_t offsets = static_cast<unsigned char>(image[version <= 1 ? 13 : 9]);
  // Versions 0 and 1: the base address and the free-space address before it, after 24 bytes
  // of versions, sizes and node ranks (28 in version 1); versions 2 and 3: the base address and
  // the superblock extension address, after 12 bytes.
  const std::size_t at = (version == 0 ? 24 : version == 1 ? 28 : 12) + 2 * offsets;
  if (version > 3 || offsets != 8 || at + 8 > image.size()) return image.size();
  std::uint64_t end = 0;
  for (int i = 7; i >= 0; --i) end = end << 8 | static_cast<unsigned char>(image[at + i]);
  if (end > image.size() || image.find_first_not_of('\0', end) != std::string_view::npos) {
    return image.size();
  }
  return static_cast<std::size_t>(end);
}

// A netCDF file being made, which keeps the first failure of its calls.
class NcFile {
 public:
  explicit NcFile(int id) : id_(id) {}
  ~NcFile() {
    if (id_ >= 0) nc_abort(id_);
  }
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;

  int id() const { return id_; }
  bool ok() const { return status_ == NC_NOERR; }
  const char* cause() const { return nc_strerror(status_); }
  // Keeps `rc` when it is the first failure; tells whether all went well so far.
  bool check(int rc) {
    if (status_ == NC_NOERR) status_ = rc;
    return ok();
  }

  int dim(const char* name, std::size_t length) {
    int d = -1;
    check(nc_def_dim(id_, name, length, &d));
    return d;
  }
  int var(const char* name, nc_type type, const std::vector<int>& dims) {
    int v = -1;
    if (ok()) check(nc_def_var(id_, name, type, static_cast<int>(dims.size()), dims.data(), &v));
    return v;
  }
  void text(int var, const char* name, const std::string& value) {
    if (ok()) check(nc_put_att_text(id_, var, name, value.size(), value.c_str()));
  }
  void number(int var, const char* name, double value) {
    if (ok()) check(nc_put_att_double(id_, var, name, NC_DOUBLE, 1, &value));
  }
  void shorts(int var, const char* name, const std::vector<short>& values) {
    if (ok()) check(nc_put_att_short(id_, var, name, NC_SHORT, values.size(), values.data()));
  }
  // DEFLATE with the shuffle filter, in chunks of `chunks`.
  void compress(int var, const std::vector<std::size_t>& chunks) {
    if (ok()) check(nc_def_var_chunking(id_, var, NC_CHUNKED, chunks.data()));
    if (ok()) check(nc_def_var_deflate(id_, var, NC_SHUFFLE, 1, kDeflateLevel));
  }
  template <typename T>
  void fill(int var, T value) {
    if (ok()) check(nc_def_var_fill(id_, var, NC_FILL, &value));
  }

  // Closes the file and hands back its bytes.
  bool close(std::string* bytes) {
    NC_memio memio{};
    const int id = id_;
    id_ = -1;
    if (!ok()) {
      nc_abort(id);
      return false;
    }
    if (!check(nc_close_memio(id, &memio))) return false;
    const std::string_view image(static_cast<const char*>(memio.memory), memio.size);
    bytes->assign(image.substr(0, hdf5_end(image)));
    std::free(memio.memory);
    return true;
  }

 private:
  int id_ = -1;
  int status_ = NC_NOERR;
};

// An anonymous file in memory, named by its path under /proc for the libraries that open
// files by name.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("carte-crs", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes, with GDAL's netCDF driver, a one-cell classic file of `crs` to `path`.
bool gdal_mapping_file(const std::string& path, const Crs& crs, std::string* error) {
  tool::start_gdal();
  tool::QuietGdal quiet;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("netCDF");
  if (driver == nullptr) return tool::gdal_failure("netCDF", "GDAL has no netCDF driver", error);
  CPLStringList options;
  options.SetNameValue("FORMAT", "NC");
  tool::Dataset ds(driver->Create(path.c_str(), 1, 1, 1, GDT_Byte, options.List()));
  OGRSpatialReference srs;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const double transform[6] = {0, 1, 0, 1, 0, -1};
  if (!ds || srs.importFromWkt(crs.wkt.c_str()) != OGRERR_NONE ||
      ds->SetGeoTransform(const_cast<double*>(transform)) != CE_None ||
      ds->SetSpatialRef(&srs) != CE_None || !tool::close_clean(ds, quiet)) {
    return tool::gdal_failure(crs.name, "GDAL cannot give it a CF form", error);
  }
  return true;
}

// The grid-mapping variable of the file `nc`: the one the attribute "grid_mapping" of another
// variable names.
bool mapping_variable(int nc, int* mapping) {
  int nvars = 0;
  if (nc_inq_nvars(nc, &nvars) != NC_NOERR) return false;
  for (int v = 0; v < nvars; ++v) {
    std::size_t length = 0;
    if (nc_inq_attlen(nc, v, "grid_mapping", &length) != NC_NOERR) continue;
    std::string name(length, '\0');
    if (nc_get_att_text(nc, v, "grid_mapping", name.data()) != NC_NOERR) return false;
    return nc_inq_varid(nc, name.c_str(), mapping) == NC_NOERR;
  }
  return false;
}

// Defines the variable "crs" in `out` with the CF attributes of `crs` as GDAL forms them
// (grid_mapping_name, the projection's parameters, crs_wkt and spatial_ref).
bool define_crs(NcFile& out, const Crs& crs, std::string* error) {
  MemoryFile scratch;
  if (!scratch.ok()) {
    *error = "cannot make a file in memory for the CRS: " + std::string(std::strerror(errno));
    return false;
  }
  if (!gdal_mapping_file(scratch.path(), crs, error)) return false;
  int in = -1, mapping = -1;
  if (nc_open(scratch.path().c_str(), NC_NOWRITE, &in) != NC_NOERR) {
    *error = crs.name + ": GDAL's CF form of it does not read back";
    return false;
  }
  bool ok = mapping_variable(in, &mapping);
  int natts = 0;
  ok = ok && nc_inq_varnatts(in, mapping, &natts) == NC_NOERR;
  const int var = out.var("crs", NC_INT, {});
  for (int a = 0; ok && a < natts && out.ok(); ++a) {
    char name[NC_MAX_NAME + 1];
    ok = nc_inq_attname(in, mapping, a, name) == NC_NOERR;
    // The geotransform is of the one-cell file, not of the grid.
    if (ok && std::string(name) != "GeoTransform") {
      out.check(nc_copy_att(in, mapping, name, out.id(), var));
    }
  }
  ok = nc_close(in) == NC_NOERR && ok;
  ok = scratch.close() && ok;
  if (!ok) {
    *error = crs.name + ": GDAL's CF form of it does not read back";
    return false;
  }
  return true;
}

// The variables of the file, by their ids.
struct Vars {
  int time, time_bnds, year, y, y_bnds, x, x_bnds, value, code, z;
};

// The time coordinate: the middle of each balance year, its bounds, and the year itself.
void define_time(NcFile& nc, int dim_time, int dim_nv, const BalanceYears& years, Vars* v) {
  v->time = nc.var("time", NC_DOUBLE, {dim_time});
  nc.text(v->time, "standard_name", "time");
  nc.text(v->time, "long_name", "middle of the balance year");
  nc.text(v->time, "units", "days since 1970-01-01 00:00:00");
  nc.text(v->time, "calendar", "proleptic_gregorian");
  nc.text(v->time, "axis", "T");
  nc.text(v->time, "bounds", "time_bnds");
  nc.text(v->time, "comment", "balance years: " + years.note);
  v->time_bnds = nc.var("time_bnds", NC_DOUBLE, {dim_time, dim_nv});
  v->year = nc.var("year", NC_INT, {dim_time});
  nc.text(v->year, "long_name", "balance year");
}

// A horizontal coordinate with its cell bounds.
int define_axis(NcFile& nc, const char* name, int dim, int dim_nv, int* bounds) {
  const std::string n = name;
  const int var = nc.var(name, NC_DOUBLE, {dim});
  nc.text(var, "standard_name", "projection_" + n + "_coordinate");
  nc.text(var, "long_name", n + " of the cell centre");
  nc.text(var, "units", "m");
  nc.text(var, "axis", n == "x" ? "X" : "Y");
  nc.text(var, "bounds", n + "_bnds");
  *bounds = nc.var((n + "_bnds").c_str(), NC_DOUBLE, {dim, dim_nv});
  return var;
}

// The variables on the grid: the values, their year codes and the mean heights.
void define_data(NcFile& nc, int dim_time, int dim_y, int dim_x, const Grid& grid,
                 const GisLabels& labels, bool with_crs, Vars* v) {
  const auto ny = static_cast<std::size_t>(grid.nrows), nx = static_cast<std::size_t>(grid.ncols);
  const std::string name = fs::path(labels.source).filename().string();
  v->value = nc.var("value", NC_DOUBLE, {dim_time, dim_y, dim_x});
  nc.text(v->value, "long_name",
          "yearly mean of the records in the cell (" + name + ")" +
              (labels.cf_unit.water_equivalent ? ", water equivalent" : ""));
  if (!labels.cf_unit.units.empty()) {
    nc.text(v->value, "units", labels.cf_unit.units);
    nc.text(v->value, "units_as_given", labels.units);
  }
  nc.text(v->value, "cell_methods", "time: sum area: mean (of the records in the cell)");
  nc.text(v->value, "ancillary_variables", "code");
  nc.fill(v->value, kFillValue);
  nc.compress(v->value, {1, ny, nx});

  v->code = nc.var("code", NC_SHORT, {dim_time, dim_y, dim_x});
  nc.text(v->code, "standard_name", "status_flag");
  nc.text(v->code, "long_name", "year code of the cell: 1 with data, 0 without");
  nc.shorts(v->code, "flag_values", {0, 1});
  nc.text(v->code, "flag_meanings", "no_data data");
  nc.fill(v->code, kFillCode);
  nc.compress(v->code, {1, ny, nx});

  v->z = nc.var("z", NC_DOUBLE, {dim_y, dim_x});
  nc.text(v->z, "standard_name", "surface_altitude");
  nc.text(v->z, "long_name", "mean height of the cell's records above 10 m");
  nc.text(v->z, "units", "m");
  nc.fill(v->z, kFillValue);
  nc.compress(v->z, {ny, nx});
  for (const int var : {v->value, v->code}) nc.text(var, "coordinates", "year");
  if (with_crs) {
    for (const int var : {v->value, v->code, v->z}) nc.text(var, "grid_mapping", "crs");
  }
}

// The time of day now, in UTC, as CF's history gives it.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

void define_globals(NcFile& nc, const GisLabels& labels) {
  const std::string name = fs::path(labels.source).filename().string();
  const std::string program = labels.program + " " + tool::version();
  nc.text(NC_GLOBAL, "Conventions", "CF-1.8");
  const std::string what = "early cell means of the gridding run's " + name;
  nc.text(NC_GLOBAL, "title", labels.title.empty() ? "Y" + what : labels.title + ": y" + what);
  nc.text(NC_GLOBAL, "source",
          "file8b " + std::string(tool::version()) + " gridding run, result file " + name);
  nc.text(NC_GLOBAL, "source_file", labels.source);
  nc.text(NC_GLOBAL, "program", labels.program);
  nc.text(NC_GLOBAL, "program_version", tool::version());
  nc.text(NC_GLOBAL, "history",
          utc_now() + " " + program + ": written from " + labels.source + " and " + labels.params);
}

// The data of every variable, in the order of their dimensions.
struct Data {
  std::vector<double> time, time_bnds, y_bnds, x_bnds, values, heights;
  std::vector<int> years;
  std::vector<short> codes;
};

// Bounds of the cells around `centres`, half a step on each side.
std::vector<double> bounds_of(const std::vector<double>& centres, double pas) {
  std::vector<double> b;
  for (const double c : centres) {
    b.push_back(c - pas / 2);
    b.push_back(c + pas / 2);
  }
  return b;
}

Data data_of(const Result& result, const Grid& grid, const BalanceYears& years) {
  Data d;
  for (std::size_t k = 0; k < result.years.size(); ++k) {
    const YearSpan& s = years.spans[k];
    d.time.push_back((static_cast<double>(s.begin) + static_cast<double>(s.end)) / 2);
    d.time_bnds.push_back(static_cast<double>(s.begin));
    d.time_bnds.push_back(static_cast<double>(s.end));
    d.years.push_back(result.years[k]);
  }
  d.y_bnds = bounds_of(grid.ys, grid.pas);
  d.x_bnds = bounds_of(grid.xs, grid.pas);
  const std::size_t plane = static_cast<std::size_t>(grid.ncols) * grid.nrows;
  const std::size_t nt = result.years.size();
  d.values.assign(plane * nt, kFillValue);
  d.codes.assign(plane * nt, kFillCode);
  d.heights.assign(plane, kFillValue);
  for (const Cell& cell : result.cells) {
    // Rows from the south, as the sweep runs and as y ascends.
    const std::size_t at = static_cast<std::size_t>(cell.row) * grid.ncols + cell.col;
    if (!std::isnan(cell.z)) d.heights[at] = cell.z;
    for (std::size_t k = 0; k < nt; ++k) {
      d.codes[k * plane + at] = cell.codes[k];
      if (has_value(cell, static_cast<int>(k))) d.values[k * plane + at] = cell.values[k];
    }
  }
  return d;
}

void put_data(NcFile& nc, const Vars& v, const Data& d) {
  const int id = nc.id();
  nc.check(nc_put_var_double(id, v.time, d.time.data()));
  nc.check(nc_put_var_double(id, v.time_bnds, d.time_bnds.data()));
  nc.check(nc_put_var_int(id, v.year, d.years.data()));
  nc.check(nc_put_var_double(id, v.y_bnds, d.y_bnds.data()));
  nc.check(nc_put_var_double(id, v.x_bnds, d.x_bnds.data()));
  nc.check(nc_put_var_double(id, v.value, d.values.data()));
  nc.check(nc_put_var_short(id, v.code, d.codes.data()));
  nc.check(nc_put_var_double(id, v.z, d.heights.data()));
}

}  // namespace

bool netcdf_file(const Result& result, const Grid& grid, const Crs& crs, const GisLabels& labels,
                 const BalanceYears& years, const std::string& shown, std::string* bytes,
                 std::string* error) {
  int id = -1;
  const int rc = nc_create_mem(shown.c_str(), NC_NETCDF4, 1 << 16, &id);
  if (rc != NC_NOERR) {
    *error = shown + ": cannot make it in memory: " + nc_strerror(rc);
    return false;
  }
  NcFile nc(id);
  const auto nt = result.years.size();
  const int dim_time = nc.dim("time", nt), dim_y = nc.dim("y", grid.ys.size()),
            dim_x = nc.dim("x", grid.xs.size()), dim_nv = nc.dim("nv", 2);
  define_globals(nc, labels);
  Vars v{};
  define_time(nc, dim_time, dim_nv, years, &v);
  v.y = define_axis(nc, "y", dim_y, dim_nv, &v.y_bnds);
  v.x = define_axis(nc, "x", dim_x, dim_nv, &v.x_bnds);
  define_data(nc, dim_time, dim_y, dim_x, grid, labels, crs.known(), &v);
  if (crs.known() && nc.ok() && !define_crs(nc, crs, error)) return false;
  if (nc.ok()) nc.check(nc_enddef(nc.id()));
  if (nc.ok()) {
    nc.check(nc_put_var_double(nc.id(), v.y, grid.ys.data()));
    nc.check(nc_put_var_double(nc.id(), v.x, grid.xs.data()));
    put_data(nc, v, data_of(result, grid, years));
  }
  if (!nc.close(bytes)) {
    *error = shown + ": cannot make it: " + nc.cause();
    return false;
  }
  return true;
}

}  // namespace carte
