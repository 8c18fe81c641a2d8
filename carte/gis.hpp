// Private to carte: GDAL set-up shared by the GIS writers and the CRS reader.
#ifndef FILE8B_CARTE_GIS_HPP_
#define FILE8B_CARTE_GIS_HPP_

namespace carte {

// Registers GDAL's drivers, once per process.
void start_gdal();

}  // namespace carte

#endif  // FILE8B_CARTE_GIS_HPP_
