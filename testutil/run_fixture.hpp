// run_fixture: the run's parameters built for tests, and the small run that the tests of
// result-file readers share: three years 1963 to 1965 on a grid of 3 by 2 cells of 10 m from
// (100, 200).  Three accepted cells, with asterisks, NaN and -Inf among the values, a NaN mean
// z and a -0.00 under code 0.  Header only; its users link `run` and `testutil`.
#ifndef FILE8B_TESTUTIL_RUN_FIXTURE_HPP_
#define FILE8B_TESTUTIL_RUN_FIXTURE_HPP_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run.hpp"
#include "testutil/testutil.hpp"

namespace testutil::fixture {

using testutil::crlf;

// What a test says of a run's parameters; the factor is 1 (coef0 1, divis 1).
struct Spec {
  double xorig = 0, yorig = 0, pas = 1, xetend = 0, yetend = 0;
  int first_year = 0, nannee = 0;
  std::string nomfic = {};
};

// The parameters of `spec`.
inline run::Params params_of(const Spec& spec) {
  run::Params p;
  p.coef0 = 1;
  p.divis = 1;
  p.xorig = spec.xorig;
  p.yorig = spec.yorig;
  p.pas = spec.pas;
  p.xetend = spec.xetend;
  p.yetend = spec.yetend;
  p.first_year = spec.first_year;
  p.nannee = spec.nannee;
  p.nomfic = spec.nomfic;
  return p;
}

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

// The parameters kParams holds, but for the point file's name.
inline run::Params small_params() {
  return params_of({.xorig = 100,
                    .yorig = 200,
                    .pas = 10,
                    .xetend = 30,
                    .yetend = 20,
                    .first_year = 1963,
                    .nannee = 3});
}

// `params` with the grid of origin (xorig, yorig), step `pas` and extents xetend, yetend.
inline run::Params with_grid(run::Params params, double xorig, double yorig, double pas,
                             double xetend, double yetend) {
  params.xorig = xorig;
  params.yorig = yorig;
  params.pas = pas;
  params.xetend = xetend;
  params.yetend = yetend;
  return params;
}

// The sweep of `params`; it stays valid until the next call.
inline const run::Sweep& sweep_of(const run::Params& params) {
  static run::Sweep sweep;
  std::string error;
  EXPECT_TRUE(run::lay_out(params, sweep, &error)) << error;
  return sweep;
}

}  // namespace testutil::fixture

#endif  // FILE8B_TESTUTIL_RUN_FIXTURE_HPP_
