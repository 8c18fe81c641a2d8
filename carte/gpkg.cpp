// The GeoPackage: the cells as polygons with a column per year, and the stakes as points.
#include <cmath>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/memory_file.hpp"
#include "tool/tool.hpp"

namespace carte {
namespace {

using tool::Feature;

// The system of a layer whose CRS is not known: GDAL writes it as the GeoPackage's undefined
// Cartesian system (srs_id -1), metres of a plane; without it, as the undefined geographic
// system (srs_id 0), which would claim degrees.
constexpr char kUndefinedCartesian[] = "LOCAL_CS[\"Undefined cartesian SRS\",UNIT[\"metre\",1]]";

// A layer of `type` in `ds`, in the CRS when known, else in the undefined Cartesian system.
OGRLayer* create_layer(GDALDataset& ds, const char* name, OGRwkbGeometryType type, const Crs& crs) {
  OGRSpatialReference srs;
  const OGRErr rc =
      crs.known() ? srs.importFromWkt(crs.wkt.c_str()) : srs.SetFromUserInput(kUndefinedCartesian);
  if (rc != OGRERR_NONE) return nullptr;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return ds.CreateLayer(name, &srs, type, nullptr);
}

bool add_field(OGRLayer* layer, const std::string& name, OGRFieldType type) {
  OGRFieldDefn field(name.c_str(), type);
  return layer->CreateField(&field) == OGRERR_NONE;
}

// Sets the field `name` to `v`, or leaves it null when `v` is not a number.
void set_number(OGRFeature& f, const char* name, double v) {
  if (std::isfinite(v)) f.SetField(name, v);
}

// The square of the raster cell (col, row), as the GeoTIFF stacks place it.
OGRPolygon square(const Grid& grid, int col, int row) {
  const double x0 = grid.xll() + col * grid.pas, y0 = grid.yll() + row * grid.pas;
  OGRLinearRing ring;
  ring.addPoint(x0, y0);
  ring.addPoint(x0 + grid.pas, y0);
  ring.addPoint(x0 + grid.pas, y0 + grid.pas);
  ring.addPoint(x0, y0 + grid.pas);
  ring.addPoint(x0, y0);
  OGRPolygon polygon;
  polygon.addRing(&ring);
  return polygon;
}

// The layer "cells": one polygon per written cell with its number in the sweep, its centre
// and mean height as printed, its number of years with a value and a column per year.
bool write_cells(GDALDataset& ds, const Result& result, const Grid& grid, const Crs& crs) {
  OGRLayer* layer = create_layer(ds, "cells", wkbPolygon, crs);
  bool ok = layer != nullptr && add_field(layer, "cell", OFTInteger) &&
            add_field(layer, "x", OFTReal) && add_field(layer, "y", OFTReal) &&
            add_field(layer, "z", OFTReal) && add_field(layer, "years", OFTInteger);
  for (const std::int32_t year : result.years) {
    ok = ok && add_field(layer, year_column(year), OFTReal);
  }
  ok = ok && layer->StartTransaction() == OGRERR_NONE;
  for (std::size_t i = 0; ok && i < result.cells.size(); ++i) {
    const Cell& cell = result.cells[i];
    Feature f(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    f->SetField("cell", cell.icel);
    f->SetField("x", cell.x);
    f->SetField("y", cell.y);
    set_number(*f, "z", cell.z);
    f->SetField("years", years_with_value(cell));
    for (std::size_t k = 0; k < result.years.size(); ++k) {
      if (has_value(cell, static_cast<int>(k))) {
        f->SetField(year_column(result.years[k]).c_str(), cell.values[k]);
      }
    }
    OGRPolygon polygon = square(grid, cell.col, cell.row);
    ok = f->SetGeometry(&polygon) == OGRERR_NONE && layer->CreateFeature(f.get()) == OGRERR_NONE;
  }
  return ok && layer->CommitTransaction() == OGRERR_NONE;
}

// The layer "stakes": one point per record of the point data file, with its year, height and
// value.
bool write_stakes(GDALDataset& ds, const std::vector<run::Point>& points, const Crs& crs) {
  OGRLayer* layer = create_layer(ds, "stakes", wkbPoint, crs);
  bool ok = layer != nullptr && add_field(layer, "year", OFTInteger) &&
            add_field(layer, "x", OFTReal) && add_field(layer, "y", OFTReal) &&
            add_field(layer, "z", OFTReal) && add_field(layer, "value", OFTReal) &&
            layer->StartTransaction() == OGRERR_NONE;
  for (std::size_t i = 0; ok && i < points.size(); ++i) {
    const run::Point& p = points[i];
    Feature f(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    f->SetField("year", p.year);
    set_number(*f, "x", p.x);
    set_number(*f, "y", p.y);
    set_number(*f, "z", p.z);
    set_number(*f, "value", p.value);
    OGRPoint point(p.x, p.y);
    ok = f->SetGeometry(&point) == OGRERR_NONE && layer->CreateFeature(f.get()) == OGRERR_NONE;
  }
  return ok && layer->CommitTransaction() == OGRERR_NONE;
}

}  // namespace

std::string year_column(std::int32_t year) { return "year_" + std::to_string(year); }

bool geopackage_file(const Result& result, const Grid& grid, const Crs& crs,
                     const std::vector<run::Point>* points, const std::string& shown,
                     std::string* bytes, std::string* error) {
  tool::start_gdal();
  tool::QuietGdal quiet;
  MemoryFile file(".gpkg");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  if (driver == nullptr) return tool::gdal_failure(shown, "GDAL has no GPKG driver", error);
  tool::Dataset ds(driver->Create(file.path().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!ds || !write_cells(*ds, result, grid, crs) ||
      (points != nullptr && !write_stakes(*ds, *points, crs)) || !tool::close_clean(ds, quiet) ||
      !file.take(bytes)) {
    return tool::gdal_failure(shown, "cannot make it", error);
  }
  return true;
}

}  // namespace carte
