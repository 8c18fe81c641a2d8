// releve check, the report: the grid it read, the records or cells listed, the summary of
// every record's fate, what the import found, and what the run loses that the user can mend.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "releve/check_parts.hpp"
#include "releve/internal.hpp"
#include "run/run.hpp"

namespace releve::detail {
namespace {

// The kinds of findings in `f`: those kListKinds names in its order, then any other in the
// order the file first gives it.
std::vector<std::string> kinds_in(const Findings& f) {
  // Two passes give a fixed order: entries of fallback, duplicate, fallback, empty and new-kind
  // come out as fallback, empty, duplicate, new-kind.
  std::vector<std::string> kinds;
  for (int i = 0; i < kListKindCount; ++i) {
    if (f.holds(kListKinds[i].name)) kinds.push_back(kListKinds[i].name);
  }
  // The search in kinds drops repeats and also the kinds the first pass has already placed, so
  // each kind appears once.
  for (const Finding& e : f.entries) {
    if (std::find(kinds.begin(), kinds.end(), e.kind) == kinds.end()) kinds.push_back(e.kind);
  }
  return kinds;
}

// The separator goes in front of a part once some text is there, so no parts give an empty string
// and one part stands alone.
std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : between) + p;
  return text;
}

}  // namespace

// Reads the cell and row counts through sweep_, so the grid must be laid out before this is
// called.
void Check::say_grid() {
  out_ << o_.params << ": " << count_of(sweep_->cells, "cell", "cells") << " visited in "
       << count_of(sweep_->rows, "row", "rows") << ", cells of " << recio::plain(p_.pas)
       << ", years " << p_.first_year << "-" << run::year_at(p_, p_.nannee) << "; point file "
       << path_ << "\n";
}

std::string Check::summary() const {
  // The counts overlap: a 1990 record at 2 2 is both in a cell and outside 2001-2005, so the
  // numbers of the line need not add up to the records.
  const Fates& f = fates_;
  std::string s = count_of(f.records, "record", "records") + ": " + std::to_string(f.in_cell) +
                  " in a cell (" + std::to_string(f.in_two) + " in two), " +
                  std::to_string(f.edge) + " on a cell edge, " + std::to_string(f.outside) +
                  " outside the grid";
  if (f.small_x > 0) s += ", " + std::to_string(f.small_x) + " with x below 0.01";
  s += ", " + std::to_string(years_out_) + " outside " + std::to_string(p_.first_year) + "-" +
       std::to_string(run::year_at(p_, p_.nannee));
  if (low_z_ > 0) s += ", " + std::to_string(low_z_) + " with z not above 10";
  s += "; " + count_of(with_data_, "cell", "cells") + " with data, " + std::to_string(written_) +
       " written, " + std::to_string(one_year_) + " with one year only";
  // Records, not cells: one record lying in two cells that have no other year gives 2 cells but 1
  // record.
  if (one_year_ > 0) s += " (" + count_of(one_year_records_, "record", "records") + ")";
  if (zero_ > 0) {
    s += "; " + count_of(zero_, "value", "values") + " left out of a mean by the zero rule";
  }
  return s + "\n";
}

// What the run loses that the user can mend and has not accepted with --allow; empty when
// nothing.
std::string Check::lost() const {
  struct Loss {
    const char* kind;
    std::int64_t count;
    std::string what, mend;
  };
  // Edge and outside share this one string so that the search in mends below prints the advice
  // once when both occur.
  const std::string placed = "releve grid without --corner places a grid that holds every record";
  const Loss losses[] = {
      {"edge", fates_.edge, "on a cell edge", placed},
      {"outside", fates_.outside, "outside the grid", placed},
      {"years", years_out_,
       "outside " + std::to_string(p_.first_year) + "-" +
           std::to_string(run::year_at(p_, p_.nannee)),
       "releve grid without --years takes the years of the records"},
      {"small-x", fates_.small_x, "with x below 0.01", "the run leaves out every x below 0.01"},
  };
  std::vector<std::string> parts, lists, mends, kinds;
  for (const Loss& l : losses) {
    // A kind with no records or one that was accepted adds nothing to any of the four lists.
    if (l.count == 0 || std::count(o_.allow.begin(), o_.allow.end(), l.kind) > 0) continue;
    // Only the first part carries the noun: "1 record on a cell edge, 1 outside the grid".
    parts.push_back((parts.empty() ? count_of(l.count, "record", "records") + " "
                                   : std::to_string(l.count) + " ") +
                    l.what);
    lists.push_back(std::string("--list ") + l.kind);
    if (std::find(mends.begin(), mends.end(), l.mend) == mends.end()) mends.push_back(l.mend);
    kinds.push_back(l.kind);
  }
  // The empty string also matters to report(), which takes it as nothing lost when choosing the
  // status.
  if (parts.empty()) return "";
  return "lost: " + joined(parts, ", ") + " (" + joined(lists, ", ") + "); " + joined(mends, "; ") +
         "; --allow " + joined(kinds, ",") + " accepts them\n";
}

// Appends to listed_ before printing it, so a second call would list the import's findings twice.
int Check::report() {
  if (findings_.holds(o_.list)) {
    for (const Finding& f : findings_.entries) {
      if (f.kind != o_.list) continue;
      const std::string what = findings_.table + ", " + f.place + ": " + f.detail;
      // A finding with no record of its own has 0 here: it shows only the table's place and
      // detail, and the loop below prints no line number for it.
      listed_.push_back(
          {f.record, f.record > 0 ? record_text({f.record, f.record}) + "  (" + what + ")" : what});
    }
  }
  for (const Listed& l : listed_) {
    if (l.line > 0) out_ << "line " << l.line << ": ";
    out_ << l.text << "\n";
  }
  out_ << summary();
  if (findings_.there) {
    std::vector<std::string> counts;
    for (const std::string& kind : kinds_in(findings_)) {
      counts.push_back(
          std::to_string(std::count_if(findings_.entries.begin(), findings_.entries.end(),
                                       [&](const Finding& f) { return f.kind == kind; })) +
          " " + kind);
    }
    out_ << "import of " << findings_.table << ": "
         << (counts.empty() ? std::string("nothing found") : joined(counts, ", ")) << " ("
         << findings_.path << ")\n";
  }
  const std::string loss = lost();
  out_ << loss;
  // The import's findings do not change the status; only a misreading or a loss not accepted does.
  return misread_ > 0 || !loss.empty() ? kFound : kSuccess;
}

}  // namespace releve::detail
