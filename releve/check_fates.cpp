// releve check, the fates: where the run puts each record, by its own cell test and
// aggregation, and which cells it writes.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "releve/check_parts.hpp"
#include "releve/internal.hpp"
#include "run/run.hpp"

namespace releve::detail {

std::string Check::cell_text(int icel) const {
  return "cell " + std::to_string(icel) + " at " + recio::plain(sweep_->xcent[icel - 1]) + " " +
         recio::plain(sweep_->ycent[icel - 1]);
}

// The record's fate in the run, one guard per reason, as the run's aggregation takes them.
void Check::place(const run::Point& point, const recio::ReadSpan& span) {
  const Lines lines{span.first_line, span.last_line};
  const Fate fate = placer_->place(point.x, point.y);
  fates_.count(fate);
  std::string text;
  std::string_view kind;
  switch (fate) {
    case Fate::kSmallX:
      kind = "small-x";
      text = "no cell: x below 0.01";
      break;
    case Fate::kEdge:
      kind = "edge";
      text = "no cell: on a cell edge";
      break;
    case Fate::kOutside:
      kind = "outside";
      text = "no cell: outside the grid";
      break;
    case Fate::kCell:
    case Fate::kCells:
      kind = fate == Fate::kCell ? "one-cell" : "two-cells";
      if (run::year_index(p_, point.year) != 0) record_starts_.push_back(record_cells_.size());
      for (const int icel : placer_->cells()) {
        add(icel, point, lines);
        text += (text.empty() ? "" : " and ") + cell_text(icel);
      }
      break;
  }
  const bool year_out = run::year_index(p_, point.year) == 0;
  years_out_ += year_out;
  const bool z_low = !(point.z > run::kMinZ);
  low_z_ += z_low;
  if (o_.list == kind || (o_.list == "years" && year_out) || (o_.list == "low-z" && z_low)) {
    listed_.push_back({span.first_line, record_text(lines) + "  ->  " + text});
  }
}

// Adds the record to cell `icel` as the run does, keeping which records are in each year's
// running sum: when the sum restarts, the values summed before are left out of the mean.
void Check::add(int icel, const run::Point& point, const Lines& lines) {
  const int k = run::year_index(p_, point.year);
  const int at = run::Tables::at(icel, std::max(k, 1));
  const double before = tables_->year_sums[at].count;
  run::add_record(p_, *tables_, icel, point.year, point.z, point.value);
  if (k == 0) return;
  ++cell_records_[static_cast<std::size_t>(icel)];
  record_cells_.push_back(icel);
  std::vector<Lines>& in_sum = in_sum_[at];
  if (tables_->year_sums[at].count == 1 && before > 0) {
    for (const Lines& left_out : in_sum) dropped_.push_back({icel, k, left_out, lines.first});
    in_sum.clear();
  }
  in_sum.push_back(lines);
}

void Check::close_cells() {
  accepted_.assign(static_cast<std::size_t>(sweep_->cells) + 1, false);
  for (int icel = 1; icel <= sweep_->cells; ++icel) close_one(icel);
  for (std::size_t r = 0; r < record_starts_.size(); ++r) {
    const auto first = record_cells_.begin() + static_cast<std::ptrdiff_t>(record_starts_[r]);
    const auto end =
        r + 1 < record_starts_.size()
            ? record_cells_.begin() + static_cast<std::ptrdiff_t>(record_starts_[r + 1])
            : record_cells_.end();
    // A cell with data is written or has data in one year only.
    one_year_records_ += std::none_of(
        first, end, [&](int icel) { return accepted_[static_cast<std::size_t>(icel)]; });
  }
  // The zero rule matters in the cells the run writes; elsewhere the whole cell is left out.
  std::vector<Dropped> left_out;
  for (const Dropped& d : dropped_) {
    if (accepted_[static_cast<std::size_t>(d.icel)]) left_out.push_back(d);
  }
  zero_ = static_cast<std::int64_t>(left_out.size());
  if (o_.list != "zero") return;
  std::stable_sort(left_out.begin(), left_out.end(), [](const Dropped& a, const Dropped& b) {
    return a.record.first < b.record.first;
  });
  for (const Dropped& d : left_out) {
    listed_.push_back({d.record.first, record_text(d.record) + "  ->  " + cell_text(d.icel) +
                                           ": left out of its " +
                                           std::to_string(run::year_at(p_, d.k)) +
                                           " mean, the running sum being back at zero when line " +
                                           std::to_string(d.restart) + " came"});
  }
}

// Closes one cell as the run does, counting what it writes and what it leaves out.
void Check::close_one(int icel) {
  int years = 0, first = 0, last = 0;
  for (int k = 1; k <= p_.nannee; ++k) {
    if (tables_->p[run::Tables::at(icel, k)] != 1) continue;
    if (years++ == 0) first = k;
    last = k;
  }
  with_data_ += years > 0;
  const bool accepted =
      run::close_cell(p_, *tables_, icel, sweep_->xcent[icel - 1], sweep_->ycent[icel - 1]);
  written_ += accepted;
  accepted_[static_cast<std::size_t>(icel)] = accepted;
  const std::int64_t records = cell_records_[static_cast<std::size_t>(icel)];
  one_year_ += !accepted && years == 1;
  if ((o_.list == "written" && accepted) || (o_.list == "one-year" && !accepted && years == 1)) {
    std::string t = cell_text(icel) + ": data in " + count_of(years, "year", "years");
    if (years > 0) {
      t += ", " + std::to_string(run::year_at(p_, first)) +
           (years > 1 ? " to " + std::to_string(run::year_at(p_, last)) : "");
    }
    listed_.push_back({0, t + " (" + count_of(records, "record", "records") + ")"});
  }
}

}  // namespace releve::detail
