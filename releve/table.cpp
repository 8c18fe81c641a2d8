// A table read into rows of text: a CSV split here, any other table through GDAL's vector
// drivers of kTableDrivers.  The CSV is split here rather than by GDAL's CSV driver because
// the import needs what that driver does not give: comment lines before the header, fields
// separated by runs of blanks, a separator that takes effect on every GDAL version, the line
// each row starts on, and where a quote opened that did not close.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "releve/import.hpp"
#include "tool/tool.hpp"

namespace releve::imp {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The separator of a header line: the most frequent of tab, ';' and ','; blanks when it holds
// none of them.
std::string separator_of(std::string_view header) {
  const auto tabs = std::count(header.begin(), header.end(), '\t');
  const auto semis = std::count(header.begin(), header.end(), ';');
  const auto commas = std::count(header.begin(), header.end(), ',');
  if (tabs > 0 && tabs >= semis && tabs >= commas) return "\t";
  if (semis > 0 && semis >= commas) return ";";
  if (commas > 0) return ",";
  return " ";
}

// One record of a CSV text being split, and where its quotes are.
struct Split {
  std::vector<std::string> fields;
  long long first_line = 0, last_line = 0;
  std::size_t quote_at = std::string_view::npos;  // the quote that opened the last line end
  long long quote_line = 0;
  bool unclosed = false;  // the text ended inside a quoted field
};

// Splits the record that starts at `at` of `text` (on line `line`), leaving `at` after its
// line end.  A quote at one of the offsets `literal` is a character.
Split split_record(std::string_view text, std::size_t* at, long long line, char sep,
                   const std::set<std::size_t>& literal) {
  Split s;
  s.first_line = s.last_line = line;
  s.fields.emplace_back();
  const bool blanks = sep == ' ';
  bool quoted = false, field_start = true, in_blank_run = blanks;
  std::size_t i = *at, opened = 0;
  long long opened_line = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        s.fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n') {
          ++s.last_line;
          s.quote_at = opened;
          s.quote_line = opened_line;
        }
        s.fields.back() += c;
      }
      continue;
    }
    if (c == '\n') break;
    if (c == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) continue;
    const bool is_sep = blanks ? (c == ' ' || c == '\t') : c == sep;
    if (is_sep) {
      if (blanks && in_blank_run) continue;
      if (blanks) in_blank_run = true;
      s.fields.emplace_back();
      field_start = true;
      continue;
    }
    in_blank_run = false;
    if (c == '"' && field_start && literal.count(i) == 0) {
      quoted = true;
      opened = i;
      opened_line = s.last_line;
      field_start = false;
      continue;
    }
    field_start = false;
    s.fields.back() += c;
  }
  if (quoted) {
    s.unclosed = true;
    s.quote_at = opened;
    s.quote_line = opened_line;
  }
  if (blanks && s.fields.size() > 1 && s.fields.back().empty() && in_blank_run) s.fields.pop_back();
  *at = i < text.size() ? i + 1 : i;
  return s;
}

// The first line strictly inside the record text[begin, end) (neither its first nor its last
// line) that would be a row of `width` fields on its own, counted from the record's first
// line; 0 when none would.  A quoted field that holds such lines has swallowed rows.
long long row_inside(std::string_view text, std::size_t begin, std::size_t end, char sep,
                     std::size_t width) {
  if (sep == ' ' || width < 2) return 0;
  std::string_view record = text.substr(begin, end - begin);
  if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
  std::vector<std::string_view> lines;
  for (std::size_t at = 0;;) {
    const std::size_t next = record.find('\n', at);
    lines.push_back(record.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  for (std::size_t n = 1; n + 1 < lines.size(); ++n) {
    const std::string_view l = lines[n];
    if (static_cast<std::size_t>(std::count(l.begin(), l.end(), sep)) + 1 >= width) {
      return static_cast<long long>(n);
    }
  }
  return 0;
}

bool blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The line of `text` that starts at `at`, without its line end.
std::string_view line_at(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// One pass over the records of `text` from `start` (on line `line`); false at the first
// quote that fails, with its offset in `failed_quote` and the cause in `error`.
bool split_rows(std::string_view text, std::size_t start, long long line, char sep,
                const std::string& comment, const std::set<std::size_t>& literal,
                const std::string& shown, Table* table, std::size_t* failed_quote,
                std::string* error) {
  std::size_t at = start;
  bool header = true;
  table->rows.clear();
  table->joined_rows = table->joined_lines = 0;
  while (at < text.size()) {
    const std::string_view physical = line_at(text, at);
    if (blank_line(physical) ||
        (!comment.empty() && physical.substr(0, comment.size()) == comment)) {
      at += physical.size() + 1;
      ++line;
      continue;
    }
    const std::size_t record_start = at;
    const Split s = split_record(text, &at, line, sep, literal);
    const std::size_t width = header ? s.fields.size() : table->columns.size();
    const long long swallowed =
        s.last_line > s.first_line ? row_inside(text, record_start, at, sep, width) : 0;
    if (s.unclosed || (s.last_line > s.first_line && s.fields.size() != width) || swallowed > 0) {
      *failed_quote = s.quote_at;
      *error = shown + ", line " + std::to_string(s.quote_line) + ": a quote opens a field there";
      if (s.unclosed) {
        *error += " and does not close: the rest of the table (" +
                  tool::count_of(table->lines - s.quote_line + 1, "line", "lines") +
                  ") would be one field";
      } else if (swallowed > 0) {
        *error += " and runs on to line " + std::to_string(s.last_line) + " over lines that read " +
                  "as rows of their own (line " + std::to_string(s.first_line + swallowed) +
                  " has " + std::to_string(width) + " fields)";
      } else {
        *error += " and closes on line " + std::to_string(s.last_line) + ", leaving " +
                  tool::count_of(static_cast<long long>(s.fields.size()), "field", "fields") +
                  " where the header has " + std::to_string(width);
      }
      return false;
    }
    if (s.last_line > s.first_line) {
      ++table->joined_rows;
      table->joined_lines += s.last_line - s.first_line;
    }
    line = s.last_line + 1;
    if (header) {
      table->columns.clear();
      for (const std::string& f : s.fields) table->columns.emplace_back(tool::trim(f));
      header = false;
      continue;
    }
    Row row;
    row.place = "line " + std::to_string(s.first_line);
    row.fields = s.fields;
    row.fields.resize(table->columns.size());
    table->rows.push_back(std::move(row));
  }
  if (header) {
    *error = shown + ": holds no header row (" +
             (text.empty() ? std::string("the file is empty")
                           : "every line is blank, skipped or a comment") +
             ")";
    *failed_quote = std::string_view::npos;
    return false;
  }
  return true;
}

}  // namespace

bool is_csv(const std::string& path) {
  const std::string l = lower(path);
  for (const std::string_view e : {".csv", ".tsv", ".txt", ".dat"}) {
    if (l.size() > e.size() && l.compare(l.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

bool read_csv(std::string_view text, const std::string& shown, const CsvOptions& options,
              Table* table, std::string* error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  table->lines =
      std::count(text.begin(), text.end(), '\n') + (!text.empty() && text.back() != '\n' ? 1 : 0);
  std::size_t start = 0;
  long long line = 1;
  for (int k = 0; k < options.skip && start < text.size(); ++k, ++line) {
    start += line_at(text, start).size() + 1;
  }
  start = std::min(start, text.size());
  // The separator from the first line that is not blank or a comment.
  std::string sep = options.separator;
  for (std::size_t at = start; sep.empty() && at < text.size();) {
    const std::string_view l = line_at(text, at);
    if (!blank_line(l) &&
        (options.comment.empty() || l.substr(0, options.comment.size()) != options.comment)) {
      sep = separator_of(l);
    }
    at += l.size() + 1;
  }
  if (sep.empty()) sep = ",";
  // A binary file is no table: its first control byte is named.
  for (std::size_t i = start; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 || c == '\t' || c == '\r' || c == '\n') continue;
    const long long at = std::count(text.begin(), text.begin() + static_cast<long>(i), '\n') + 1;
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", c);
    *error = shown + ", line " + std::to_string(at) + ": holds the control byte " + code +
             ", so it is not a text table (CSV)";
    return false;
  }
  std::set<std::size_t> literal;
  table->unclosed_quotes = 0;
  for (;;) {
    std::size_t failed = std::string_view::npos;
    if (split_rows(text, start, line, sep[0], options.comment, literal, shown, table, &failed,
                   error)) {
      return true;
    }
    if (!options.lenient_quotes || failed == std::string_view::npos) {
      if (failed != std::string_view::npos) *error += "; --lenient-quotes reads it as a character";
      return false;
    }
    literal.insert(failed);
    ++table->unclosed_quotes;
  }
}

bool read_layer(const std::string& path, const std::string& shown, const std::string& layer_name,
                Table* table, std::string* error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    *error =
        shown + ": cannot read it: " + (fs::exists(path, ec) ? "it is not a file" : "no such file");
    return false;
  }
  tool::QuietGdal quiet;
  tool::start_gdal();
  const tool::Dataset ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                           kTableDrivers, nullptr, nullptr));
  if (!ds) {
    *error = shown + ": cannot read it as a table (CSV, XLSX, ODS, GeoPackage or ESRI Shapefile)";
    const std::string cause = tool::gdal_cause("");
    if (!cause.empty()) *error += ": " + cause;
    return false;
  }
  OGRLayer* layer = layer_name.empty() ? ds->GetLayer(0) : ds->GetLayerByName(layer_name.c_str());
  if (layer == nullptr) {
    *error =
        shown + ": " + (layer_name.empty() ? "holds no layer" : "holds no layer " + layer_name);
    return false;
  }
  const OGRFeatureDefn* defn = layer->GetLayerDefn();
  table->columns.clear();
  for (int i = 0; i < defn->GetFieldCount(); ++i) {
    table->columns.emplace_back(defn->GetFieldDefn(i)->GetNameRef());
  }
  const OGRSpatialReference* srs = layer->GetSpatialRef();
  // A GeoPackage writes a layer without a CRS as one of its two undefined systems.
  const std::string_view srs_name =
      srs != nullptr && srs->GetName() != nullptr ? srs->GetName() : "";
  if (srs != nullptr && srs_name.substr(0, 10) != "Undefined ") {
    char* wkt = nullptr;
    const char* const wkt2[] = {"FORMAT=WKT2", "MULTILINE=YES", nullptr};
    if (srs->exportToWkt(&wkt, wkt2) == OGRERR_NONE && wkt != nullptr) table->crs_wkt = wkt;
    CPLFree(wkt);
  }
  quiet.reset();  // what the opening left behind is not a failure of the read
  layer->ResetReading();
  table->rows.clear();
  for (long long n = 1;; ++n) {
    const tool::Feature f(layer->GetNextFeature());
    if (!f) break;
    Row row;
    row.place = "row " + std::to_string(n);
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
      row.fields.emplace_back(f->IsFieldSetAndNotNull(i)
                                  ? std::string(tool::trim(f->GetFieldAsString(i)))
                                  : std::string());
    }
    const OGRGeometry* g = f->GetGeometryRef();
    if (g != nullptr && !g->IsEmpty() && wkbFlatten(g->getGeometryType()) == wkbPoint) {
      row.has_point = true;
      row.px = g->toPoint()->getX();
      row.py = g->toPoint()->getY();
    } else if (g != nullptr && !g->IsEmpty()) {
      row.other_geometry = true;
    }
    table->rows.push_back(std::move(row));
  }
  if (quiet.failed()) {
    *error = shown + ": the read stopped after row " + std::to_string(table->rows.size()) + ": " +
             tool::gdal_cause("GDAL gives no reason");
    return false;
  }
  return true;
}

}  // namespace releve::imp
