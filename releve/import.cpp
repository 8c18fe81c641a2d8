// releve import: a table read through GDAL's vector layer to a point data file.
#include <cpl_string.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "recio/recio.hpp"
#include "releve/internal.hpp"
#include "releve/releve.hpp"

namespace releve {
namespace {

using detail::count_of;
using tool::trim;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Characters that would split a value, or end it, for the run's reader.
bool splits(std::string_view s) {
  return s.find_first_of(" \t,/'\"\r\n") != std::string_view::npos;
}

// The CSV facts GDAL does not give: the separator of the header line and the line on which
// each data row starts (a quoted field may hold line ends; empty lines hold no row).
struct CsvLayout {
  char separator = ',';
  std::vector<std::int64_t> row_lines;
};

CsvLayout scan_csv(std::string_view text) {
  CsvLayout c;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string_view header = text.substr(0, text.find('\n'));
  const auto tabs = std::count(header.begin(), header.end(), '\t');
  const auto semis = std::count(header.begin(), header.end(), ';');
  const auto commas = std::count(header.begin(), header.end(), ',');
  if (tabs > 0 && tabs >= semis && tabs >= commas) {
    c.separator = '\t';
  } else if (semis > 0 && semis >= commas) {
    c.separator = ';';
  }
  std::int64_t line = 1;
  bool quoted = false, row_open = false, header_done = false;
  for (const char ch : text) {
    if (ch == '"') quoted = !quoted;
    if (ch == '\n') {
      if (!quoted && row_open) {
        header_done = true;
        row_open = false;
      }
      ++line;
      continue;
    }
    if (!row_open && !quoted && ch == '\r') continue;
    if (!row_open) {
      row_open = true;
      if (header_done) c.row_lines.push_back(line);
    }
  }
  return c;
}

// The shortest fixed-point text that reads back as `v`: "500000", "6651411.190239697".
std::string fixed_text(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : recio::shortest(v);
}

bool is_csv(const std::string& path) {
  const std::string l = lower(path);
  for (const char* ext : {".csv", ".tsv", ".txt"}) {
    const std::string_view e = ext;
    if (l.size() > e.size() && l.compare(l.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

bool make_srs(const std::string& text, const char* option, OGRSpatialReference* srs,
              std::string* error) {
  if (srs->SetFromUserInput(text.c_str()) != OGRERR_NONE) {
    *error = std::string(option) + " " + text + ": not a coordinate reference system GDAL knows (" +
             tool::gdal_cause("GDAL gives no reason") + ")";
    return false;
  }
  // x is the easting or longitude, y the northing or latitude, whatever the authority says.
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return true;
}

}  // namespace

bool year_of_date(std::string_view text, int* year) {
  text = trim(text);
  text = text.substr(0, std::min(text.find(' '), text.find('T')));
  auto digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  auto number = [](std::string_view s) {
    int v = 0;
    for (const char c : s) v = v * 10 + (c - '0');
    return v;
  };
  std::string_view d, m, y;
  if (text.size() == 10 && (text[2] == '.' || text[2] == '/') && text[5] == text[2]) {
    d = text.substr(0, 2), m = text.substr(3, 2), y = text.substr(6, 4);
  } else if (text.size() == 10 && (text[4] == '-' || text[4] == '/') && text[7] == text[4]) {
    y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  } else {
    return false;
  }
  if (!digits(d) || !digits(m) || !digits(y)) return false;
  if (number(m) < 1 || number(m) > 12 || number(d) < 1 || number(d) > 31) return false;
  *year = number(y);
  return true;
}

int import_table(const ImportOptions& o, tool::Program& program) {
  if (o.year.empty() == o.year_of_date.empty()) {
    return program.fail("give either --year COL or --year-of-date COL");
  }
  if (o.z.empty() || o.value.empty()) return program.fail("--z and --value name their columns");
  if (o.x.empty() != o.y.empty()) return program.fail("give both --x and --y, or neither");
  if (o.from_crs.empty() != o.to_crs.empty())
    return program.fail("give both --from-crs and --to-crs");

  std::string path, table, error;  // the table as GDAL opens it, and as messages name it
  if (!program.open_table(o.table, &path, &table, &error)) return program.fail(error);
  const bool csv = is_csv(path);
  CsvLayout layout;
  if (csv) {
    std::string text;
    if (!detail::read_file(path, &text, &error)) return program.fail(error);
    layout = scan_csv(text);
    if (!o.separator.empty()) {
      const std::map<std::string, char> names = {{"comma", ','}, {"semicolon", ';'}, {"tab", '\t'}};
      const auto it = names.find(o.separator);
      if (it == names.end()) {
        return program.fail("--separator " + o.separator + ": give comma, semicolon or tab");
      }
      layout.separator = it->second;
    }
    if (o.decimal_comma && layout.separator == ',') {
      return program.fail(table + ": the separator is a comma, so a field cannot hold a decimal " +
                          "comma; --decimal-comma needs a table separated by semicolons or tabs");
    }
  } else if (!o.separator.empty()) {
    return program.fail("--separator is for CSV tables only");
  }

  tool::QuietGdal quiet;
  tool::start_gdal();
  CPLStringList options;
  const char* csv_drivers[] = {"CSV", nullptr};
  if (csv) {
    options.AddNameValue("SEPARATOR", layout.separator == ';'    ? "SEMICOLON"
                                      : layout.separator == '\t' ? "TAB"
                                                                 : "COMMA");
    options.AddNameValue("HEADERS", "YES");
    options.AddNameValue("AUTODETECT_TYPE", "NO");  // every field stays the text it was
    options.AddNameValue("KEEP_GEOM_COLUMNS", "YES");
  }
  // The CSV driver takes other extensions than .csv and .tsv only when named with its prefix.
  const std::string lowered = lower(path);
  const std::string name =
      csv && lowered.size() > 4 && lowered.compare(lowered.size() - 4, 4, ".txt") == 0
          ? "CSV:" + path
          : path;
  const tool::Dataset ds(GDALDataset::Open(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                           csv ? csv_drivers : nullptr, options.List(), nullptr));
  if (!ds) {
    return program.fail(table +
                        ": cannot read it as a table: " + tool::gdal_cause("GDAL gives no reason"));
  }
  OGRLayer* layer = o.layer.empty() ? ds->GetLayer(0) : ds->GetLayerByName(o.layer.c_str());
  if (layer == nullptr) {
    return program.fail(
        table + ": " +
        (o.layer.empty() ? std::string("holds no layer") : "holds no layer " + o.layer));
  }
  const OGRFeatureDefn* defn = layer->GetLayerDefn();
  std::string columns;
  for (int i = 0; i < defn->GetFieldCount(); ++i) {
    columns += std::string(i == 0 ? "" : ", ") + defn->GetFieldDefn(i)->GetNameRef();
  }
  auto field = [&](const std::string& name, const char* option, int* index) {
    *index = defn->GetFieldIndex(name.c_str());
    if (*index >= 0) return true;
    error = option + std::string(" ") + name + ": " + table +
            " has no such column; its columns are " + columns;
    return false;
  };

  // The required columns in the order of a record; x and y from the point geometry when
  // neither is named.
  struct Column {
    std::string name;
    int index = -1;
    long long empty = 0;  // rows left out for it
  };
  const bool from_geometry = o.x.empty();
  const bool dated = !o.year_of_date.empty();
  std::vector<Column> cols = {{dated ? o.year_of_date : o.year}, {o.x}, {o.y}, {o.z}, {o.value}};
  const char* option_names[] = {dated ? "--year-of-date" : "--year", "--x", "--y", "--z",
                                "--value"};
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if ((c == 1 || c == 2) && from_geometry) continue;
    if (!field(cols[c].name, option_names[c], &cols[c].index)) return program.fail(error);
  }
  if (from_geometry) cols[1].name = cols[2].name = "the point geometry";
  std::vector<std::pair<int, std::vector<std::string>>> filters;  // column, its alternatives
  for (const auto& [name, value] : o.where) {
    int index = -1;
    if (!field(name, "--where", &index)) return program.fail(error);
    auto it = std::find_if(filters.begin(), filters.end(),
                           [&](const auto& f) { return f.first == index; });
    if (it == filters.end()) {
      filters.push_back({index, {}});
      it = filters.end() - 1;
    }
    it->second.push_back(value);
  }

  OGRSpatialReference from, to;
  tool::Transform transform;
  if (!o.from_crs.empty()) {
    if (!make_srs(o.from_crs, "--from-crs", &from, &error) ||
        !make_srs(o.to_crs, "--to-crs", &to, &error)) {
      return program.fail(error);
    }
    transform.reset(OGRCreateCoordinateTransformation(&from, &to));
    if (!transform) {
      return program.fail("no transformation from " + o.from_crs + " to " + o.to_crs + ": " +
                          tool::gdal_cause("GDAL gives no reason"));
    }
  }

  long long rows = 0, kept = 0, filtered = 0, left_out = 0;
  quiet.reset();  // what the opening left behind is not a failure of the read
  std::string text;
  layer->ResetReading();
  for (;;) {
    const tool::Feature f(layer->GetNextFeature());
    if (!f) break;
    ++rows;
    const std::string where_text =
        csv && rows <= static_cast<long long>(layout.row_lines.size())
            ? table + ", line " +
                  std::to_string(layout.row_lines[static_cast<std::size_t>(rows - 1)])
            : table + ", row " + std::to_string(rows);
    auto text_of = [&](int index) {
      return f->IsFieldSetAndNotNull(index) ? std::string(trim(f->GetFieldAsString(index)))
                                            : std::string();
    };
    bool match = true;
    for (const auto& [index, values] : filters) {
      const std::string v = text_of(index);
      match = match && std::find(values.begin(), values.end(), v) != values.end();
    }
    if (!match) {
      ++filtered;
      continue;
    }

    std::string fields[5];
    if (from_geometry) {
      const OGRGeometry* point = f->GetGeometryRef();
      if (point != nullptr && wkbFlatten(point->getGeometryType()) != wkbPoint) {
        return program.fail(where_text + ": the geometry is not a point, so it gives no x and y; " +
                            "name the columns with --x and --y");
      }
      if (point != nullptr && !point->IsEmpty()) {
        fields[1] = fixed_text(point->toPoint()->getX());
        fields[2] = fixed_text(point->toPoint()->getY());
      }
    }
    std::string empty_names;
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (cols[c].index >= 0) fields[c] = text_of(cols[c].index);
      if (fields[c].empty()) {
        ++cols[c].empty;
        empty_names += (empty_names.empty() ? "" : ", ") + cols[c].name;
      }
    }
    if (!empty_names.empty()) {
      if (o.strict) return program.fail(where_text + ": " + empty_names + " empty (--strict)");
      program.notes() << "releve: " << where_text << ": " << empty_names
                      << " empty: row left out\n";
      ++left_out;
      continue;
    }

    // The year: an integer, or the year of a date.
    if (dated) {
      int year = 0;
      if (!year_of_date(fields[0], &year)) {
        return program.fail(where_text + ": " + cols[0].name +
                            " is not a date: " + recio::quote(fields[0]));
      }
      fields[0] = std::to_string(year);
    } else {
      std::int32_t year = 0;
      if (splits(fields[0]) || !recio::to_integer(fields[0], &year)) {
        return program.fail(where_text + ": " + cols[0].name +
                            " is not an integer year: " + recio::quote(fields[0]));
      }
    }
    // The reals, as the run's reader reads them; a decimal comma becomes a point.
    double values[5] = {};
    for (std::size_t c = 1; c < 5; ++c) {
      std::string& v = fields[c];
      if (o.decimal_comma && std::count(v.begin(), v.end(), ',') == 1 &&
          v.find('.') == std::string::npos) {
        std::replace(v.begin(), v.end(), ',', '.');
      }
      if (splits(v) || !recio::to_real(v, &values[c])) {
        std::string hint;
        if (!o.decimal_comma && v.find(',') != std::string::npos) {
          hint = " (a decimal comma? give --decimal-comma)";
        }
        return program.fail(where_text + ": " + cols[c].name +
                            " is not a number: " + recio::quote(v) + hint);
      }
    }
    if (transform) {
      double tx = values[1], ty = values[2];
      if (!transform->Transform(1, &tx, &ty)) {
        return program.fail(where_text + ": x " + fields[1] + " and y " + fields[2] +
                            " cannot be taken from " + o.from_crs + " to " + o.to_crs + ": " +
                            tool::gdal_cause("outside the area of the transformation"));
      }
      fields[1] = fixed_text(tx);
      fields[2] = fixed_text(ty);
    }
    text +=
        fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4] + "\r\n";
    ++kept;
  }
  if (quiet.failed()) {
    return program.fail(table + ": the read stopped after row " + std::to_string(rows) + ": " +
                        tool::gdal_cause("GDAL gives no reason"));
  }

  const std::string out = o.out.empty() ? "-" : o.out;
  if (!program.write_output(out, text, &error)) return program.fail(error);
  std::string per_column;
  for (const Column& c : cols) {
    if (c.empty == 0) continue;
    if (!per_column.empty()) per_column += ", ";
    per_column += std::to_string(c.empty) + " " + c.name;
  }
  program.notes() << "releve import: " << count_of(rows, "row", "rows") << " read, " << kept
                  << " kept, " << filtered << " filtered out, " << left_out
                  << " left out for an empty field"
                  << (per_column.empty() ? "" : " (" + per_column + ")")
                  << (out == "-" ? "" : "; wrote " + out) << "\n";
  return kSuccess;
}

}  // namespace releve
