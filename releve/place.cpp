// The placing of a grid on the records, and the groups of records far apart.
#include "releve/place.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <utility>

namespace releve::detail {
namespace {

// Whether `r` is a whole number, within the rounding of a product of a few digits.
bool whole(double r) { return std::fabs(r - std::round(r)) <= 1e-6; }

// The largest of 1, 0.1, ... 0.000001 of which the step and every x and y are whole
// multiples, or 0.  A unit so fine beside the values that their doubles hold no such digit
// is not taken.
double unit_of(const Positions& at, double step) {
  double largest = step;
  for (const std::vector<double>* values : {&at.x, &at.y}) {
    for (const double v : *values) largest = std::max(largest, std::fabs(v));
  }
  double scale = 1;  // 1 / unit, a power of ten held exactly
  for (int digits = 0; digits <= 6; ++digits, scale *= 10) {
    if (largest * scale > 1e12) break;
    auto on_unit = [&](double v) { return whole(v * scale); };
    if (on_unit(step) && std::all_of(at.x.begin(), at.x.end(), on_unit) &&
        std::all_of(at.y.begin(), at.y.end(), on_unit)) {
      return 1 / scale;
    }
  }
  return 0;
}

// The lower-left corner below `low` that lies mid-way in the widest gap between the values
// modulo the step, so that every value lies as far from an edge as it can.
double corner_in_widest_gap(const std::vector<double>& values, double step, double low) {
  std::vector<double> rest;
  for (const double v : values)
    rest.push_back(std::clamp(v - step * std::floor(v / step), 0.0, step));
  std::sort(rest.begin(), rest.end());
  double widest = rest.front() + step - rest.back(), from = rest.back();
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] - rest[i - 1] > widest) {
      widest = rest[i] - rest[i - 1];
      from = rest[i - 1];
    }
  }
  const double middle = from + widest / 2;
  double corner = middle + step * std::floor((low - middle) / step);
  if (!(corner < low)) corner -= step;
  return corner;
}

// Adds the records of `more` to `group`, widening its box.
void add_to(Group& group, const Group& more) {
  if (group.records == 0) group = {0, more.xmin, more.xmax, more.ymin, more.ymax};
  group.records += more.records;
  group.xmin = std::min(group.xmin, more.xmin);
  group.xmax = std::max(group.xmax, more.xmax);
  group.ymin = std::min(group.ymin, more.ymin);
  group.ymax = std::max(group.ymax, more.ymax);
}

// The cells through which the shortest tree is found: at most the run's cells.
constexpr int kMostCells = 4000;

// The longer side of the group's box.
double side(const Group& g) { return std::max(g.xmax - g.xmin, g.ymax - g.ymin); }

// The records of `at` cell by cell of `size`, each cell with the box of its records.
std::vector<Group> cells_of(const Positions& at, double size) {
  const double x0 = *std::min_element(at.x.begin(), at.x.end());
  const double y0 = *std::min_element(at.y.begin(), at.y.end());
  std::map<std::pair<double, double>, Group> by_cell;
  for (std::size_t i = 0; i < at.x.size(); ++i) {
    const double x = at.x[i], y = at.y[i];
    add_to(by_cell[{std::floor((x - x0) / size), std::floor((y - y0) / size)}], {1, x, x, y, y});
  }
  std::vector<Group> cells;
  for (const auto& [key, g] : by_cell) cells.push_back(g);
  return cells;
}

// The shortest tree through the centres of the cells' boxes: cell i is linked to
// parent[i] by a link of length link[i], infinite for the first cell, the tree's root.
struct Tree {
  std::vector<double> link;
  std::vector<std::size_t> parent;
};
Tree tree_of(const std::vector<Group>& cells) {
  const std::size_t n = cells.size();
  auto distance = [&](std::size_t a, std::size_t b) {
    return std::hypot((cells[a].xmin + cells[a].xmax - cells[b].xmin - cells[b].xmax) / 2,
                      (cells[a].ymin + cells[a].ymax - cells[b].ymin - cells[b].ymax) / 2);
  };
  Tree t{std::vector<double>(n, std::numeric_limits<double>::infinity()),
         std::vector<std::size_t>(n, 0)};
  std::vector<bool> in_tree(n, false);
  // Prim: the cell added last updates the links of the others; the nearest comes next.
  for (std::size_t added = 0, next = 0; added < n; ++added) {
    in_tree[next] = true;
    std::size_t nearest = next;
    for (std::size_t i = 0; i < n; ++i) {
      if (in_tree[i]) continue;
      const double d = distance(next, i);
      if (d < t.link[i]) {
        t.link[i] = d;
        t.parent[i] = next;
      }
      if (nearest == next || t.link[i] < t.link[nearest]) nearest = i;
    }
    next = nearest;
  }
  return t;
}

}  // namespace

Axis cells_from(const std::vector<double>& values, double corner, double step, double margin) {
  Axis a;
  a.corner = corner;
  const double top = *std::max_element(values.begin(), values.end()) + margin;
  // Capped far beyond the run's cells, so that the product of two counts stays exact.
  a.cells = static_cast<std::int64_t>(std::min(std::floor((top - corner) / step) + 1, 1e9));
  a.clearance = step / 2;
  for (const double v : values) {
    const double d = std::fmod(v - corner, step);
    a.clearance = std::min({a.clearance, std::fabs(d), std::fabs(step - std::fabs(d))});
  }
  return a;
}

Placement place(const Positions& at, double step, double margin) {
  Placement p;
  p.unit = unit_of(at, step);
  const std::vector<double>* axes[] = {&at.x, &at.y};
  Axis* placed[] = {&p.x, &p.y};
  for (int i = 0; i < 2; ++i) {
    const std::vector<double>& values = *axes[i];
    const double low = *std::min_element(values.begin(), values.end()) - margin;
    const double corner = p.unit > 0 ? std::floor(low / step) * step - p.unit / 2
                                     : corner_in_widest_gap(values, step, low);
    *placed[i] = cells_from(values, corner, step, margin);
  }
  return p;
}

std::vector<Group> groups_of(const Positions& at, double step) {
  const auto [xmin, xmax] = std::minmax_element(at.x.begin(), at.x.end());
  const auto [ymin, ymax] = std::minmax_element(at.y.begin(), at.y.end());
  // Cells of a millionth of the records' span, coarser until there are no more than
  // kMostCells: at most 14 doublings reach a 62nd of the span, 3969 cells.
  const double span = std::max(*xmax - *xmin, *ymax - *ymin);
  double size = span > 0 ? span / 1e6 : 1;
  std::vector<Group> cells = cells_of(at, size);
  while (cells.size() > static_cast<std::size_t>(kMostCells)) cells = cells_of(at, size *= 2);
  const Tree tree = tree_of(cells);

  std::vector<std::size_t> order;  // the tree's links, the shortest first
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (std::isfinite(tree.link[i])) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return tree.link[a] < tree.link[b]; });
  const double p90 = order.empty() ? 0 : tree.link[order[(order.size() - 1) * 9 / 10]];
  const double far = std::max(5 * p90, 10 * step);

  // The groups: the cells joined by every link that is not a gap, the shortest first, so that
  // a link is judged against the groups the shorter links made.
  std::vector<std::size_t> root(cells.size());
  std::iota(root.begin(), root.end(), 0);
  auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  std::vector<Group> group = cells;  // by root
  for (const std::size_t i : order) {
    const std::size_t a = find(i), b = find(tree.parent[i]);
    if (tree.link[i] > far && tree.link[i] > 2 * std::max(side(group[a]), side(group[b]))) {
      continue;
    }
    add_to(group[b], group[a]);
    root[a] = b;
  }
  std::vector<Group> groups;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (find(i) == i) groups.push_back(group[i]);
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.records > b.records; });
  return groups;
}

}  // namespace releve::detail
