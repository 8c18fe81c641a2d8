// The parameters file and the layout of the sweep.
#include <charconv>
#include <string>

#include "recio/recio.hpp"
#include "run/run.hpp"

namespace run {
namespace {

// The shortest text that reads back as `v`.
std::string text_of(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

void read_params(Params& p) {
  recio::open(kParamsUnit, "input1.txt");
  recio::read_list(kParamsUnit, {p.coef0, p.coef1, p.coef2, p.divis});
  recio::read_list(kParamsUnit, {p.xorig, p.yorig});
  recio::read_list(kParamsUnit, {p.pas, p.xetend, p.yetend});
  recio::read_list(kParamsUnit, {p.nomfic});
  recio::read_list(kParamsUnit, {p.first_year});
  recio::read_list(kParamsUnit, {p.nannee});
}

bool lay_out(const Params& params, Sweep& sweep) {
  sweep.cells = 0;
  sweep.rows = 0;
  double xcent = params.xorig - params.pas;
  double ycent = params.yorig;
  bool row_started = false;
  for (;;) {
    xcent += params.pas;
    if (!(xcent - params.xorig < params.xetend)) {
      // A new row; its first cell is taken without a test against xetend.
      ycent += params.pas;
      xcent = params.xorig;
      if (!(ycent - params.yorig < params.yetend)) break;
      row_started = false;
    }
    if (sweep.cells == kMaxCells) return false;
    if (!row_started) {
      sweep.row_first[sweep.rows] = sweep.cells;
      sweep.row_y[sweep.rows] = ycent;
      ++sweep.rows;
      row_started = true;
    }
    sweep.xcent[sweep.cells] = xcent;
    sweep.ycent[sweep.cells] = ycent;
    ++sweep.cells;
  }
  sweep.row_first[sweep.rows] = sweep.cells;
  return true;
}

void check_capacity(const Params& params, bool sweep_fits) {
  if (params.nannee > kMaxYears) {
    recio::fail("input1.txt: nannee is " + std::to_string(params.nannee) + ", above the limit of " +
                std::to_string(kMaxYears) + " years");
  }
  if (!sweep_fits) {
    recio::fail("input1.txt: pas " + text_of(params.pas) + " with xetend " +
                text_of(params.xetend) + " and yetend " + text_of(params.yetend) +
                " makes a sweep of more than " + std::to_string(kMaxCells) + " cells, the limit");
  }
}

}  // namespace run
