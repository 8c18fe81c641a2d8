// The grid and table outputs: ESRI ASCII grids and the CSV of every cell and year.
//
// The ESRI ASCII grids are written here rather than with GDAL's AAIGrid driver because their
// text is the point: each value is the result file's two-decimal field as the run printed it,
// NODATA is the integer -9999 and the corner and step are given in the shortest form that reads
// back exactly.  The driver, even with DECIMAL_PRECISION=2, writes "-9999.00" for every cell
// without a value and the corner with twelve decimals ("400095.000000000000").  The GeoTIFF
// stacks, the GeoPackage and the NetCDF file, whose bytes are no one's to read, come from GDAL
// and the netCDF library.
#include <cmath>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/text.hpp"

namespace carte {

std::string ascii_grid(const Result& result, const Grid& grid, int k) {
  // Cells are filled row by row from the bottom; the file lists the top row first.
  const std::string nodata = std::to_string(kNodata);
  std::vector<std::string> cells(static_cast<std::size_t>(grid.ncols) * grid.nrows, nodata);
  for (const Cell& cell : result.cells) {
    if (!has_value(cell, k)) continue;
    cells[static_cast<std::size_t>(cell.row) * grid.ncols + cell.col] =
        fixed(cell.values[static_cast<std::size_t>(k)], 2);
  }
  std::string out;
  out += "ncols " + std::to_string(grid.ncols) + "\n";
  out += "nrows " + std::to_string(grid.nrows) + "\n";
  out += "xllcorner " + shortest(grid.xll()) + "\n";
  out += "yllcorner " + shortest(grid.yll()) + "\n";
  out += "cellsize " + shortest(grid.pas) + "\n";
  out += "NODATA_value " + nodata + "\n";
  for (int row = grid.nrows - 1; row >= 0; --row) {
    for (int col = 0; col < grid.ncols; ++col) {
      if (col > 0) out += ' ';
      out += cells[static_cast<std::size_t>(row) * grid.ncols + col];
    }
    out += '\n';
  }
  return out;
}

int years_with_value(const Cell& cell) {
  int n = 0;
  for (std::size_t k = 0; k < cell.values.size(); ++k) n += has_value(cell, static_cast<int>(k));
  return n;
}

std::string cells_csv(const Result& result) {
  std::string out = "x,y,z,year,value,code\n";
  for (const Cell& cell : result.cells) {
    const std::string place = fixed(cell.x, 2) + "," + fixed(cell.y, 2) + "," +
                              (std::isnan(cell.z) ? "" : fixed(cell.z, 2));
    for (std::size_t k = 0; k < result.years.size(); ++k) {
      out += place;
      out += "," + std::to_string(result.years[k]) + ",";
      if (has_value(cell, static_cast<int>(k))) out += fixed(cell.values[k], 2);
      out += "," + std::to_string(cell.codes[k]) + "\n";
    }
  }
  return out;
}

}  // namespace carte
