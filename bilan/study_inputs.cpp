// bilan_study inputs: the profiles of the cells against those of the records, on the runs of
// the shipped examples.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bilan/bilan.hpp"
#include "recio/recio.hpp"
#include "run/run.hpp"

namespace {

namespace fs = std::filesystem;

// One example as compare needs it: the run's parameters, sweep and written cells in `opened`, and
// the records the run gridded in `points`.
struct Run {
  run::OpenRun opened;
  bilan::Input points;
};

bool open_example(const fs::path& dir, Run* r, std::string* error) {
  // The order matters: open_run fills the parameters that name the point file, so the second read
  // may only start once the first has succeeded. On failure `error` comes from whichever step
  // stopped.
  return run::open_run((dir / "massbal").string(), "", &r->opened, error) &&
         bilan::read_points((dir / r->opened.params.point_file()).string(), &r->points, error);
}

// Running sums of signed errors; compare derives the mean as sum / n and the rms as sqrt(squares /
// n).
struct Errors {
  long long n = 0;
  double sum = 0, squares = 0;
  void add(double e) {
    ++n;
    sum += e;
    squares += e * e;
  }
};

// Each record left out in turn and predicted from the other records of its year, and from the
// cells of its year with their means taken without it.
void leave_one_out(const Run& r, Errors* from_points, Errors* from_cells) {
  std::map<int, const run::Cell*> written;
  // The pointers lead into r's own cells, so they hold as long as `r` does.
  for (const run::Cell& c : r.opened.result.cells) written[c.icel] = &c;
  const bilan::Rules rules;
  int icels[8];
  for (std::size_t k = 0; k < r.points.years.size(); ++k) {
    const std::vector<bilan::Sample>& year = r.points.samples[k];
    // The written cell of each record of the year (0: none), and the cells' sums.
    std::vector<int> cell_of(year.size(), 0);
    std::map<int, std::pair<double, int>> sums;
    for (std::size_t i = 0; i < year.size(); ++i) {
      const int n =
          run::find_cells(r.opened.params, *r.opened.sweep, year[i].x, year[i].y, icels, 8);
      // A record outside the grid, in a cell the run did not write, or in one without a mean
      // height keeps cell 0. It adds to no cell mean but is still predicted below, then from all
      // the cells unchanged.
      if (n == 0 || !written.count(icels[0]) || std::isnan(written[icels[0]]->z)) continue;
      cell_of[i] = icels[0];
      sums[icels[0]].first += year[i].value;
      ++sums[icels[0]].second;
    }
    for (std::size_t i = 0; i < year.size(); ++i) {
      std::vector<bilan::Sample> others, cells;
      for (std::size_t j = 0; j < year.size(); ++j) {
        if (j != i) others.push_back(year[j]);
      }
      for (const auto& [icel, sum] : sums) {
        const bool mine = icel == cell_of[i];
        const int count = sum.second - (mine ? 1 : 0);
        if (count == 0) continue;
        // Taking the record out of its cell's sum avoids regridding. With records 2.0 and 4.0 in a
        // cell, leaving out 4.0 gives (6.0 - 4.0) / 1 = 2.0; a cell holding that record alone has
        // count 0 and drops out. The height stays the written mean over the run.
        cells.push_back({written[icel]->z, (sum.first - (mine ? year[i].value : 0)) / count});
      }
      const bilan::Fit p = bilan::fit_linear(others, rules), c = bilan::fit_linear(cells, rules);
      // Both fits must succeed, so the two error sets cover the same records and their rms values
      // can be compared.
      if (!p.fitted || !c.fitted) continue;
      // Predicted minus measured: a positive mean error says the profile gives too high a balance.
      from_points->add(bilan::profile_of(p, rules).at(year[i].z) - year[i].value);
      from_cells->add(bilan::profile_of(c, rules).at(year[i].z) - year[i].value);
    }
  }
}

void compare(const fs::path& dir, const std::string& glacier, const Run& r) {
  bilan::Hypsometry h;
  std::string error;
  if (!bilan::read_rgi(bilan::shipped("rgi/08_rgi60_Scandinavia_hypso.csv"), glacier, &h, &error)) {
    std::cerr << "bilan_study: " << error << "\n";
    return;
  }
  // Both series use the same hypsometry and default options, so they differ only through their
  // input samples.
  const bilan::Series cells = bilan::series(bilan::cells_input(r.opened.result, "massbal"), h, {});
  const bilan::Series points = bilan::series(r.points, h, {});
  std::map<int, const bilan::Year*> by_year;
  for (const bilan::Year& y : points.years) by_year[y.year] = &y;
  int own_cells = 0, own_points = 0, any_cells = 0, any_points = 0, both = 0;
  double sum_c = 0, sum_p = 0, diff = 0, diff2 = 0;
  for (const bilan::Year& c : cells.years) {
    own_cells += c.method == bilan::Method::kProfile;
    any_cells += c.balance.has_value();
    const auto it = by_year.find(c.year);
    // Only years where both sides fitted a profile of their own are compared; balances obtained by
    // another method would blur the difference between the inputs.
    if (it == by_year.end() || c.method != bilan::Method::kProfile ||
        it->second->method != bilan::Method::kProfile) {
      continue;
    }
    ++both;
    sum_c += *c.balance;
    sum_p += *it->second->balance;
    diff += *it->second->balance - *c.balance;
    diff2 += (*it->second->balance - *c.balance) * (*it->second->balance - *c.balance);
  }
  for (const bilan::Year& p : points.years) {
    own_points += p.method == bilan::Method::kProfile;
    any_points += p.balance.has_value();
  }
  Errors ep, ec;
  leave_one_out(r, &ep, &ec);
  std::printf("%s (%s): %zu years of the run, %zu of the records\n", dir.filename().c_str(),
              glacier.c_str(), cells.years.size(), points.years.size());
  std::printf(
      "  years with a profile of their own: cells %d, points %d; with a balance: cells "
      "%d, points %d\n",
      own_cells, own_points, any_cells, any_points);
  std::printf(
      "  the %d years where both have a profile: mean B cells %+.3f, points %+.3f; "
      "points - cells: mean %+.3f, rms %.3f\n",
      both, sum_c / both, sum_p / both, diff / both, std::sqrt(diff2 / both));
  // The gradient is per metre of height, hence the factor 100.
  std::printf("  mean gradient per 100 m: cells %.4f, points %.4f\n", cells.mean_gradient * 100,
              points.mean_gradient * 100);
  // ep.n stands for both counts, since leave_one_out adds to the two together.
  std::printf(
      "  each record left out and predicted (%lld records): rms error from the cells "
      "%.3f (mean %+.3f), from the records %.3f (mean %+.3f)\n",
      ep.n, std::sqrt(ec.squares / ec.n), ec.sum / ec.n, std::sqrt(ep.squares / ep.n),
      ep.sum / ep.n);
}

}  // namespace

int inputs(int argc, char** argv) {
  // Arguments come in threes, each handled before the next is checked, so earlier results are
  // already printed when a later group is malformed.
  for (int i = 0; i < argc; i += 3) {
    if (i + 2 >= argc || std::string(argv[i]) != "--glacier") {
      std::cerr << "bilan_study: inputs takes --glacier RGIID DIR, once for each DIR\n";
      return 2;
    }
    Run r;
    std::string error;
    if (!open_example(argv[i + 2], &r, &error)) {
      std::cerr << "bilan_study: " << error << "\n";
      return 2;
    }
    compare(argv[i + 2], argv[i + 1], r);
  }
  return 0;
}
