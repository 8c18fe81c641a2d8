// The GIS files: GeoTIFF stacks and the CF NetCDF file, written through GDAL.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "carte/carte.hpp"
#include "tool/tool.hpp"

namespace carte {
namespace {

namespace fs = std::filesystem;

using tool::close_clean;
using tool::Dataset;
using tool::gdal_failure;
using tool::QuietGdal;

// The index of raster cell (col, row) in a buffer whose first line is the top row.
std::size_t top_down(const Grid& grid, int col, int row) {
  return static_cast<std::size_t>(grid.nrows - 1 - row) * grid.ncols + col;
}

void set_georeference(GDALDataset& ds, const Grid& grid, const Crs& crs) {
  double transform[6] = {grid.xll(), grid.pas, 0, grid.yll() + grid.height(), 0, -grid.pas};
  ds.SetGeoTransform(transform);
  if (crs.known()) {
    OGRSpatialReference srs;
    if (srs.importFromWkt(crs.wkt.c_str()) == OGRERR_NONE) ds.SetSpatialRef(&srs);
  }
}

// A tiled, DEFLATE-compressed GeoTIFF of `bands` bands of `type`. A tile is 256 x 256 cells
// at most and no wider or higher than the grid needs (TIFF takes multiples of 16): a tile's
// cells beyond the grid are compressed too, which on small grids of many years was most of
// the program's time.
Dataset create_geotiff(const std::string& path, const Grid& grid, int bands, GDALDataType type,
                       const Crs& crs, const GisLabels& labels) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (driver == nullptr) return nullptr;
  const auto tile = [](int cells) { return std::to_string(std::min(256, (cells + 15) / 16 * 16)); };
  CPLStringList options;
  options.SetNameValue("TILED", "YES");
  options.SetNameValue("BLOCKXSIZE", tile(grid.ncols).c_str());
  options.SetNameValue("BLOCKYSIZE", tile(grid.nrows).c_str());
  options.SetNameValue("COMPRESS", "DEFLATE");
  options.SetNameValue("PREDICTOR", type == GDT_Float64 ? "3" : "2");
  Dataset ds(driver->Create(path.c_str(), grid.ncols, grid.nrows, bands, type, options.List()));
  if (!ds) return nullptr;
  set_georeference(*ds, grid, crs);
  ds->SetMetadataItem("SOURCE", labels.source.c_str());
  ds->SetMetadataItem("PROGRAM", labels.program.c_str());
  return ds;
}

// Attributes on a group or a variable.
template <typename Owner>
bool put(Owner& owner, const std::string& name, const std::string& value) {
  auto a = owner.CreateAttribute(name, {}, GDALExtendedDataType::CreateString());
  return a && a->Write(value.c_str());
}
template <typename Owner>
bool put(Owner& owner, const std::string& name, const std::vector<double>& values,
         GDALDataType type) {
  std::vector<GUInt64> dims;
  if (values.size() != 1) dims.push_back(values.size());
  auto a = owner.CreateAttribute(name, dims, GDALExtendedDataType::Create(type));
  return a && a->Write(values.data(), values.size());
}

template <typename T>
bool write_all(GDALMDArray& array, const std::vector<T>& data, GDALDataType type) {
  const std::size_t n = array.GetDimensionCount();
  std::vector<GUInt64> start(n, 0);
  std::vector<std::size_t> count(n);
  for (std::size_t i = 0; i < n; ++i) {
    count[i] = static_cast<std::size_t>(array.GetDimensions()[i]->GetSize());
  }
  return array.Write(start.data(), count.data(), nullptr, nullptr,
                     GDALExtendedDataType::Create(type), data.data());
}

// An attribute of a grid-mapping variable, as GDAL's netCDF driver forms it.
struct MappingAttribute {
  std::string name;
  bool is_text = false;
  std::string text;
  std::vector<double> numbers;
};

// The CF attributes of `crs` as GDAL's netCDF driver forms them (grid_mapping_name, the
// projection's parameters, crs_wkt, spatial_ref): written once to the scratch file `scratch`
// and read back, so that the file proper can hold them on a variable named "crs".
bool cf_mapping(const std::string& scratch, const Crs& crs, std::vector<MappingAttribute>* out,
                std::string* error) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("netCDF");
  if (driver == nullptr) return gdal_failure(scratch, "GDAL has no netCDF driver", error);
  {
    Dataset ds(driver->CreateMultiDimensional(scratch.c_str(), nullptr, nullptr));
    if (!ds) return gdal_failure(scratch, "cannot create it", error);
    auto root = ds->GetRootGroup();
    auto x = root->CreateDimension("x", GDAL_DIM_TYPE_HORIZONTAL_X, "", 1);
    auto v = x ? root->CreateMDArray("v", {x}, GDALExtendedDataType::Create(GDT_Byte)) : nullptr;
    OGRSpatialReference srs;
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (!v || srs.importFromWkt(crs.wkt.c_str()) != OGRERR_NONE || !v->SetSpatialRef(&srs)) {
      return gdal_failure(scratch, "cannot give it the CRS", error);
    }
  }
  Dataset ds(GDALDataset::Open(scratch.c_str(), GDAL_OF_MULTIDIM_RASTER));
  std::error_code ec;
  if (!ds) {
    fs::remove(scratch, ec);
    return gdal_failure(scratch, "cannot read it back", error);
  }
  auto root = ds->GetRootGroup();
  auto v = root->OpenMDArray("v");
  auto name = v ? v->GetAttribute("grid_mapping") : nullptr;
  auto mapping = name ? root->OpenMDArray(name->ReadAsString()) : nullptr;
  if (!mapping) {
    ds.reset();
    fs::remove(scratch, ec);
    return gdal_failure(scratch, "GDAL wrote no grid mapping for the CRS", error);
  }
  for (const auto& a : mapping->GetAttributes()) {
    MappingAttribute m;
    m.name = a->GetName();
    m.is_text = a->GetDataType().GetClass() == GEDTC_STRING;
    if (m.is_text) {
      const char* s = a->ReadAsString();
      m.text = s != nullptr ? s : "";
    } else {
      m.numbers = a->ReadAsDoubleArray();
    }
    out->push_back(std::move(m));
  }
  ds.reset();
  fs::remove(scratch, ec);
  return true;
}

}  // namespace

bool write_geotiff(const std::string& path, const Result& result, const Grid& grid, const Crs& crs,
                   const GisLabels& labels, std::string* error) {
  tool::start_gdal();
  QuietGdal quiet;
  const int years = static_cast<int>(result.years.size());
  Dataset ds = create_geotiff(path, grid, years, GDT_Float64, crs, labels);
  if (!ds) return gdal_failure(path, "cannot create it", error);
  std::vector<double> data(static_cast<std::size_t>(grid.ncols) * grid.nrows);
  for (int k = 0; k < years; ++k) {
    std::fill(data.begin(), data.end(), static_cast<double>(kNodata));
    for (const Cell& cell : result.cells) {
      if (has_value(cell, k)) {
        data[top_down(grid, cell.col, cell.row)] = cell.values[static_cast<std::size_t>(k)];
      }
    }
    GDALRasterBand* band = ds->GetRasterBand(k + 1);
    band->SetDescription(std::to_string(result.years[static_cast<std::size_t>(k)]).c_str());
    band->SetNoDataValue(kNodata);
    if (!labels.units.empty()) band->SetUnitType(labels.units.c_str());
    if (band->RasterIO(GF_Write, 0, 0, grid.ncols, grid.nrows, data.data(), grid.ncols, grid.nrows,
                       GDT_Float64, 0, 0, nullptr) != CE_None) {
      return gdal_failure(path, "cannot write it", error);
    }
  }
  if (!close_clean(ds, quiet)) return gdal_failure(path, "cannot write it", error);
  return true;
}

bool write_years_geotiff(const std::string& path, const Result& result, const Grid& grid,
                         const Crs& crs, const GisLabels& labels, std::string* error) {
  tool::start_gdal();
  QuietGdal quiet;
  Dataset ds = create_geotiff(path, grid, 1, GDT_Int16, crs, labels);
  if (!ds) return gdal_failure(path, "cannot create it", error);
  std::vector<std::int16_t> data(static_cast<std::size_t>(grid.ncols) * grid.nrows, -1);
  for (const Cell& cell : result.cells) {
    std::int16_t n = 0;
    for (int k = 0; k < static_cast<int>(result.years.size()); ++k) n += has_value(cell, k) ? 1 : 0;
    data[top_down(grid, cell.col, cell.row)] = n;
  }
  GDALRasterBand* band = ds->GetRasterBand(1);
  band->SetDescription("years with a value");
  band->SetNoDataValue(-1);
  if (band->RasterIO(GF_Write, 0, 0, grid.ncols, grid.nrows, data.data(), grid.ncols, grid.nrows,
                     GDT_Int16, 0, 0, nullptr) != CE_None ||
      !close_clean(ds, quiet)) {
    return gdal_failure(path, "cannot write it", error);
  }
  return true;
}

bool write_netcdf(const std::string& path, const std::string& scratch, const Result& result,
                  const Grid& grid, const Crs& crs, const GisLabels& labels, std::string* error) {
  tool::start_gdal();
  QuietGdal quiet;
  std::vector<MappingAttribute> mapping;
  if (crs.known() && !cf_mapping(scratch, crs, &mapping, error)) return false;

  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("netCDF");
  if (driver == nullptr) return gdal_failure(path, "GDAL has no netCDF driver", error);
  Dataset ds(driver->CreateMultiDimensional(path.c_str(), nullptr, nullptr));
  if (!ds) return gdal_failure(path, "cannot create it", error);
  auto root = ds->GetRootGroup();
  const std::string name = fs::path(labels.source).filename().string();
  bool ok = put(*root, "Conventions", "CF-1.8") &&
            put(*root, "title", "Yearly cell means of the gridding run's result file " + name) &&
            put(*root, "source", "file8b result file " + labels.source) &&
            put(*root, "source_file", labels.source) && put(*root, "program", labels.program) &&
            put(*root, "history", labels.program + ": written from " + labels.source);

  const auto ny = static_cast<GUInt64>(grid.nrows), nx = static_cast<GUInt64>(grid.ncols);
  const auto nt = static_cast<GUInt64>(result.years.size());
  auto dim_year = root->CreateDimension("year", "", "", nt);
  auto dim_y = root->CreateDimension("y", GDAL_DIM_TYPE_HORIZONTAL_Y, "", ny);
  auto dim_x = root->CreateDimension("x", GDAL_DIM_TYPE_HORIZONTAL_X, "", nx);
  if (!ok || !dim_year || !dim_y || !dim_x) return gdal_failure(path, "cannot write it", error);

  auto year = root->CreateMDArray("year", {dim_year}, GDALExtendedDataType::Create(GDT_Int32));
  auto y = root->CreateMDArray("y", {dim_y}, GDALExtendedDataType::Create(GDT_Float64));
  auto x = root->CreateMDArray("x", {dim_x}, GDALExtendedDataType::Create(GDT_Float64));
  auto value = root->CreateMDArray("value", {dim_year, dim_y, dim_x},
                                   GDALExtendedDataType::Create(GDT_Float64));
  auto code = root->CreateMDArray("code", {dim_year, dim_y, dim_x},
                                  GDALExtendedDataType::Create(GDT_Int16));
  auto z = root->CreateMDArray("z", {dim_y, dim_x}, GDALExtendedDataType::Create(GDT_Float64));
  if (!year || !y || !x || !value || !code || !z)
    return gdal_failure(path, "cannot write it", error);

  ok = put(*year, "long_name", "year of the balance") &&
       put(*y, "standard_name", "projection_y_coordinate") &&
       put(*y, "long_name", "y of the cell centre") && put(*y, "units", "m") &&
       put(*y, "axis", "Y") && put(*x, "standard_name", "projection_x_coordinate") &&
       put(*x, "long_name", "x of the cell centre") && put(*x, "units", "m") &&
       put(*x, "axis", "X") && value->SetNoDataValue(static_cast<double>(kNodata)) &&
       put(*value, "long_name", "yearly mean of the cell (" + name + ")") &&
       code->SetNoDataValue(-1.0) &&
       put(*code, "long_name", "year code of the cell: 1 with data, 0 without") &&
       z->SetNoDataValue(static_cast<double>(kNodata)) &&
       put(*z, "long_name", "mean height of the cell's records above 10") && put(*z, "units", "m");
  if (ok && !labels.units.empty()) ok = put(*value, "units", labels.units);
  if (ok && crs.known()) {
    auto var = root->CreateMDArray("crs", {}, GDALExtendedDataType::Create(GDT_Int32));
    ok = var != nullptr;
    for (const MappingAttribute& a : mapping) {
      if (!ok) break;
      ok = a.is_text ? put(*var, a.name, a.text) : put(*var, a.name, a.numbers, GDT_Float64);
    }
    for (auto* v : {value.get(), code.get(), z.get()}) ok = ok && put(*v, "grid_mapping", "crs");
  }
  if (!ok) return gdal_failure(path, "cannot write it", error);

  std::vector<std::int32_t> years(result.years.begin(), result.years.end());
  const std::size_t plane = static_cast<std::size_t>(nx * ny);
  std::vector<double> values(plane * nt, static_cast<double>(kNodata));
  std::vector<std::int16_t> codes(plane * nt, -1);
  std::vector<double> heights(plane, static_cast<double>(kNodata));
  for (const Cell& cell : result.cells) {
    // Rows from the south, as the sweep runs and as y ascends.
    const std::size_t at = static_cast<std::size_t>(cell.row) * grid.ncols + cell.col;
    if (!std::isnan(cell.z)) heights[at] = cell.z;
    for (std::size_t k = 0; k < nt; ++k) {
      codes[k * plane + at] = cell.codes[k];
      if (has_value(cell, static_cast<int>(k))) values[k * plane + at] = cell.values[k];
    }
  }
  if (!write_all(*year, years, GDT_Int32) || !write_all(*y, grid.ys, GDT_Float64) ||
      !write_all(*x, grid.xs, GDT_Float64) || !write_all(*value, values, GDT_Float64) ||
      !write_all(*code, codes, GDT_Int16) || !write_all(*z, heights, GDT_Float64)) {
    return gdal_failure(path, "cannot write it", error);
  }
  // The file is closed only when the last of its objects goes.
  for (auto* a : {&year, &y, &x, &value, &code, &z}) a->reset();
  for (auto* d : {&dim_year, &dim_y, &dim_x}) d->reset();
  root.reset();
  if (!close_clean(ds, quiet)) return gdal_failure(path, "cannot write it", error);
  return true;
}

}  // namespace carte
