// The small run that the tests of result-file readers share: three years 1963 to 1965 on a
// grid of 3 by 2 cells of 10 m from (100, 200).  Three accepted cells, with asterisks, NaN and
// -Inf among the values, a NaN mean z and a -0.00 under code 0.  For tests only.
#ifndef FILE8B_RUN_TEST_FIXTURE_HPP_
#define FILE8B_RUN_TEST_FIXTURE_HPP_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run.hpp"

namespace run::fixture {

inline constexpr char kParams[] =
    "1.0 0.0 0.0 1.0      coef0 coef1 coef2 divis\n"
    "100.0 200.0          xorig yorig\n"
    "10.0 30.0 20.0       pas xetend yetend\n"
    "'points.dat'\n"
    "1963\n"
    "3\n";

inline const std::vector<std::string> kResult = {
    "  1963   1964   1965",                //
    "    110.00      200.00      905.50",  // line 2: cell (1, 0)
    "  3.12  -1.50   0.00",                //
    "  1      1      0",                   //
    "    100.00      210.00         NaN",  // line 5: cell (0, 1)
    "******    NaN  -0.25",                //
    "  1      1      1",                   //
    "    120.00      210.00     1012.25",  // line 8: cell (2, 1)
    " -0.00   -Inf   1.00",                //
    "  0      1      1",                   //
};

// The parameters kParams holds.
inline Params small_params() {
  Params p;
  p.coef0 = 1;
  p.divis = 1;
  p.xorig = 100;
  p.yorig = 200;
  p.pas = 10;
  p.xetend = 30;
  p.yetend = 20;
  p.first_year = 1963;
  p.nannee = 3;
  return p;
}

// `params` with the grid of origin (xorig, yorig), step `pas` and extents xetend, yetend.
inline Params with_grid(Params params, double xorig, double yorig, double pas, double xetend,
                        double yetend) {
  params.xorig = xorig;
  params.yorig = yorig;
  params.pas = pas;
  params.xetend = xetend;
  params.yetend = yetend;
  return params;
}

// The sweep of `params`; it stays valid until the next call.
inline const Sweep& sweep_of(const Params& params) {
  static Sweep sweep;
  std::string error;
  EXPECT_TRUE(lay_out(params, sweep, &error)) << error;
  return sweep;
}

// The lines of a fixture written as the run writes them, with CR LF.
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace run::fixture

#endif  // FILE8B_RUN_TEST_FIXTURE_HPP_
