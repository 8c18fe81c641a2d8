// The tables in the layout of the world glacier database: their columns and values on a
// series worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bilan/bilan.hpp"

namespace bilan {
namespace {

// Two bands, 1000-1100 m of 1.5 km² and 1100-1200 m of 0.5 km²; a year of each season whose
// profile is the line b = a + g z at every height, with its spread.
Hypsometry bands() {
  Hypsometry h;
  h.bands = {{1000, 1100, 1.5}, {1100, 1200, 0.5}};
  h.area_unit = "km2";
  return h;
}

Series one_year(int year, double intercept, double gradient, Method method) {
  const Hypsometry h = bands();
  Year y;
  y.year = year;
  y.method = method;
  y.profile.intercept = intercept;
  y.profile.gradient = gradient;
  y.profile.z_centre = 1100;
  y.spread = {0.01, 0};  // the value at 1100 m known to ±0.1 m w.e., the gradient exactly
  y.balance = glacier_balance(y.profile, h);
  y.se = standard_error(y.profile, y.spread, h);
  y.aar = accumulation_area_ratio(y.profile, h);
  y.ela = equilibrium_line(y.profile, h);
  Series s;
  s.years = {y};
  return s;
}

TEST(Exports, TheMassBalanceTableByHand) {
  // winter: b = -9 + 0.01 z, +1.5 and +2.5 in the bands, B = (1.5·1.5 + 0.5·2.5) / 2 = 1.75;
  // summer: b = 8 - 0.01 z, -2.5 and -3.5, B = -2.75;
  // annual: b = -21 + 0.02 z, 0 and +2 (zero at 1050 m), B = 0.5, AAR (0.75 + 0.5) / 2, 62.5%.
  const Series winter = one_year(2001, -9, 0.01, Method::kProfile);
  const Series summer = one_year(2001, 8, -0.01, Method::kProfile);
  const Series annual = one_year(2001, -21, 0.02, Method::kMeanGradient);
  ExportInfo info;
  info.name = "Testbreen";
  info.id = "RGI60-08.00001";
  info.area_km2 = 2;
  info.dates[2001] = {"20000915", "20010501", "20010920"};
  EXPECT_EQ(mass_balance_table(info, &winter, &summer, &annual),
            "NAME,ID,YEAR,BEGIN_PERIOD,END_WINTER,END_PERIOD,AREA,WINTER_BALANCE,"
            "WINTER_BALANCE_UNC,SUMMER_BALANCE,SUMMER_BALANCE_UNC,ANNUAL_BALANCE,"
            "ANNUAL_BALANCE_UNC,ELA,AAR,REMARKS\n"
            "Testbreen,RGI60-08.00001,2001,20000915,20010501,20010920,2.000,1750,100,-2750,100,"
            "500,100,1050,63,annual from the glacier's mean gradient; annual 0.500 and winter + "
            "summer -1.000 differ by 1.500\n");
  EXPECT_EQ(band_table(info, bands(), &winter, &summer, &annual),
            "NAME,ID,YEAR,LOWER_BOUND,UPPER_BOUND,AREA,WINTER_BALANCE,WINTER_BALANCE_UNC,"
            "SUMMER_BALANCE,SUMMER_BALANCE_UNC,ANNUAL_BALANCE,ANNUAL_BALANCE_UNC\n"
            "Testbreen,RGI60-08.00001,2001,1000,1100,1.500,1500,100,-2500,100,0,100\n"
            "Testbreen,RGI60-08.00001,2001,1100,1200,0.500,2500,100,-3500,100,2000,100\n");
}

TEST(Exports, AnAnnualSeriesAloneInMillimetresGiven) {
  const Series annual = one_year(1999, -21, 0.02, Method::kProfile);
  ExportInfo info;
  info.name = "Name, with a comma";
  info.id = "X";
  info.to_mm = 1;  // the values are in mm w.e. already
  EXPECT_EQ(mass_balance_table(info, nullptr, nullptr, &annual),
            "NAME,ID,YEAR,BEGIN_PERIOD,END_WINTER,END_PERIOD,AREA,WINTER_BALANCE,"
            "WINTER_BALANCE_UNC,SUMMER_BALANCE,SUMMER_BALANCE_UNC,ANNUAL_BALANCE,"
            "ANNUAL_BALANCE_UNC,ELA,AAR,REMARKS\n"
            "\"Name, with a comma\",X,1999,,,,,,,,,1,0,1050,63,\n");
}

}  // namespace
}  // namespace bilan
