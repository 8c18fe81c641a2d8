// GDAL called one way: drivers registered once, messages taken back as text, handles owned.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <mutex>
#include <string>

#include "tool/tool.hpp"

namespace tool {

void start_gdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Nothing the programs read may make GDAL or PROJ fetch from the network: not a CRS's
    // grids, not a file named inside a table.
    CPLSetConfigOption("PROJ_NETWORK", "OFF");
    OSRSetPROJEnableNetwork(FALSE);
    GDALAllRegister();
  });
}

QuietGdal::QuietGdal() {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLErrorReset();
}

QuietGdal::~QuietGdal() { CPLPopErrorHandler(); }

bool QuietGdal::failed() const { return CPLGetLastErrorType() >= CE_Failure; }

void QuietGdal::reset() { CPLErrorReset(); }

std::string gdal_cause(std::string_view fallback) {
  const char* m = CPLGetLastErrorMsg();
  return m != nullptr && *m != '\0' ? std::string(m) : std::string(fallback);
}

bool gdal_failure(const std::string& path, std::string_view what, std::string* error) {
  *error = path + ": " + std::string(what) + ": " + gdal_cause();
  return false;
}

void DatasetCloser::operator()(GDALDataset* ds) const { GDALClose(GDALDataset::ToHandle(ds)); }

void TransformDeleter::operator()(OGRCoordinateTransformation* t) const {
  OGRCoordinateTransformation::DestroyCT(t);
}

bool close_clean(Dataset& ds, const QuietGdal& quiet) {
  ds.reset();
  return !quiet.failed();
}

}  // namespace tool
