// releve check, the findings: what the import found in the table, from the findings file it
// wrote beside the point file.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "recio/recio.hpp"
#include "releve/check_parts.hpp"
#include "releve/internal.hpp"
#include "tool/tool.hpp"

namespace releve::detail {
namespace {

// Turns the import's findings file into a Findings: the header gives the table's name, and each
// later line that is not blank gives one entry. A file that is not there is no error; it leaves
// there false and the entries empty. One malformed line fails the whole read, with its number in
// the message. The member function builds the file's name from the point file's path, so
// Check::open has to run before it.
constexpr std::string_view kHeader = "# releve import of ";

// One line KIND<TAB>RECORD<TAB>PLACE<TAB>DETAIL; false when it is not of that form.
bool read_finding(std::string_view line, Finding* f) {
  // Three fields are cut off at tabs and what remains is the detail, which may be empty or hold
  // tabs itself. From "period<TAB>12<TAB>A<TAB>too long" the fields are period, 12 and A, and line
  // is left as "too long".
  std::string_view fields[3];
  for (std::string_view& field : fields) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    field = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  if (fields[0].empty() || fields[0].find(' ') != std::string_view::npos) return false;
  f->kind = std::string(fields[0]);
  f->record = 0;
  if (fields[1] != "-") {
    const char* end = fields[1].data() + fields[1].size();
    const auto [ptr, ec] = std::from_chars(fields[1].data(), end, f->record);
    // The whole field must be a number from 1 up: "12a" stops short of end, "0" is too small, and
    // a number too big for the type sets ec.
    if (ec != std::errc() || ptr != end || f->record < 1) return false;
  }
  f->place = std::string(fields[2]);
  f->detail = std::string(line);
  return true;
}

}  // namespace

bool Findings::holds(std::string_view kind) const {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Finding& f) { return f.kind == kind; });
}

bool read_findings(const std::string& path, Findings* f, std::string* error) {
  f->path = path;
  std::error_code ec;
  // With the error_code form a path that cannot be examined gives false instead of throwing, and
  // so passes for a missing file.
  f->there = std::filesystem::exists(path, ec);
  if (!f->there) return true;
  std::string text;
  if (!read_file(path, &text, error)) return false;
  std::int64_t n = 0;
  for (const std::string_view line : tool::split_lines(text)) {
    // Counted before blank lines are skipped, so the numbers in messages match the file.
    ++n;
    if (n == 1) {
      // substr shortens itself on a short line, so a blank first line simply fails the comparison.
      if (line.substr(0, kHeader.size()) != kHeader) {
        *error = path + ", line 1: " + recio::quote(line) +
                 ": not a findings file of releve import: it starts with \"" +
                 std::string(kHeader) + "TABLE\"";
        return false;
      }
      f->table = std::string(line.substr(kHeader.size()));
      continue;
    }
    if (tool::trim(line).empty()) continue;
    Finding finding;
    if (!read_finding(line, &finding)) {
      *error = path + ", line " + std::to_string(n) + ": " + recio::quote(line) +
               ": not a finding: KIND, RECORD (a line number or -), PLACE and DETAIL separated "
               "by tabs";
      return false;
    }
    f->entries.push_back(std::move(finding));
  }
  if (n == 0) {
    *error = path + ": empty: a findings file of releve import starts with \"" +
             std::string(kHeader) + "TABLE\"";
    return false;
  }
  return true;
}

bool Check::read_findings(std::string* error) {
  return detail::read_findings(path_ + kFindingsEnding, &findings_, error);
}

}  // namespace releve::detail
