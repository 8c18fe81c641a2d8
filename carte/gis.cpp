// The GeoTIFF stacks, written through GDAL into memory.
#include <algorithm>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/memory_file.hpp"
#include "tool/tool.hpp"

namespace carte {
namespace {

using tool::close_clean;
using tool::Dataset;
using tool::QuietGdal;

// The index of raster cell (col, row) in a buffer whose first line is the top row.
std::size_t top_down(const Grid& grid, int col, int row) {
  return static_cast<std::size_t>(grid.nrows - 1 - row) * grid.ncols + col;
}

// A tiled, DEFLATE-compressed GeoTIFF of `bands` bands of `type` at `path`, placed on the grid
// with the CRS when known.  A tile is 256 x 256 cells at most and no wider or higher than the
// grid needs (TIFF takes multiples of 16): a tile's cells beyond the grid are compressed too,
// which on small grids of many years was most of the program's time.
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
  double transform[6] = {grid.xll(), grid.pas, 0, grid.yll() + grid.height(), 0, -grid.pas};
  ds->SetGeoTransform(transform);
  if (crs.known()) {
    OGRSpatialReference srs;
    if (srs.importFromWkt(crs.wkt.c_str()) == OGRERR_NONE) ds->SetSpatialRef(&srs);
  }
  ds->SetMetadataItem("SOURCE", labels.source.c_str());
  ds->SetMetadataItem("PROGRAM", labels.program.c_str());
  return ds;
}

// Writes `data` (top row first) to `band`.
template <typename T>
bool write_band(GDALRasterBand* band, const Grid& grid, std::vector<T>& data, GDALDataType type) {
  return band->RasterIO(GF_Write, 0, 0, grid.ncols, grid.nrows, data.data(), grid.ncols, grid.nrows,
                        type, 0, 0, nullptr) == CE_None;
}

// Closes `ds`, checked, and moves the bytes of `file` to `bytes`.
bool finish(Dataset& ds, const QuietGdal& quiet, MemoryFile& file, const std::string& shown,
            std::string* bytes, std::string* error) {
  if (!close_clean(ds, quiet) || !file.take(bytes)) {
    return tool::gdal_failure(shown, "cannot make it", error);
  }
  return true;
}

}  // namespace

bool geotiff_file(const Result& result, const Grid& grid, const Crs& crs, const GisLabels& labels,
                  const std::string& shown, std::string* bytes, std::string* error) {
  tool::start_gdal();
  QuietGdal quiet;
  MemoryFile file(".tif");
  const int years = static_cast<int>(result.years.size());
  Dataset ds = create_geotiff(file.path(), grid, years, GDT_Float64, crs, labels);
  if (!ds) return tool::gdal_failure(shown, "cannot make it", error);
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
    if (!write_band(band, grid, data, GDT_Float64)) {
      return tool::gdal_failure(shown, "cannot make it", error);
    }
  }
  return finish(ds, quiet, file, shown, bytes, error);
}

bool years_geotiff_file(const Result& result, const Grid& grid, const Crs& crs,
                        const GisLabels& labels, const std::string& shown, std::string* bytes,
                        std::string* error) {
  tool::start_gdal();
  QuietGdal quiet;
  MemoryFile file(".tif");
  Dataset ds = create_geotiff(file.path(), grid, 1, GDT_Int16, crs, labels);
  if (!ds) return tool::gdal_failure(shown, "cannot make it", error);
  std::vector<std::int16_t> data(static_cast<std::size_t>(grid.ncols) * grid.nrows, -1);
  for (const Cell& cell : result.cells)
    data[top_down(grid, cell.col, cell.row)] = years_with_value(cell);
  GDALRasterBand* band = ds->GetRasterBand(1);
  band->SetDescription("years with a value");
  band->SetNoDataValue(-1);
  if (!write_band(band, grid, data, GDT_Int16)) {
    return tool::gdal_failure(shown, "cannot make it", error);
  }
  return finish(ds, quiet, file, shown, bytes, error);
}

}  // namespace carte
