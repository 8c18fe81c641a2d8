// The steps of `releve check`, one file each: the reading of the point file and what it
// misreads (check_read.cpp), where the run puts each record and which cells it writes
// (check_fates.cpp), what the import found (check_findings.cpp), and the report
// (check_report.cpp).
#ifndef FILE8B_RELEVE_CHECK_PARTS_HPP_
#define FILE8B_RELEVE_CHECK_PARTS_HPP_

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "releve/fate.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"

namespace releve::detail {

// One finding of the import, a line of the findings file beside the point file.
struct Finding {
  std::string kind;
  std::int64_t record = 0;  // the line of the record in the point file; 0 for none
  std::string place, detail;
};

// The findings file: "# releve import of TABLE", then KIND<TAB>RECORD<TAB>PLACE<TAB>DETAIL.
struct Findings {
  std::string path;
  bool there = false;
  std::string table;
  std::vector<Finding> entries;

  bool holds(std::string_view kind) const;
};

// Reads the findings file `path`, when it is there, into `f`.  False with `error` set
// ("PATH, line N: cause") when it does not read as one.
bool read_findings(const std::string& path, Findings* f, std::string* error);

// The lines of a record, from the first to the last it took a value from.
struct Lines {
  std::int64_t first = 0, last = 0;
};

// One check of a point file against its parameters, step by step in this order.
class Check {
 public:
  Check(const CheckOptions& o, std::ostream& out);

  // Reads the parameters and lays out their sweep, reads the point file whole and opens it on
  // the run's unit; false with `error` set when one of them cannot be done.
  bool open(std::string* error);
  // Reads the findings file beside the point file.
  bool read_findings(std::string* error);
  const Findings& findings() const { return findings_; }

  // Prints the line that names the grid and the point file.
  void say_grid();
  // Names every line with CR-only line ends.
  void note_cr_only();
  // Reads the records one by one as the run does, naming what it misreads, and adds each to
  // its cells.
  void read_records();
  // Closes every cell as the run does.
  void close_cells();
  // Prints the listed records or cells, the summary and what is lost; returns the status.
  int report();

 private:
  // A line of --list: a record's line (0 for a cell) and its text.
  struct Listed {
    std::int64_t line;
    std::string text;
  };
  // A value the zero rule left out of its cell-year's mean.
  struct Dropped {
    int icel = 0, k = 0;
    Lines record;
    std::int64_t restart = 0;  // the line of the record whose value started the mean again
  };

  std::string_view line_at(std::int64_t n) const;
  std::string record_text(const Lines& lines) const;
  bool is_cr_only(std::int64_t n) const;
  std::string cell_text(int icel) const;
  void finding(std::int64_t line, const std::string& what, bool misreads);
  void list(std::string_view kind, std::int64_t line, const std::string& text);
  void not_a_record(const recio::ReadSpan& span, const std::string& error);
  void spread(const recio::ReadSpan& span);
  void too_many_values(const recio::ReadSpan& span);
  void place(const run::Point& point, const recio::ReadSpan& span);
  void add(int icel, const run::Point& point, const Lines& lines);
  void close_one(int icel);
  std::string summary() const;
  std::string lost() const;

  const CheckOptions& o_;
  std::ostream& out_;
  std::string path_;  // the point file
  run::Params p_;
  std::unique_ptr<run::Sweep> sweep_ = std::make_unique<run::Sweep>();
  std::unique_ptr<run::Tables> tables_ = std::make_unique<run::Tables>();
  std::unique_ptr<Placer> placer_;
  std::string text_;
  std::vector<std::string_view> lines_;  // as the run's reader sees them: ended by LF
  std::vector<bool> cr_only_;            // by line number
  bool bom_ = false;
  Findings findings_;

  std::int64_t misread_ = 0;
  std::vector<Listed> listed_;
  Fates fates_;
  std::int64_t years_out_ = 0, low_z_ = 0;
  std::vector<std::int64_t> cell_records_;  // records with a year of the run, by cell
  // The cells of each record with a year of the run, record after record: those of record r
  // from record_cells_[record_starts_[r]] to the next record's start.
  std::vector<int> record_cells_;
  std::vector<std::size_t> record_starts_;
  std::map<int, std::vector<Lines>> in_sum_;  // the records in each cell-year's sum
  std::vector<Dropped> dropped_;              // by the zero rule, in every cell
  std::vector<bool> accepted_;                // by cell: written
  int with_data_ = 0, written_ = 0, one_year_ = 0;
  // Records whose every cell has data in one year only, and values left out of the means of
  // written cells by the zero rule.
  std::int64_t one_year_records_ = 0, zero_ = 0;
};

}  // namespace releve::detail

#endif  // FILE8B_RELEVE_CHECK_PARTS_HPP_
