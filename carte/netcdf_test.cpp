// Tests of the NetCDF file, read back with the netCDF library, UDUNITS and GDAL.
#include <cpl_error.h>
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <string>
#include <vector>

#include "carte/carte.hpp"
#include "carte/test_helpers.hpp"

namespace carte {
namespace {

using namespace carte::test;

// A NetCDF file opened with the netCDF library, read variable by variable.
class NcReader {
 public:
  explicit NcReader(const std::string& path) {
    const int rc = nc_open(path.c_str(), NC_NOWRITE, &id_);
    EXPECT_EQ(rc, NC_NOERR) << path << ": " << nc_strerror(rc);
  }
  ~NcReader() {
    if (id_ >= 0) nc_close(id_);
  }
  NcReader(const NcReader&) = delete;
  NcReader& operator=(const NcReader&) = delete;

  bool ok() const { return id_ >= 0; }
  // The id of variable `name`, NC_GLOBAL for "".
  int var(const std::string& name) const {
    int v = NC_GLOBAL;
    if (!name.empty()) {
      EXPECT_EQ(nc_inq_varid(id_, name.c_str(), &v), NC_NOERR) << name;
    }
    return v;
  }
  bool has_var(const std::string& name) const {
    int v = 0;
    return nc_inq_varid(id_, name.c_str(), &v) == NC_NOERR;
  }
  std::vector<std::string> var_names() const {
    int n = 0;
    nc_inq_nvars(id_, &n);
    std::vector<std::string> names;
    for (int v = 0; v < n; ++v) {
      char name[NC_MAX_NAME + 1];
      nc_inq_varname(id_, v, name);
      names.push_back(name);
    }
    return names;
  }
  // The text attribute, "(none)" when there is none.
  std::string text(const std::string& var_name, const char* att) const {
    std::size_t n = 0;
    nc_type type = NC_NAT;
    const int v = var(var_name);
    if (nc_inq_att(id_, v, att, &type, &n) != NC_NOERR || type != NC_CHAR) return "(none)";
    std::string s(n, '\0');
    nc_get_att_text(id_, v, att, s.data());
    return s;
  }
  // A numeric attribute as doubles, with its type.
  std::vector<double> numbers(const std::string& var_name, const char* att,
                              nc_type* type = nullptr) const {
    std::size_t n = 0;
    nc_type t = NC_NAT;
    const int v = var(var_name);
    if (nc_inq_att(id_, v, att, &t, &n) != NC_NOERR || t == NC_CHAR) return {};
    std::vector<double> out(n);
    nc_get_att_double(id_, v, att, out.data());
    if (type != nullptr) *type = t;
    return out;
  }
  nc_type type(const std::string& name) const {
    nc_type t = NC_NAT;
    nc_inq_vartype(id_, var(name), &t);
    return t;
  }
  std::vector<std::string> dims(const std::string& name) const {
    int n = 0, ids[NC_MAX_VAR_DIMS];
    nc_inq_var(id_, var(name), nullptr, nullptr, &n, ids, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      char dim[NC_MAX_NAME + 1];
      nc_inq_dimname(id_, ids[i], dim);
      out.push_back(dim);
    }
    return out;
  }
  // The whole of the variable as doubles, fill values as they are stored.
  std::vector<double> values(const std::string& name) const {
    std::size_t n = 1;
    int ndims = 0, ids[NC_MAX_VAR_DIMS];
    const int v = var(name);
    nc_inq_var(id_, v, nullptr, nullptr, &ndims, ids, nullptr);
    for (int i = 0; i < ndims; ++i) {
      std::size_t len = 0;
      nc_inq_dimlen(id_, ids[i], &len);
      n *= len;
    }
    std::vector<double> out(n);
    EXPECT_EQ(nc_get_var_double(id_, v, out.data()), NC_NOERR) << name;
    return out;
  }
  // Whether the variable is DEFLATE-compressed, and at which level.
  int deflate_level(const std::string& name) const {
    int shuffle = 0, deflate = 0, level = 0;
    nc_inq_var_deflate(id_, var(name), &shuffle, &deflate, &level);
    return deflate ? level : 0;
  }

 private:
  int id_ = -1;
};

// Maps the fixture's run with the CRS and the unit, and with `periods` beside the parameters
// when not null.
std::string mapped(UtmFixture& fx, const std::vector<std::string>& more = {},
                   const char* periods = nullptr) {
  if (periods != nullptr) write_file(fx.dir / "periods.txt", periods);
  const std::string out = fx.dir / "maps";
  std::vector<std::string> args = {"--crs", "EPSG:25832", "--units", "m w.e.", "--out", out};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(fx.result);
  const Outcome o = run_carte(args);
  EXPECT_EQ(o.status, 0) << o.err;
  return out + "/massbal.nc";
}

TEST(NetCdf, HoldsValuesCodesHeightsAndTheCrsOnTimeYX) {
  UtmFixture fx;
  const std::string path = mapped(fx);
  const Result r = parse_ok(crlf(utm_result()), utm_params());
  const run::Params p = utm_params();
  const run::Sweep& sweep = sweep_of(p);
  const NcReader nc(path);
  ASSERT_TRUE(nc.ok());
  EXPECT_EQ(nc.text("", "Conventions"), "CF-1.8");
  EXPECT_EQ(nc.text("", "source_file"), fx.result);
  EXPECT_EQ(nc.text("", "program"), "carte");
  EXPECT_EQ(nc.text("", "title"), "Yearly cell means of the gridding run's massbal");
  EXPECT_EQ(nc.dims("value"), (std::vector<std::string>{"time", "y", "x"}));
  EXPECT_EQ(nc.dims("code"), (std::vector<std::string>{"time", "y", "x"}));
  EXPECT_EQ(nc.dims("z"), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(nc.dims("year"), std::vector<std::string>{"time"});
  EXPECT_EQ(nc.values("year"), (std::vector<double>{1963, 1964, 1965}));
  // The centres as the sweep forms them, rows from the south, and half a step on each side.
  EXPECT_EQ(nc.values("x"), (std::vector<double>{sweep.xcent[0], sweep.xcent[1], sweep.xcent[2]}));
  EXPECT_EQ(nc.values("y"), (std::vector<double>{sweep.row_y[0], sweep.row_y[1]}));
  const auto moved = [](std::vector<double> v, double by) {
    for (double& e : v) e += by;
    return v;
  };
  EXPECT_EQ(nc.values("x_bnds"), moved({95, 105, 105, 115, 115, 125}, kUtmDx));
  EXPECT_EQ(nc.values("y_bnds"), moved({195, 205, 205, 215}, kUtmDy));
  const std::vector<double> value = nc.values("value");
  const std::vector<double> code = nc.values("code");
  const std::vector<double> z = nc.values("z");
  ASSERT_EQ(value.size(), 18u);
  ASSERT_EQ(z.size(), 6u);
  std::vector<double> want_value(18, kNodata), want_code(18, -1), want_z(6, kNodata);
  for (const Cell& c : r.cells) {
    const std::size_t at = static_cast<std::size_t>(c.row) * 3 + c.col;
    if (!std::isnan(c.z)) want_z[at] = c.z;
    for (int k = 0; k < 3; ++k) {
      want_code[6 * k + at] = c.codes[static_cast<std::size_t>(k)];
      if (has_value(c, k)) want_value[6 * k + at] = c.values[static_cast<std::size_t>(k)];
    }
  }
  EXPECT_EQ(value, want_value);
  EXPECT_EQ(code, want_code);
  EXPECT_EQ(z, want_z);
  EXPECT_EQ(z[1], 905.5);  // cell (1, 0); the NaN mean z of (0, 1) is missing
  EXPECT_EQ(nc.numbers("value", "_FillValue"), std::vector<double>{kNodata});
  EXPECT_EQ(nc.numbers("code", "_FillValue"), std::vector<double>{-1});
  EXPECT_EQ(nc.numbers("z", "_FillValue"), std::vector<double>{kNodata});
  EXPECT_EQ(nc.type("value"), NC_DOUBLE);
  EXPECT_EQ(nc.type("code"), NC_SHORT);
  EXPECT_EQ(nc.text("value", "units"), "m");
  EXPECT_EQ(nc.text("value", "units_as_given"), "m w.e.");
  for (const char* v : {"value", "code", "z"}) EXPECT_EQ(nc.text(v, "grid_mapping"), "crs") << v;
  OGRSpatialReference from_wkt;
  ASSERT_EQ(from_wkt.importFromWkt(nc.text("crs", "crs_wkt").c_str()), OGRERR_NONE);
  const OGRSpatialReference utm = srs_of("EPSG:25832");
  EXPECT_TRUE(from_wkt.IsSame(&utm));
  EXPECT_EQ(nc.text("crs", "grid_mapping_name"), "transverse_mercator");
  EXPECT_EQ(nc.numbers("crs", "longitude_of_central_meridian"), std::vector<double>{9});
  // The one-cell file GDAL formed the attributes in leaves no geotransform behind.
  EXPECT_EQ(nc.text("crs", "GeoTransform"), "(none)");
}

// The attributes of CF 1.8 on every variable, each a row.
TEST(NetCdf, CarriesTheAttributesOfTheConventions) {
  UtmFixture fx;
  const NcReader nc(mapped(fx, {"--title", "Nigardsbreen"}));
  ASSERT_TRUE(nc.ok());
  const struct {
    const char* var;
    const char* att;
    std::string text;
  } rows[] = {
      {"time", "standard_name", "time"},
      {"time", "units", "days since 1970-01-01 00:00:00"},
      {"time", "calendar", "proleptic_gregorian"},
      {"time", "axis", "T"},
      {"time", "bounds", "time_bnds"},
      {"year", "long_name", "balance year"},
      {"x", "standard_name", "projection_x_coordinate"},
      {"x", "units", "m"},
      {"x", "axis", "X"},
      {"x", "bounds", "x_bnds"},
      {"y", "standard_name", "projection_y_coordinate"},
      {"y", "axis", "Y"},
      {"y", "bounds", "y_bnds"},
      {"value", "long_name", "yearly mean of the records in the cell (massbal), water equivalent"},
      {"value", "coordinates", "year"},
      {"value", "cell_methods", "time: sum area: mean (of the records in the cell)"},
      {"value", "ancillary_variables", "code"},
      {"code", "standard_name", "status_flag"},
      {"code", "flag_meanings", "no_data data"},
      {"code", "coordinates", "year"},
      {"z", "standard_name", "surface_altitude"},
      {"z", "units", "m"},
      {"", "title", "Nigardsbreen: yearly cell means of the gridding run's massbal"},
      {"", "source",
       std::string("file8b ") + tool::version() + " gridding run, result file massbal"},
      {"", "program_version", tool::version()},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(nc.text(row.var, row.att), row.text) << row.var << ":" << row.att;
  }
  nc_type type = NC_NAT;
  EXPECT_EQ(nc.numbers("code", "flag_values", &type), (std::vector<double>{0, 1}));
  EXPECT_EQ(type, NC_SHORT);  // the type of the variable, as CF asks
  // history: when, the program and its version, and what it was made from.
  const std::string history = nc.text("", "history");
  ASSERT_GT(history.size(), 21u);
  EXPECT_EQ(history[4], '-');
  EXPECT_EQ(history[10], 'T');
  EXPECT_EQ(history.substr(19, 2), "Z ");
  EXPECT_EQ(history.substr(21), std::string("carte ") + tool::version() + ": written from " +
                                    fx.result + " and " + fx.dir / "input1.txt");
  for (const char* v : {"value", "code", "z"}) EXPECT_EQ(nc.deflate_level(v), 6) << v;
}

// Every unit in the file is one UDUNITS knows, whatever form of water equivalent was given.
TEST(NetCdf, EveryUnitParsesWithUdunits) {
  const struct {
    const char* given;
    const char* units;
    bool water_equivalent;
  } rows[] = {
      {"m w.e.", "m", true},       {"mm w.e.", "mm", true}, {"m we", "m", true},
      {"m.w.e.", "m", true},       {"cm w.e", "cm", true},  {"m water equivalent", "m", true},
      {"kg m-2", "kg m-2", false}, {"m", "m", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    Fixture fx;
    const std::string out = fx.dir / "maps";
    ASSERT_EQ(run_carte({"--units", row.given, "--out", out, fx.result}).status, 0);
    const NcReader nc(out + "/massbal.nc");
    ASSERT_TRUE(nc.ok());
    EXPECT_EQ(nc.text("value", "units"), row.units);
    EXPECT_EQ(nc.text("value", "units_as_given"), row.given);
    EXPECT_EQ(nc.text("value", "long_name").find("water equivalent") != std::string::npos,
              row.water_equivalent);
    for (const std::string& var : nc.var_names()) {
      const std::string units = nc.text(var, "units");
      if (units == "(none)") continue;
      const Outcome u = testutil::shell(fx.dir.path(), "udunits2 -H '" + units + "' -W ''");
      EXPECT_EQ(u.status, 0) << var << ":units \"" << units << "\": " << u.out << u.err;
    }
  }
  // Without --units the values have no unit, and say so by having none.
  Fixture fx;
  const std::string out = fx.dir / "maps";
  ASSERT_EQ(run_carte({"--out", out, fx.result}).status, 0);
  const NcReader nc(out + "/massbal.nc");
  EXPECT_EQ(nc.text("value", "units"), "(none)");
}

// The time of each year spans its balance year: the import's dates where it knew them, calendar
// years otherwise; the coordinate is the middle of the span.
TEST(NetCdf, TimeSpansTheBalanceYears) {
  const std::int64_t y1963 = tool::days_since_epoch({1963, 1, 1});
  {
    UtmFixture fx;
    const NcReader nc(mapped(fx));
    const std::vector<double> b = nc.values("time_bnds");
    const std::vector<double> want = {
        double(y1963),
        double(tool::days_since_epoch({1964, 1, 1})),
        double(tool::days_since_epoch({1964, 1, 1})),
        double(tool::days_since_epoch({1965, 1, 1})),
        double(tool::days_since_epoch({1965, 1, 1})),
        double(tool::days_since_epoch({1966, 1, 1})),
    };
    EXPECT_EQ(b, want);
    EXPECT_EQ(nc.values("time"),
              (std::vector<double>{(want[0] + want[1]) / 2, (want[2] + want[3]) / 2,
                                   (want[4] + want[5]) / 2}));
    EXPECT_EQ(nc.text("time", "comment"),
              "balance years: calendar years (no periods.txt beside the parameters)");
  }
  UtmFixture fx;
  // 1963 and 1965 known; 1964 takes the dates of 1963, the earlier of two as near.
  const NcReader nc(mapped(fx, {},
                           "# year\tbegin\tend\trecords\n"
                           "1963\t1962-09-20\t1963-09-25\t14\n"
                           "1965\t1964-10-02\t1965-09-30\t9\n"));
  EXPECT_EQ(nc.values("time_bnds"),
            (std::vector<double>{double(tool::days_since_epoch({1962, 9, 20})),
                                 double(tool::days_since_epoch({1963, 9, 25})),
                                 double(tool::days_since_epoch({1963, 9, 20})),
                                 double(tool::days_since_epoch({1964, 9, 25})),
                                 double(tool::days_since_epoch({1964, 10, 2})),
                                 double(tool::days_since_epoch({1965, 9, 30}))}));
  EXPECT_EQ(nc.text("time", "comment"),
            "balance years: from " + fx.dir / "periods.txt" +
                ", each from the median begin date to the median end date of its records; 1 year "
                "without records there takes the dates of the nearest year with them");
}

// GDAL's raster reader of the file (what gdalinfo and QGIS show) finds the CRS, the grid and
// a band per year, and has nothing to warn of.
TEST(NetCdf, OpensInGdalWithoutAWarning) {
  UtmFixture fx;
  const std::string path = mapped(fx);
  std::vector<std::string> messages;
  CPLPushErrorHandlerEx(
      [](CPLErr, CPLErrorNum, const char* message) {
        static_cast<std::vector<std::string>*>(CPLGetErrorHandlerUserData())->push_back(message);
      },
      &messages);
  {
    const Dataset raster = open_raster("NETCDF:\"" + path + "\":value");
    ASSERT_TRUE(raster);
    ASSERT_NE(raster->GetSpatialRef(), nullptr);
    const OGRSpatialReference utm = srs_of("EPSG:25832");
    EXPECT_TRUE(raster->GetSpatialRef()->IsSame(&utm));
    EXPECT_EQ(raster->GetRasterCount(), 3);
    double t[6];
    ASSERT_EQ(raster->GetGeoTransform(t), CE_None);
    EXPECT_EQ(std::vector<double>(t, t + 6),
              (std::vector<double>{95 + kUtmDx, 10, 0, 215 + kUtmDy, 0, -10}));
    EXPECT_STREQ(raster->GetRasterBand(1)->GetUnitType(), "m");
    const Dataset md = open_raster(path, GDAL_OF_MULTIDIM_RASTER);
    ASSERT_TRUE(md);
    auto value = md->GetRootGroup()->OpenMDArray("value");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->GetDimensions()[0]->GetType(), GDAL_DIM_TYPE_TEMPORAL);
  }
  CPLPopErrorHandler();
  EXPECT_EQ(messages, std::vector<std::string>{});
}

// The spans of the balance years worked out by hand, and the refusal of dates that run back.
TEST(NetCdf, BalanceYearsFromThePeriods) {
  const std::vector<tool::Period> periods = {
      {2000, {1999, 10, 1}, {2000, 9, 30}, 5},
      {2004, {2003, 9, 15}, {2004, 9, 10}, 3},
  };
  BalanceYears years;
  std::string error;
  ASSERT_TRUE(balance_years({1999, 2000, 2002, 2003, 2004}, periods, "p", &years, &error)) << error;
  auto span = [](tool::Date b, tool::Date e) {
    return std::pair(tool::days_since_epoch(b), tool::days_since_epoch(e));
  };
  const std::vector<std::pair<std::int64_t, std::int64_t>> want = {
      span({1998, 10, 1}, {1999, 9, 30}),  // 2000's dates a year back
      span({1999, 10, 1}, {2000, 9, 30}),
      span({2001, 10, 1}, {2002, 9, 30}),  // as near to 2000 as to 2004: the earlier
      span({2002, 9, 15}, {2003, 9, 10}),
      span({2003, 9, 15}, {2004, 9, 10}),
  };
  ASSERT_EQ(years.spans.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(std::pair(years.spans[k].begin, years.spans[k].end), want[k]) << k;
  }
  EXPECT_TRUE(years.from_periods);
  // Dates whose middle does not come after the year before it.
  const std::vector<tool::Period> backwards = {
      {2000, {1999, 10, 1}, {2000, 9, 30}, 5},
      {2001, {1999, 1, 1}, {1999, 6, 1}, 3},
  };
  EXPECT_FALSE(balance_years({2000, 2001}, backwards, "dir/periods.txt", &years, &error));
  EXPECT_EQ(error,
            "dir/periods.txt: the balance year 2001 does not come after 2000 in time: the middle "
            "of its dates is not later");
}

}  // namespace
}  // namespace carte
