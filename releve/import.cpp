// releve import: a table described by a column map to a point data file, with its findings,
// its periods and its CRS beside it.  The steps: the map (a shipped one or a file, and the
// command line over it), the table read into rows, the rows filtered and converted into
// records, the coordinates taken into one CRS, and the files written.
#include "releve/import.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bilan/bilan.hpp"
#include "recio/recio.hpp"
#include "releve/internal.hpp"
#include "releve/releve.hpp"

namespace releve {
namespace {

namespace fs = std::filesystem;
using imp::Finding;
using imp::Kind;
using tool::count_of;

// Characters that would split a value, or end it, for the run's reader.
bool splits(std::string_view s) {
  // record_text separates the fields by spaces and adds no quotes, so a field holding one of these
  // characters would come apart or run on. year_of and real_of refuse such text before it gets
  // into a record.
  return s.find_first_of(" \t,/'\"\r\n") != std::string_view::npos;
}

// The shortest fixed-point text that reads back as `v`: "500000", "6651411.190239697".
std::string fixed_text(double v) {
  // Fixed notation spells out every digit of the exponent, so 1e300 takes 301 characters; a buffer
  // sized for the usual 17 digits would not do.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // A buffer that is too small does not fail the call: the text then comes from recio::shortest
  // instead.
  return r.ec == std::errc() ? std::string(buf, r.ptr) : recio::shortest(v);
}

// Splits at commas and trims each part. Empty parts stay: "a,,b" gives three items and an empty
// text gives one empty item, so callers test that the option was given before they split it.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    out.emplace_back(tool::trim(text.substr(at, comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view sep = ", ") {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : std::string(sep)) + i;
  return out;
}

// --- The map ---------------------------------------------------------------------------------

// Where each field of the map was given, for messages: an option or a key of the map.
struct Labels {
  // These defaults hold only until make_map runs, which puts the map's name in front of each one
  // and then swaps in the option's name where an option overrides the map.
  std::string year = "[year]", x = "[x]", y = "[y]", z = "[z]", value = "value";
};

// The map of the import: the one --map names, with the command line's options over it.
bool make_map(const ImportOptions& o, imp::ColumnMap* map, imp::Season* season, Labels* labels,
              std::string* error) {
  // Without --map the caller's default map stays as it is and the options have to fill it;
  // check_map then reports what is still lacking.
  if (!o.map.empty() && !imp::load_map(o.map, map, error)) return false;
  const std::string where = map->name.empty() ? "" : map->name + ": ";
  *labels = {where + "[year]", where + "[x]", where + "[y]", where + "[z]", where + "value"};
  // The year comes from a year column or from a date, so setting one clears the other.
  // bind_columns looks at year_date first and would otherwise follow the map's date in spite of
  // --year.
  if (!o.year.empty()) map->year_column = o.year, map->year_date.clear(), labels->year = "--year";
  if (!o.year_of_date.empty()) {
    map->year_date = o.year_of_date, map->year_column.clear(), labels->year = "--year-of-date";
  }
  // Each option is paired with the source it overrides and the label messages use for that source,
  // so the loop below treats x, y and z alike.
  const std::pair<const std::string*, std::pair<imp::Source*, std::string*>> columns[] = {
      {&o.x, {&map->x, &labels->x}}, {&o.y, {&map->y, &labels->y}}, {&o.z, {&map->z, &labels->z}}};
  for (const auto& [option, target] : columns) {
    if (option->empty()) continue;
    // Only the columns are replaced; no-data codes the map gives for the field still apply. The
    // label is then rebuilt from the letter before its closing bracket: "[x]" has 3 characters,
    // the one at 3 - 2 = 1 is "x", and the result is "--x".
    target.first->columns = split_list(*option);
    *target.second = "--" + target.second->substr(target.second->size() - 2, 1);
  }
  if (!o.separator.empty()) {
    // Any other text than "comma" or "semicolon" ends up as a tab, so the names have to be checked
    // before they get here.
    map->separator = o.separator == "comma" ? "," : o.separator == "semicolon" ? ";" : "\t";
  }
  // The option can turn decimal commas on but cannot turn off what the map asks for.
  map->decimal_comma = map->decimal_comma || o.decimal_comma;
  // --from-crs speaks for the whole table. Clearing both columns leaves Binding::crs at -1, which
  // is what makes crs_key and crs_of_key turn to the option.
  if (!o.from_crs.empty()) map->crs_column.clear(), map->zone_column.clear();
  if (o.resolution > 0) map->resolution = o.resolution;

  // A map that lists seasons must have the one asked for. A map without seasons takes any name,
  // and the season then has default settings and no value column until --value gives one.
  const std::string name = o.season.empty() ? "annual" : o.season;
  if (const imp::Season* s = imp::season_of(*map, name)) {
    *season = *s;
  } else if (!map->seasons.empty()) {
    std::vector<std::string> names;
    for (const imp::Season& s : map->seasons) names.push_back(s.name);
    *error = "--season " + name + ": " + map->name + " has no season " + name + " (it has " +
             joined(names) + ")";
    return false;
  } else {
    season->name = name;
  }
  // This has to follow the choice of the season, whose name is part of the label. --value then
  // replaces the columns alone: the season's unit, decimal shift, length rule and plausible range
  // stay in force.
  labels->value = where + "season." + season->name + ".value";
  if (!o.value.empty()) season->value.columns = split_list(o.value), labels->value = "--value";
  return true;
}

// The map checked for what an import needs; `o` for the options that name a field.
bool check_map(const ImportOptions& o, const imp::ColumnMap& map, const imp::Season& season,
               std::string* error) {
  // The end of several messages below: without a map it suggests one, and with a map it says that
  // the map does not name the field.
  const std::string or_map = o.map.empty() ? " (or give --map)" : " (" + map.name + " names none)";
  // The chain reports the first thing that is missing and stops there. Later steps rely on what it
  // settles: a year, at least one value column and one height column, and x and y both given or
  // both absent.
  if (map.year_column.empty() && map.year_date.empty()) {
    *error = "give the year: --year COL or --year-of-date COL" + or_map;
  } else if ((map.year_date == "begin" && season.begin.empty()) ||
             (map.year_date == "end" && season.end.empty())) {
    *error = map.name + ": [year] date is the period's " + map.year_date + ", and season." +
             season.name + " names no " + map.year_date + " column";
  } else if (season.value.columns.empty()) {
    *error = "give the column of the value: --value COL" + or_map;
  } else if (map.z.columns.empty()) {
    *error = "give the column of the height: --z COL" + or_map;
  } else if (map.x.columns.empty() != map.y.columns.empty()) {
    *error = "give both --x and --y, or neither";
  } else if (!o.glacier.empty() && map.glacier_column.empty()) {
    *error = "--glacier " + o.glacier + ": " +
             (o.map.empty() ? std::string("no map names the glacier column")
                            : map.name + " names no glacier column") +
             "; keep the rows of one glacier with --where COL=ID";
  } else {
    return true;
  }
  return false;
}

// --- The table -------------------------------------------------------------------------------

struct Input {
  std::string shown;  // the table as messages name it
  imp::Table table;
};

// Loads the table as a CSV text or as a layer, depending on imp::is_csv. Both ways fill the same
// imp::Table, so the later steps need not know which it was, apart from point geometry and a
// layer's CRS.
bool read_input(const ImportOptions& o, const imp::ColumnMap& map, tool::Program& program,
                Input* in, std::string* error) {
  std::string path;
  if (!program.open_table(o.table, &path, &in->shown, error)) return false;
  if (!imp::is_csv(path)) {
    // An explicit separator is refused for a layer rather than ignored, so that the user is not
    // left thinking it had an effect.
    if (!o.separator.empty()) {
      *error = "--separator is for CSV tables only";
      return false;
    }
    return imp::read_layer(path, in->shown, o.layer, &in->table, error);
  }
  std::string text;
  if (!detail::read_file(path, &text, error)) return false;
  imp::CsvOptions csv;
  csv.separator = map.separator;
  csv.comment = map.comment;
  csv.skip = map.skip;
  csv.lenient_quotes = o.lenient_quotes;
  if (!imp::read_csv(text, in->shown, csv, &in->table, error)) return false;
  // With no separator given and neither a semicolon nor a tab anywhere in the text, commas must be
  // what separates the fields. A value such as 1,25 would then already be cut into 1 and 25, which
  // cannot be told from two real fields.
  if (map.decimal_comma && !in->table.rows.empty() && csv.separator.empty() &&
      text.find(';') == std::string::npos && text.find('\t') == std::string::npos) {
    *error = in->shown + ": the separator is a comma, so a field cannot hold a decimal comma; " +
             "--decimal-comma needs a table separated by semicolons or tabs";
    return false;
  }
  return true;
}

// --- The columns of the table ------------------------------------------------------------------

// A field of a record bound to the table: its columns in order of preference.
struct Field {
  std::string label;
  std::vector<std::string> names;
  // Runs parallel to `names`: indexes[i] is the position in the table of the column names[i].
  // Taken::from is a position in both.
  std::vector<int> indexes;
  std::vector<std::string> nodata;
  std::string shown() const { return joined(names, " or "); }
};

// The map resolved against one table: names turned into column positions, once, so that converting
// a row needs no search by name. When from_geometry is set, x and y stay empty fields without
// names or indexes.
struct Binding {
  Field year, x, y, z, value;
  bool year_is_date = false, from_geometry = false;
  // -1 means that there is no such column; date_at and crs_key test for it.
  int begin = -1, end = -1, crs = -1;
  std::vector<int> order;  // date columns that follow each other
  // A row passes when, for each column listed, its text equals one of the alternatives:
  // alternatives widen the choice and further columns narrow it.
  std::vector<std::pair<int, std::vector<std::string>>> filters;  // column, its alternatives
};

// Looks up columns by name and writes the error for one that is not there. It keeps references to
// the table and its shown name, so it must not outlive them.
class Binder {
 public:
  Binder(const imp::Table& t, const std::string& shown, std::string* error)
      : table_(t), shown_(shown), error_(error) {}

  bool column(const std::string& label, const std::string& name, int* index) {
    // The match is exact, case included; when a name occurs twice in the header, the first column
    // is taken.
    const auto it = std::find(table_.columns.begin(), table_.columns.end(), name);
    *index = it == table_.columns.end() ? -1 : static_cast<int>(it - table_.columns.begin());
    if (*index >= 0) return true;
    std::vector<std::string> names;
    for (const std::string& c : table_.columns) names.push_back(recio::shown_name(c));
    *error_ = label + " " + name + ": " + shown_ + " has no such column; its columns are " +
              joined(names);
    return false;
  }

  // Binds each column of a source, fall-backs included. A fall-back the table lacks is an error
  // here, even if no row would have needed it.
  bool field(const std::string& label, const imp::Source& s, Field* f) {
    f->label = label;
    f->names = s.columns;
    f->nodata = s.nodata;
    f->indexes.resize(s.columns.size());
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
      if (!column(label, s.columns[i], &f->indexes[i])) return false;
    }
    return true;
  }

 private:
  const imp::Table& table_;
  const std::string& shown_;
  std::string* error_;
};

bool bind_columns(const ImportOptions& o, const imp::ColumnMap& map, const imp::Season& season,
                  const Labels& labels, const Input& in, Binding* b, std::string* error) {
  Binder binder(in.table, in.shown, error);
  static const std::vector<std::string> no_codes;
  b->year_is_date = !map.year_date.empty();
  // "begin" and "end" are words of the map that stand for the season's own period columns; any
  // other text is itself the name of the date column. check_map has made sure that the season
  // names the column such a word refers to.
  const std::string year_column = map.year_date == "begin" ? season.begin
                                  : map.year_date == "end" ? season.end
                                  : b->year_is_date        ? map.year_date
                                                           : map.year_column;
  imp::Source year;
  year.columns = {year_column};
  // These are the codes date_at tests as well. A date that take() accepts is therefore neither
  // empty nor a code there, and year_of can count on getting a date back.
  year.nodata = b->year_is_date ? map.date_nodata : no_codes;
  // check_map accepts x and y only together, so a missing x is enough to tell that the coordinates
  // come from the row's point.
  b->from_geometry = map.x.columns.empty();
  if (!binder.field(labels.year, year, &b->year) || !binder.field(labels.z, map.z, &b->z) ||
      !binder.field(labels.value, season.value, &b->value) ||
      (!b->from_geometry &&
       (!binder.field(labels.x, map.x, &b->x) || !binder.field(labels.y, map.y, &b->y)))) {
    return false;
  }
  const std::string where = map.name.empty() ? "" : map.name + ": ";
  if ((!season.begin.empty() &&
       !binder.column(where + "season." + season.name + ".begin", season.begin, &b->begin)) ||
      (!season.end.empty() &&
       !binder.column(where + "season." + season.name + ".end", season.end, &b->end))) {
    return false;
  }
  // The order of the map is kept, because read_dates compares each date with the one before it in
  // this list.
  for (const std::string& d : map.date_order) {
    int index = -1;
    if (!binder.column(where + "[dates] order", d, &index)) return false;
    b->order.push_back(index);
  }
  // A zone column goes before a CRS column when a map has both. crs_key makes the same choice by
  // testing zone_column, and the two must agree, or a zone number would be read as a CRS.
  const std::string& crs_column = !map.zone_column.empty() ? map.zone_column : map.crs_column;
  if (!crs_column.empty() && !binder.column(where + "[crs]", crs_column, &b->crs)) return false;
  std::vector<std::pair<std::string, std::string>> where_given = o.where;
  // --glacier is just one more filter, on the map's glacier column. Being first, it is also the
  // filter whose column nothing_kept lists when no row passes.
  if (!o.glacier.empty()) where_given.insert(where_given.begin(), {map.glacier_column, o.glacier});
  for (const auto& [name, value] : where_given) {
    int index = -1;
    // The address is compared and not the name, since --where may name the glacier column too;
    // only the entry inserted above is the one from --glacier.
    const bool glacier = !o.glacier.empty() && &name == &where_given.front().first;
    if (!binder.column(glacier ? where + "[glacier] column" : "--where", name, &index)) {
      return false;
    }
    // Values for the same column are gathered in one filter. --where A=1 with --where A=2 keeps
    // rows where A is 1 or 2, while --where A=1 with --where B=2 needs both.
    auto it = std::find_if(b->filters.begin(), b->filters.end(),
                           [&](const auto& f) { return f.first == index; });
    if (it == b->filters.end()) it = b->filters.insert(b->filters.end(), {index, {}});
    it->second.push_back(value);
  }
  return true;
}

// --- Rows to records ---------------------------------------------------------------------------

// A kept row on its way to a record.
struct Record {
  std::size_t row = 0;  // its row in the table
  std::string place;
  // The texts that go to the output file. They keep the digits of the table unless a decimal
  // comma, a unit shift or a reprojection changes them.
  std::string year, x, y, z, value;
  // x and y as numbers in the CRS of the row. one_crs reads them for its box and its
  // transformation and rewrites only the texts, so after a reprojection they no longer match x and
  // y above.
  double vx = 0, vy = 0;
  std::optional<double> vz;  // its height, when the row gives one
  std::string crs_key;       // the CRS its x and y are in; empty: not known
  imp::Dated dated;
};

// What the rows came to, beyond the records.
struct Tally {
  // `left_out` includes the rows counted in `period`; the difference is the rows left out for an
  // empty field.
  long long rows = 0, filtered = 0, left_out = 0, period = 0, no_height = 0, fallback = 0;
  // A row that lacks two fields counts under both, so these numbers can add up to more than the
  // rows left out.
  std::map<std::string, long long> empty;      // a field shown, and the rows left out for it
  std::map<std::string, long long> fallbacks;  // "x from utm_east3", and the rows
  std::vector<Finding> findings;
  std::string unchecked;  // why the heights were not held against the glacier's
};

// What every row's conversion reads.
struct Context {
  // The context holds references only: import_table owns the objects, and they must stay in place
  // and unchanged while a Context is in use.
  const ImportOptions& o;
  const imp::ColumnMap& map;
  const imp::Season& season;
  const Binding& b;
  const imp::Table& table;
  const std::string& shown;
};

// A value taken from a field of a row, and which of its columns gave it (-1: none did).
struct Taken {
  std::string text;
  int from = -1;
};

// A cell matches a code by its text or by its number, so "-9999.0" is caught by the code "-9999".
// A code that is not a number, such as "NA", can match by its text only.
bool is_code(const std::string& text, const std::vector<std::string>& codes) {
  for (const std::string& c : codes) {
    double a = 0, b = 0;
    if (text == c || (recio::to_real(text, &a) && recio::to_real(c, &b) && a == b)) return true;
  }
  return false;
}

// Goes through the columns in order of preference and returns the first cell that is neither blank
// nor a no-data code, with its position: 0 is the preferred column, more than 0 a fall-back. The
// text is not checked as a number yet.
Taken take(const imp::Row& row, const Field& f) {
  for (std::size_t i = 0; i < f.indexes.size(); ++i) {
    const std::string t(tool::trim(row.fields[static_cast<std::size_t>(f.indexes[i])]));
    if (!t.empty() && !is_code(t, f.nodata)) return {t, static_cast<int>(i)};
  }
  return {};
}

// Each filter must be met, so a row passes when there are none. The comparison is on trimmed text,
// not on numbers: "07" does not pass a filter for "7".
bool passes(const imp::Row& row, const Binding& b) {
  for (const auto& [index, values] : b.filters) {
    const std::string v(tool::trim(row.fields[static_cast<std::size_t>(index)]));
    if (std::find(values.begin(), values.end(), v) == values.end()) return false;
  }
  return true;
}

// The date in column `index` of `row`; nothing when it is empty or a no-data code; false
// when it does not read.
bool date_at(const Context& cx, const imp::Row& row, int index, std::optional<imp::Date>* date,
             std::string* error) {
  date->reset();
  // A column that was never bound counts as an empty date, so callers can pass begin or end
  // without testing for -1.
  if (index < 0) return true;
  const std::string t(tool::trim(row.fields[static_cast<std::size_t>(index)]));
  if (t.empty() || is_code(t, cx.map.date_nodata)) return true;
  imp::Date d;
  if (!imp::parse_date(t, cx.map.date_format, &d)) {
    const std::string form = cx.map.date_format == imp::DateFormat::kAny
                                 ? std::string("a date (dd.mm.yyyy, yyyy-mm-dd or yyyymmdd)")
                                 : "a date in the form " + cx.map.date_format_name;
    *error = cx.shown + ", " + row.place + ": " +
             cx.table.columns[static_cast<std::size_t>(index)] + " is not " + form + ": " +
             recio::quote(t);
    return false;
  }
  *date = d;
  return true;
}

// The fields of a row taken from their columns: what is empty, and what came from a
// fall-back.
struct Taking {
  Taken year, x, y, z, value;
  std::vector<std::string> empty;     // the fields left empty, as shown
  std::vector<std::string> fallback;  // "x from utm_east3"
};

Taking take_fields(const Context& cx, const imp::Row& row) {
  Taking t;
  const Binding& b = cx.b;
  const std::pair<Taken*, const Field*> fields[] = {
      {&t.year, &b.year}, {&t.x, &b.x}, {&t.y, &b.y}, {&t.z, &b.z}, {&t.value, &b.value}};
  // In step with `fields` above; the tests on i below mean x and y by 1 and 2, and z by 3.
  const char* names[] = {"year", "x", "y", "z", "value"};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& [taken, field] = fields[i];
    if ((i == 1 || i == 2) && b.from_geometry) continue;
    *taken = take(row, *field);
    // A missing height is not listed as empty, because convert_row keeps such a row with z 0. Any
    // other missing field puts the row among those left out.
    if (taken->from < 0 && i != 3) t.empty.push_back(field->shown());
    if (taken->from > 0) {
      t.fallback.push_back(std::string(names[i]) + " from " +
                           field->names[static_cast<std::size_t>(taken->from)]);
    }
  }
  if (b.from_geometry && row.has_point) {
    // The position 0 says that the coordinate is there and is not a fall-back. The text is made in
    // fixed notation and reads back as the same number, so real_of can treat it like a cell.
    t.x = {fixed_text(row.px), 0};
    t.y = {fixed_text(row.py), 0};
  } else if (b.from_geometry) {
    t.empty.push_back("the point geometry");
  }
  return t;
}

// The year of the record from its column or its date.
bool year_of(const Context& cx, const imp::Row& row, const Taken& year, std::string* out,
             std::string* error) {
  // The year has a single column, so index 0 is the only one, here and in the call of date_at.
  const std::string& column = cx.b.year.names[0];
  if (cx.b.year_is_date) {
    std::optional<imp::Date> d;
    if (!date_at(cx, row, cx.b.year.indexes[0], &d, error)) return false;
    *out = std::to_string(d->year);
    return true;
  }
  std::int32_t y = 0;
  if (splits(year.text) || !recio::to_integer(year.text, &y)) {
    *error = cx.shown + ", " + row.place + ": " + column +
             " is not an integer year: " + recio::quote(year.text);
    return false;
  }
  *out = year.text;
  return true;
}

// A real as the run reads it, a decimal comma made a point when asked for.
bool real_of(const Context& cx, const imp::Row& row, const std::string& column, std::string* text,
             double* value, std::string* error) {
  std::string& v = *text;
  // Only one comma and no point make a decimal comma: "1,25" becomes "1.25", but "1,234,567" and
  // "1.234,5" stay as they are and are refused below because they still hold a comma.
  if (cx.map.decimal_comma && std::count(v.begin(), v.end(), ',') == 1 &&
      v.find('.') == std::string::npos) {
    std::replace(v.begin(), v.end(), ',', '.');
  }
  // The text was changed in place, so what is checked here is exactly what the record will hold.
  if (!splits(v) && recio::to_real(v, value)) return true;
  std::string hint;
  if (!cx.map.decimal_comma && v.find(',') != std::string::npos) {
    hint = " (a decimal comma? give --decimal-comma)";
  }
  *error =
      cx.shown + ", " + row.place + ": " + column + " is not a number: " + recio::quote(v) + hint;
  return false;
}

// The dates of a reading: its period and the order of the map's date columns.  Sets `period`
// to the cause when the period does not fit the season, `empty` when the season's length
// rule needs a date the row lacks.
bool read_dates(const Context& cx, const imp::Row& row, Record* rec, std::vector<Finding>* found,
                std::string* period, std::vector<std::string>* empty, std::string* error) {
  std::optional<imp::Date> begin, end;
  // The begin is read before the end, and a date that is there but does not read stops the import,
  // whereas an empty one just leaves its optional unset.
  if (!date_at(cx, row, cx.b.begin, &begin, error) || !date_at(cx, row, cx.b.end, &end, error)) {
    return false;
  }
  if (begin) rec->dated.begin = begin->days;
  if (end) rec->dated.end = end->days;
  std::vector<int> order = cx.b.order;
  // Without an order from the map, the period itself is checked: its begin has to come before its
  // end.
  if (order.empty() && cx.b.begin >= 0 && cx.b.end >= 0) order = {cx.b.begin, cx.b.end};
  std::optional<imp::Date> last;
  std::string dates;
  bool out_of_order = false;
  for (const int index : order) {
    std::optional<imp::Date> d;
    if (!date_at(cx, row, index, &d, error)) return false;
    // A missing date is passed over, so the next one is compared with the last date that was
    // there.
    if (!d) continue;
    // Dates must strictly increase: two equal ones count as out of order. All the dates are
    // gathered even after a first break, so that the finding can show the whole sequence.
    out_of_order = out_of_order || (last && d->days <= last->days);
    dates += (dates.empty() ? "" : ", ") + cx.table.columns[static_cast<std::size_t>(index)] + " " +
             imp::iso_date(d->days);
    last = d;
  }
  if (out_of_order) {
    // The record number 0 is a placeholder, here and in the other findings of a row; convert_rows
    // fills it in once it knows whether the row is kept.
    found->push_back({Kind::kDatesOutOfOrder, 0, row.place, "dates out of order: " + dates});
  }
  const imp::Season& s = cx.season;
  // A max_days of 0 means that the season has no length rule, and a row without period dates is
  // then acceptable.
  if (s.max_days == 0) return true;
  if (!begin || !end) {
    const std::string& lacking = !begin ? s.begin : s.end;
    // The same column may already be listed, as when the year is taken from the begin date;
    // listing it twice would count the row twice for that field.
    if (std::find(empty->begin(), empty->end(), lacking) == empty->end()) empty->push_back(lacking);
    return true;
  }
  // The difference of the two dates, so the last day is not added: 2020-10-01 to 2021-09-30 is 364
  // days. Both limits are allowed values.
  const long long days = end->days - begin->days;
  if (days < s.min_days || days > s.max_days) {
    *period = "period " + imp::iso_date(begin->days) + " to " + imp::iso_date(end->days) + ", " +
              count_of(days, "day", "days") + ": not " + std::to_string(s.min_days) + " to " +
              std::to_string(s.max_days) + " days (" + s.name + ")";
  }
  return true;
}

// The value of a record in m w.e. and what it looks like: a no-data code, or outside what is
// plausible for the season.
bool read_value(const Context& cx, const imp::Row& row, Record* rec, std::vector<Finding>* found,
                std::string* error) {
  const std::string column = cx.b.value.names[0];
  // Kept from before the decimal comma and the unit shift are dealt with: the search for a no-data
  // look needs the figure of the table, and messages should show what the reader finds there.
  const std::string as_written = rec->value;
  double v = 0;
  if (!real_of(cx, row, column, &rec->value, &v, error)) return false;
  const int places = cx.season.value.places;
  // The decimal point is moved in the text rather than by multiplying, which keeps the digits as
  // written and free of binary rounding.
  if (places != 0 && !imp::shift_decimal(rec->value, places, &rec->value)) {
    *error = cx.shown + ", " + row.place + ": " + column +
             " is not a number: " + recio::quote(as_written);
    return false;
  }
  // Read again because the shift may have changed the text; the season's limits are in m w.e. and
  // must be held against the converted number.
  recio::to_real(rec->value, &v);
  // This finding and the next only flag the value. The record is kept, and both can apply to the
  // same row.
  if (imp::looks_like_nodata(as_written)) {
    found->push_back({Kind::kNodataLike, 0, row.place,
                      column + " " + as_written + " looks like a no-data code: kept"});
  }
  if (v < cx.season.low || v > cx.season.high) {
    found->push_back({Kind::kImplausible, 0, row.place,
                      column + " " + rec->value + " m w.e. is outside " +
                          recio::shortest(cx.season.low) + " to " +
                          recio::shortest(cx.season.high) + " for " + cx.season.name + ": kept"});
  }
  return true;
}

// The CRS the x and y of `row` are in, as a key: the text of the map, the option or the
// row's own column; empty when none is known.
bool crs_key(const Context& cx, const imp::Row& row, std::string* key, std::string* error) {
  key->clear();
  // No column per row: the option goes first, then the map's CRS, then that of the layer. The word
  // "layer" stands in for the layer's long WKT, and crs_of_key turns it back.
  if (cx.b.crs < 0) {
    *key = !cx.o.from_crs.empty() ? cx.o.from_crs
           : !cx.map.crs.empty()  ? cx.map.crs
                                  : (cx.table.crs_wkt.empty() ? "" : "layer");
    return true;
  }
  const std::string t(tool::trim(row.fields[static_cast<std::size_t>(cx.b.crs)]));
  if (cx.map.zone_column.empty()) {
    *key = t;
    return true;
  }
  int zone = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), zone);
  // The whole cell has to be the number, so "33N" and an empty cell are both refused.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || zone < 1 || zone > 60) {
    *error = cx.shown + ", " + row.place + ": " + cx.map.zone_column +
             " is not a UTM zone from 1 to 60: " + recio::quote(t);
    return false;
  }
  *key = cx.map.zone_crs;
  // The zone goes in as written: a zone_crs of "EPSG:326{zone}" with the cell "33" gives
  // "EPSG:32633". The map's zone_crs must contain "{zone}", since the position found is used
  // without a test.
  key->replace(key->find("{zone}"), 6, t);
  return true;
}

// What became of a row: made into a record, dropped by a filter, or passed by the filters but not
// usable. Only the last leaves a finding without a record.
enum class Fate { kKept, kFiltered, kLeftOut };

// Converts `row` into `rec`, or says why it is filtered or left out; `found` gets what the
// row shows.  False, with the error, for a field that does not read.
bool convert_row(const Context& cx, const imp::Row& row, Record* rec, Fate* fate,
                 std::vector<Finding>* found, Tally* tally, std::string* error) {
  // The filters come before anything is read, so a bad date or number in a row the user did not
  // ask for cannot stop the import.
  if (!passes(row, cx.b)) {
    *fate = Fate::kFiltered;
    return true;
  }
  Taking t = take_fields(cx, row);
  rec->place = row.place;
  std::string period;
  // The dates are read before the test for empty fields because they can add to that list: a
  // season with a length rule needs both ends of its period.
  if (!read_dates(cx, row, rec, found, &period, &t.empty, error)) return false;
  if (!t.empty.empty()) {
    // Under --strict the first row with an empty field ends the import. A period of the wrong
    // length is not covered by this and still just leaves the row out.
    if (cx.o.strict) {
      *error = cx.shown + ", " + row.place + ": " + joined(t.empty) + " empty (--strict)";
      return false;
    }
    for (const std::string& e : t.empty) ++tally->empty[e];
    found->push_back({Kind::kEmpty, 0, row.place, joined(t.empty) + " empty: row left out"});
    *fate = Fate::kLeftOut;
    return true;
  }
  if (!period.empty()) {
    found->push_back({Kind::kPeriod, 0, row.place, period + ": row left out"});
    ++tally->period;
    *fate = Fate::kLeftOut;
    return true;
  }
  // From here on the row has all it needs. Numbers are read only now, so a cell that is not a
  // number stops the import only in a row that would be kept.
  if (!year_of(cx, row, t.year, &rec->year, error)) return false;
  rec->x = t.x.text, rec->y = t.y.text, rec->value = t.value.text;
  // The run's format needs a height in every record, so "0" takes the place of a missing one; `vz`
  // stays unset to tell it from a real height of 0.
  rec->z = t.z.from < 0 ? "0" : t.z.text;
  double z = 0;
  // With point geometry the x and y fields have no names, so names[0] must not be touched and a
  // plain letter serves in messages.
  const std::string x_name = cx.b.from_geometry ? "x" : cx.b.x.names[0];
  const std::string y_name = cx.b.from_geometry ? "y" : cx.b.y.names[0];
  if (!real_of(cx, row, x_name, &rec->x, &rec->vx, error) ||
      !real_of(cx, row, y_name, &rec->y, &rec->vy, error) ||
      !real_of(cx, row, cx.b.z.names[0], &rec->z, &z, error) ||
      !read_value(cx, row, rec, found, error) || !crs_key(cx, row, &rec->crs_key, error)) {
    return false;
  }
  if (t.z.from >= 0) rec->vz = z;
  if (t.z.from < 0) {
    ++tally->no_height;
    found->push_back({Kind::kNoHeight, 0, row.place, cx.b.z.shown() + " empty: kept with z 0"});
  }
  if (!t.fallback.empty()) {
    // Counted once per row here and once per field below: a row with both x and y from fall-backs
    // adds 1 to the first count and 1 to each of two entries.
    ++tally->fallback;
    for (const std::string& f : t.fallback) ++tally->fallbacks[f];
    found->push_back({Kind::kFallback, 0, row.place, joined(t.fallback)});
  }
  std::int32_t year = 0;
  // The result needs no test, because year_of has already read this text as an integer or made it
  // from a date.
  recio::to_integer(rec->year, &year);
  rec->dated.year = year;
  *fate = Fate::kKept;
  return true;
}

// Every row of the table converted: the records kept, and what became of the others.
bool convert_rows(const Context& cx, std::vector<Record>* records, Tally* tally,
                  std::string* error) {
  for (const imp::Row& row : cx.table.rows) {
    ++tally->rows;
    Record rec;
    Fate fate = Fate::kFiltered;
    std::vector<Finding> found;
    // One field that does not read ends the whole import; rows are not skipped for it.
    if (!convert_row(cx, row, &rec, &fate, &found, tally, error)) return false;
    if (fate == Fate::kFiltered) {
      ++tally->filtered;
      continue;
    }
    if (fate == Fate::kLeftOut) ++tally->left_out;
    for (Finding& f : found) {
      // Records are numbered from 1 in the order they are kept, and the record is not pushed yet,
      // so its number is the size plus one. A row left out has 0, which show() uses to find the
      // reason.
      f.record = fate == Fate::kKept ? static_cast<long long>(records->size()) + 1 : 0;
      tally->findings.push_back(f);
    }
    // The position in table.rows, counted from 0 over all rows, filtered ones included. show()
    // matches records to rows by it.
    rec.row = static_cast<std::size_t>(tally->rows - 1);
    if (fate == Fate::kKept) records->push_back(std::move(rec));
  }
  return true;
}

// --- One CRS -----------------------------------------------------------------------------------

// The CRS the records are written in, and what it took.
struct Target {
  tool::Crs crs;                     // unknown when the table's CRS is not known
  std::string from;                  // where it came from, for the summary
  long long reprojected = 0;         // records taken into it from another CRS
  std::vector<std::string> sources;  // the other CRSs, as named
};

// The CRS a key of crs_key names.
bool crs_of_key(const Context& cx, const std::string& key, tool::Crs* crs, std::string* error) {
  // The word crs_key uses when neither an option nor the map names a CRS; the WKT is fetched from
  // the table here.
  if (key == "layer") {
    return tool::parse_crs(cx.table.crs_wkt, cx.shown + " (its layer's CRS)",
                           tool::CrsForms::kWktOrCode, crs, error);
  }
  if (cx.b.crs < 0 && !cx.o.from_crs.empty())
    return tool::crs_from_option(key, "--from-crs", crs, error);
  // Only the wording of the origin depends on where the key came from, so that an error points at
  // the map, the zone column or the CRS column.
  const std::string column =
      cx.b.crs < 0 ? "" : cx.table.columns[static_cast<std::size_t>(cx.b.crs)];
  const std::string origin = cx.b.crs < 0 ? cx.map.name + ": [crs] crs"
                             : !cx.map.zone_column.empty()
                                 ? "the zone column " + column + " of " + cx.map.name
                                 : "the CRS column " + column + " of " + cx.map.name;
  return tool::parse_crs(key, origin, tool::CrsForms::kWktOrCode, crs, error);
}

// The CRS to write: --to-crs, else the one most records are in.  Degrees are refused unless
// asked for, as is a CRS whose area of use does not hold the records.
bool choose_target(const Context& cx, const std::vector<Record>& records,
                   const std::map<std::string, tool::Crs>& sources,
                   const std::vector<std::string>& order, Target* target, std::string* error) {
  if (!cx.o.to_crs.empty()) {
    if (!tool::crs_from_option(cx.o.to_crs, "--to-crs", &target->crs, error)) return false;
    target->from = "--to-crs";
  } else {
    // The count is by key, that is by the text naming the CRS. Only a strictly greater count takes
    // over, so on a tie the CRS met first in the table wins: 10 records each in zones 32 and 33,
    // with 32 first, gives 32.
    std::map<std::string, long long> counts;
    for (const Record& r : records) ++counts[r.crs_key];
    std::string most = order.front();
    for (const std::string& k : order) most = counts[k] > counts[most] ? k : most;
    target->crs = sources.at(most);
    target->from = sources.size() > 1 ? "the CRS of most records" : target->crs.origin;
  }
  // Tested on the CRS to write, not on the sources: a table in degrees is accepted when --to-crs
  // names a projected CRS.
  if (target->crs.geographic && !cx.o.allow_degrees) {
    *error = target->crs.origin + ": " + target->crs.name +
             " is in degrees, and the grid of the run is in metres: give --to-crs with a "
             "projected CRS (--allow-degrees writes degrees)";
    return false;
  }
  return true;
}

// Takes the x and y of `records` into one CRS, rounded to the map's resolution where they
// were reprojected.
bool one_crs(const Context& cx, std::vector<Record>* records, Target* target, std::string* error) {
  std::map<std::string, tool::Crs> sources;
  std::vector<std::string> order;
  for (const Record& r : *records) {
    // Each different key is parsed once, however many records carry it. `order` remembers the keys
    // as they are met, which the sorted map cannot do and which choose_target needs for ties.
    if (r.crs_key.empty() || sources.count(r.crs_key) > 0) continue;
    if (!crs_of_key(cx, r.crs_key, &sources[r.crs_key], error)) return false;
    order.push_back(r.crs_key);
  }
  if (sources.empty()) {
    // With no CRS known the coordinates pass through as they are and `target->crs` stays unknown,
    // unless --to-crs asks for a reprojection that has nothing to start from.
    if (cx.o.to_crs.empty()) return true;
    *error = "--to-crs " + cx.o.to_crs +
             ": the CRS of x and y is not known: give --from-crs (or a map that names it)";
    return false;
  }
  if (!choose_target(cx, *records, sources, order, target, error)) return false;
  for (const std::string& key : order) {
    const tool::Crs& source = sources.at(key);
    // The box starts inverted so that the first record sets all four sides. A key is in `order`
    // only because some record has it, so the box is never left infinite.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Record& r : *records) {
      if (r.crs_key != key) continue;
      x0 = std::min(x0, r.vx), y0 = std::min(y0, r.vy), x1 = std::max(x1, r.vx),
      y1 = std::max(y1, r.vy);
    }
    // Checked before the test for an equal CRS, so that coordinates which need no reprojection are
    // held against their CRS as well.
    if (!tool::crs_holds(source, x0, y0, x1, y1, error)) return false;
    // Two different keys may name the same CRS; such records keep their text as written, without
    // rounding.
    if (tool::same_crs(source, target->crs)) continue;
    target->sources.push_back(source.name);
    OGRSpatialReference from, to;
    if (!tool::srs_of(source, &from, error) || !tool::srs_of(target->crs, &to, error)) return false;
    // Lives to the end of this key's turn, so it covers both the creation of the transformation
    // and its use on the points.
    tool::QuietGdal quiet;
    const tool::Transform transform(OGRCreateCoordinateTransformation(&from, &to));
    if (!transform) {
      *error = "no transformation from " + source.name + " to " + target->crs.name + ": " +
               tool::gdal_cause("GDAL gives no reason");
      return false;
    }
    for (Record& r : *records) {
      if (r.crs_key != key) continue;
      double x = r.vx, y = r.vy;
      // Points are taken one at a time so that a failure can name its row. A result that is not
      // finite is treated as a failure too, even if the call reports success.
      if (!transform->Transform(1, &x, &y) || !std::isfinite(x) || !std::isfinite(y)) {
        *error = cx.shown + ", " + r.place + ": x " + r.x + " and y " + r.y +
                 " cannot be taken from " + source.name + " to " + target->crs.name + ": " +
                 tool::gdal_cause("outside the area of the transformation");
        return false;
      }
      // The rounded text replaces the old one, and find_duplicates later compares this text.
      r.x = imp::rounded(x, cx.map.resolution), r.y = imp::rounded(y, cx.map.resolution);
      ++target->reprojected;
    }
  }
  return true;
}

// --- The outcome -------------------------------------------------------------------------------

std::string record_text(const Record& r) {
  // The line of the output file without its end. It doubles as the key by which duplicates are
  // found.
  return r.year + " " + r.x + " " + r.y + " " + r.z + " " + r.value;
}

// The records that repeat an earlier one, as findings among those of their rows.
void find_duplicates(const std::vector<Record>& records, Tally* tally) {
  std::map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // emplace leaves an existing entry alone, so a third copy is reported against the first record
    // and not against the second. The comparison is on text: heights of "10" and "10.0" make two
    // different records.
    const auto [it, fresh] = first.emplace(record_text(records[i]), i);
    if (fresh) continue;
    const long long record = static_cast<long long>(i) + 1;
    // The new finding goes before the first one of a later record, which keeps the list in record
    // order: for record 5 it lands after the findings of records up to 5 and before those of
    // record 6 or above.
    const auto at = std::find_if(tally->findings.begin(), tally->findings.end(),
                                 [&](const Finding& f) { return f.record > record; });
    tally->findings.insert(at, {Kind::kDuplicate, record, records[i].place,
                                "the same record as " + records[it->second].place + " (record " +
                                    std::to_string(it->second + 1) + "): kept"});
  }
}

// The records whose height lies outside the range of the glacier of --glacier in the shipped
// inventory (widened as bilan widens it to find a glacier), when the map says the inventory
// knows its ids.  A glacier the inventory does not know is said in `tally->unchecked`.
bool find_heights_outside(const Context& cx, const std::vector<Record>& records, Tally* tally,
                          std::string* error) {
  // The check needs both a map that says which ids it uses and a --glacier; without either there
  // is no one glacier to compare with.
  if (cx.map.glacier_ids.empty() || cx.o.glacier.empty()) return true;
  bilan::Inventory inventory;
  if (!bilan::read_inventory(bilan::shipped("rgi/08_rgi60_Scandinavia.csv"), &inventory, error) ||
      !bilan::read_links(bilan::shipped("nve/nve_glacier_rgi.csv"), &inventory, error)) {
    return false;
  }
  const bilan::Glacier* g = nullptr;
  // All-digit ids go with "nve", and ids with any other character go with the other kind. An id of
  // the wrong form is not looked up at all, so it cannot match a glacier under the other
  // numbering.
  const bool by_id = std::all_of(cx.o.glacier.begin(), cx.o.glacier.end(), [](char c) {
                       return c >= '0' && c <= '9';
                     }) == (cx.map.glacier_ids == "nve");
  std::string why;
  if (!by_id || !bilan::find_glacier(inventory, cx.o.glacier, &g, &why)) {
    // An unknown glacier is no error: the import goes on and summarise says that the heights were
    // not checked.
    tally->unchecked = "glacier " + cx.o.glacier + " is not in " + inventory.source;
    return true;
  }
  const double low = g->z_min - bilan::kLocateTolerance, high = g->z_max + bilan::kLocateTolerance;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Records without a height of their own are passed over, since their z of 0 is a filler.
    // Heights equal to a limit count as inside.
    if (!records[i].vz || (*records[i].vz >= low && *records[i].vz <= high)) continue;
    const long long record = static_cast<long long>(i) + 1;
    // The same insertion as in find_duplicates, so findings of one record stay together whatever
    // check made them.
    const auto at = std::find_if(tally->findings.begin(), tally->findings.end(),
                                 [&](const Finding& f) { return f.record > record; });
    tally->findings.insert(
        at, {Kind::kHeightOutside, record, records[i].place,
             "z " + records[i].z + " m outside the heights of " + g->name + " (" + g->rgi_id +
                 "), " + recio::shortest(g->z_min) + " to " + recio::shortest(g->z_max) +
                 " m give or take " + recio::shortest(bilan::kLocateTolerance) + " m: kept"});
  }
  return true;
}

// The rows left out for each empty field, "30 utm_east, 116 balance_netto", the fields in
// the order of a record.
std::string empty_fields(const Context& cx, const Tally& t) {
  // The names must be spelt as take_fields and read_dates put them in Tally::empty, because the
  // rank is found by comparing text.
  const std::string order[] = {cx.b.year.shown(),    cx.b.x.shown(),     cx.b.y.shown(),
                               "the point geometry", cx.b.value.shown(), cx.season.begin,
                               cx.season.end};
  std::vector<std::pair<std::string, long long>> fields(t.empty.begin(), t.empty.end());
  const auto rank = [&](const std::string& f) {
    // A name not in the list gets 7, the number of entries, and so sorts last.
    return std::find(order, std::end(order), f) - order;
  };
  std::stable_sort(fields.begin(), fields.end(),
                   [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  std::string text;
  for (const auto& [field, n] : fields)
    text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + field;
  return text;
}

// Why nothing was kept: the filter that left no row, or what left out every row that passed.
std::string nothing_kept(const Context& cx, const Tally& t) {
  const std::string head = cx.shown + ": nothing kept: ";
  if (t.rows == 0) return head + "the table holds no row below its header";
  // Rows can only be filtered out by a filter, so there is at least one and front() is valid.
  if (t.filtered == t.rows) {
    const auto& [index, values] = cx.b.filters.front();
    const std::string& column = cx.table.columns[static_cast<std::size_t>(index)];
    std::vector<std::string> held;
    for (const imp::Row& r : cx.table.rows) {
      // Collects the different values of the first filter's column in the order they appear, to
      // show the user what could have been asked for.
      const std::string v(tool::trim(r.fields[static_cast<std::size_t>(index)]));
      if (std::find(held.begin(), held.end(), v) == held.end()) held.push_back(v);
    }
    // Keeps the message readable: 40 values at most, then "..." to show that there are more.
    if (held.size() > 40) held.resize(40), held.push_back("...");
    const std::string filter = cx.b.filters.size() > 1 ? "the filters (--glacier, --where)"
                               : !cx.o.glacier.empty() ? "--glacier " + cx.o.glacier
                                                       : "--where";
    return head + "no row of the " + std::to_string(t.rows) + " passes " + filter + "; " + column +
           " holds " + joined(held);
  }
  // Here some rows passed the filters and none was kept, so each was left out for an empty field
  // or for its period; the message joins whichever of the two apply.
  const std::string why = empty_fields(cx, t);
  return head + "each of the " + count_of(t.rows - t.filtered, "row", "rows") +
         " that pass the filters is left out: " +
         (why.empty() ? "" : "for an empty field (" + why + ")") +
         (t.period > 0
              ? std::string(why.empty() ? "" : ", ") + count_of(t.period, "period", "periods") +
                    " not " + std::to_string(cx.season.min_days) + " to " +
                    std::to_string(cx.season.max_days) + " days long"
              : "") +
         " (--report FILE names each row)";
}

// --- The files -------------------------------------------------------------------------------

struct Written {
  std::string out, crs_note;
  bool periods = false;
};

bool write_files(const Context& cx, const std::vector<Record>& records, const Tally& tally,
                 const Target& target, tool::Program& program, Written* w, std::string* error) {
  std::string text;
  // Each record ends with a carriage return and a line feed, the last one too.
  for (const Record& r : records) text += record_text(r) + "\r\n";
  w->out = cx.o.out.empty() ? "-" : cx.o.out;
  if (!program.write_output(w->out, text, error)) return false;
  // The findings, periods and CRS files take their names from the output file, so with "-" there
  // is nothing to name them after and none is written.
  if (w->out != "-") {
    const staging::Policy policy = program.policy();
    if (!staging::write_file(w->out + kFindingsSuffix, imp::findings_text(cx.shown, tally.findings),
                             policy, error)) {
      return false;
    }
    w->periods = cx.b.begin >= 0 || cx.b.end >= 0;
    if (w->periods) {
      std::vector<imp::Dated> dated;
      // One entry per record, in the order of the records in the data file.
      for (const Record& r : records) dated.push_back(r.dated);
      if (!staging::write_file(w->out + kPeriodsSuffix, imp::periods_text(dated), policy, error)) {
        return false;
      }
    }
    const std::string sidecar = tool::crs_sidecar(w->out);
    std::error_code ec;
    // Without a known CRS, a CRS file left by an earlier import must go, or it would be taken to
    // describe the new coordinates. fs::remove returns true only if there was one, which decides
    // the wording of the note.
    if (target.crs.known()) {
      if (!staging::write_file(sidecar, tool::crs_file_text(target.crs), policy, error))
        return false;
      w->crs_note = "; wrote " + sidecar;
    } else if (fs::remove(sidecar, ec)) {
      w->crs_note = ": no " + sidecar + " (the one of an earlier import removed)";
    } else {
      w->crs_note = ": no " + sidecar;
    }
  }
  // The report is separate from the files beside the output and is written for "-" too.
  return cx.o.report.empty() ||
         program.write_output(cx.o.report, imp::report_text(cx.shown, tally.findings), error);
}

// The summary: a line of counts, then a line for each thing worth knowing, at most ten.
void summarise(const Context& cx, const std::vector<Record>& records, const Tally& t,
               const Target& target, const Written& w, std::ostream& notes) {
  const std::string per_field = empty_fields(cx, t);
  // The period rows are taken off the rows left out because they get a count of their own further
  // on in the line.
  notes << "releve import: " << count_of(t.rows, "row", "rows") << " read, " << records.size()
        << " kept, " << t.filtered << " filtered out, " << t.left_out - t.period
        << " left out for an empty field" << (per_field.empty() ? "" : " (" + per_field + ")")
        << (t.period > 0 ? ", " + std::to_string(t.period) + " for a period not " +
                               std::to_string(cx.season.min_days) + " to " +
                               std::to_string(cx.season.max_days) + " days long"
                         : "")
        << (w.out == "-" ? "" : "; wrote " + w.out) << "\n";
  // A plain import that gives --value without a map or a conversion needs no such line: the unit
  // is then nothing the map decided.
  if (!cx.o.map.empty() || cx.season.value.places != 0) {
    notes << "  value: " << cx.b.value.shown() << " (" << cx.season.name << ") in "
          << cx.season.value.unit << (cx.season.value.places != 0 ? ", converted to m w.e." : "")
          << "\n";
  }
  if (t.fallback > 0) {
    std::string which;
    for (const auto& [f, n] : t.fallbacks)
      which += (which.empty() ? "" : ", ") + std::to_string(n) + " " + f;
    notes << "  fall-backs: " << count_of(t.fallback, "row", "rows")
          << " took a field from a fall-back column (" << which << ")\n";
  }
  if (t.no_height > 0) {
    notes << "  no height: " << count_of(t.no_height, "row", "rows") << " kept with z 0 ("
          << cx.b.z.shown() << " empty)\n";
  }
  if (target.crs.known()) {
    notes << "  CRS: " << target.crs.name << ", from " << target.from;
    if (target.reprojected > 0) {
      notes << "; " << count_of(target.reprojected, "record", "records") << " reprojected from "
            << joined(target.sources) << ", rounded to " << recio::shortest(cx.map.resolution);
    }
    notes << w.crs_note << "\n";
  } else if (w.out != "-") {
    notes << "  CRS: not known (give --from-crs, or a map that names it)" << w.crs_note << "\n";
  }
  if (!t.unchecked.empty()) notes << "  heights: not checked (" << t.unchecked << ")\n";
  std::map<std::string, long long> kinds;
  // The counts are keyed by the kind's name, so the list comes out in alphabetical order.
  for (const Finding& f : t.findings) ++kinds[imp::kind_name(f.kind)];
  if (!kinds.empty()) {
    std::string list;
    for (const auto& [k, n] : kinds)
      list += (list.empty() ? "" : ", ") + std::to_string(n) + " " + k;
    notes << "  findings: " << list
          << (w.out == "-"
                  ? std::string(" (--report FILE lists them)")
                  : "; listed in " + w.out + kFindingsSuffix + " (releve check --list KIND)")
          << "\n";
  }
  if (w.periods && !records.empty()) {
    // A set sorts the years and drops repeats, so its two ends are the first and last year. The
    // test for empty records above keeps begin() and rbegin() valid.
    std::set<int> years;
    for (const Record& r : records) years.insert(r.dated.year);
    notes << "  periods: " << count_of(static_cast<long long>(years.size()), "year", "years")
          << " from " << *years.begin() << " to " << *years.rbegin() << " in " << w.out
          << kPeriodsSuffix << "\n";
  }
  // Said only when quoting changed how lines became rows, so that a table with fewer rows than
  // lines does not puzzle the user.
  if (cx.table.joined_rows > 0 || cx.table.unclosed_quotes > 0) {
    notes << "  quotes: " << cx.table.lines << " lines read as " << t.rows << " rows and a header";
    if (cx.table.joined_rows > 0) {
      notes << "; " << count_of(cx.table.joined_rows, "row", "rows")
            << " with line ends in quoted fields ("
            << count_of(cx.table.joined_lines, "line", "lines") << " joined)";
    }
    if (cx.table.unclosed_quotes > 0) {
      notes << "; " << count_of(cx.table.unclosed_quotes, "quote", "quotes")
            << " that did not close read as a character (--lenient-quotes)";
    }
    notes << "\n";
  }
}

// --- --show ------------------------------------------------------------------------------------

// How the first `o.show` rows that pass the filters are read: for each field of the record,
// its value, the column it came from and the text there.
void show(const Context& cx, const std::vector<Record>& records, const Tally& tally,
          const Target& target, std::ostream& out) {
  long long shown = 0;
  // Records and rows both run in table order, so one index that only moves forward pairs them
  // without a search for each row.
  std::size_t next = 0;
  for (std::size_t i = 0; i < cx.table.rows.size() && shown < cx.o.show; ++i) {
    const imp::Row& row = cx.table.rows[i];
    if (!passes(row, cx.b)) continue;
    ++shown;
    while (next < records.size() && records[next].row < i) ++next;
    // No record has this row number, so the row passed the filters and was then left out.
    if (next == records.size() || records[next].row != i) {
      std::string why = "left out";
      for (const Finding& f : tally.findings) {
        // There is no break, so the last finding of the row wins: convert_row adds the reason for
        // leaving a row out after any finding on the order of its dates.
        if (f.place == row.place && f.record == 0) why = f.detail;
      }
      out << cx.shown << ", " << row.place << ": " << why << "\n";
      continue;
    }
    const Record& r = records[next];
    out << cx.shown << ", " << row.place << ": record " << next + 1 << ": " << record_text(r)
        << "\n";
    // The fields are taken again from the table because the record holds only the final text; this
    // gives the original cell and the column it came from.
    const Taking t = take_fields(cx, row);
    // Prints one field in columns: the name is padded to 7 characters, and the value to 12, or
    // followed by one space when it is 12 or longer. Names must therefore be no longer than 7
    // characters, or the subtraction would wrap around.
    const auto line = [&](const char* name, const std::string& value, const Field& f,
                          const Taken& taken, const std::string& note) {
      out << "  " << name << std::string(7 - std::string_view(name).size(), ' ') << value
          << std::string(value.size() < 12 ? 12 - value.size() : 1, ' ');
      // A coordinate from the geometry has a position of 0 but no column names, so it needs the
      // second test to reach the last branch. The field z is recognised by its address.
      if (taken.from >= 0 && !f.names.empty()) {
        out << "from " << f.names[static_cast<std::size_t>(taken.from)] << " "
            << recio::quote(taken.text);
      } else if (&f == &cx.b.z) {
        out << "no height in " << f.shown();
      } else {
        out << "from the point geometry";
      }
      out << note << "\n";
    };
    line("year", r.year, cx.b.year, t.year,
         cx.b.year_is_date ? std::string(" (its calendar year)") : std::string());
    // The CRS is mentioned only if some records were reprojected; otherwise x and y are simply
    // those of the table.
    const std::string moved = r.crs_key.empty() || target.sources.empty() || !target.crs.known()
                                  ? std::string()
                                  : " (in " + target.crs.name + ")";
    line("x", r.x, cx.b.x, t.x, moved);
    line("y", r.y, cx.b.y, t.y, moved);
    line("z", r.z, cx.b.z, t.z, "");
    line("value", r.value, cx.b.value, t.value,
         " (" + cx.season.name + ", " + cx.season.value.unit + ")");
    if (r.dated.begin || r.dated.end) {
      out << "  period " << (r.dated.begin ? imp::iso_date(*r.dated.begin) : "?") << " to "
          << (r.dated.end ? imp::iso_date(*r.dated.end) : "?");
      // The length can be given only when both ends are known; a missing end is shown as "?"
      // above.
      if (r.dated.begin && r.dated.end) out << ", " << *r.dated.end - *r.dated.begin << " days";
      out << "\n";
    }
  }
}

}  // namespace

// Runs the steps in order and stops at the first that fails, with its message handed to
// program.fail. No output file is written before all rows have been converted and all checks made,
// so a table that does not read leaves earlier results alone.
int import_table(const ImportOptions& o, tool::Program& program) {
  imp::ColumnMap map;
  imp::Season season;
  Labels labels;
  std::string error;
  if (!make_map(o, &map, &season, &labels, &error) || !check_map(o, map, season, &error)) {
    return program.fail(error);
  }
  Input in;
  Binding b;
  if (!read_input(o, map, program, &in, &error) ||
      !bind_columns(o, map, season, labels, in, &b, &error)) {
    return program.fail(error);
  }
  // Built after binding, when the map, season and table no longer change, as the context only
  // refers to them.
  const Context cx{o, map, season, b, in.table, in.shown};
  std::vector<Record> records;
  Tally tally;
  Target target;
  if (!convert_rows(cx, &records, &tally, &error) || !one_crs(cx, &records, &target, &error)) {
    return program.fail(error);
  }
  // Has to follow one_crs, because duplicates are judged by the final text: points from two zones
  // may become equal only after the reprojection.
  find_duplicates(records, &tally);
  if (!find_heights_outside(cx, records, &tally, &error)) return program.fail(error);
  // --show is a preview: it prints and returns, and neither the data file nor the report is
  // written.
  if (o.show > 0) {
    show(cx, records, tally, target, program.out());
    return tool::flushed(program.out(), &error) ? kSuccess : program.fail(error);
  }
  if (records.empty()) {
    // The report is written even when nothing was kept, since the message that follows sends the
    // user to it for the reason of each row.
    if (!o.report.empty() &&
        !program.write_output(o.report, imp::report_text(in.shown, tally.findings), &error)) {
      return program.fail(error);
    }
    return program.fail(nothing_kept(cx, tally));
  }
  Written written;
  if (!write_files(cx, records, tally, target, program, &written, &error)) {
    return program.fail(error);
  }
  summarise(cx, records, tally, target, written, program.notes());
  return kSuccess;
}

}  // namespace releve

namespace releve {

bool year_of_date(std::string_view text, int* year) {
  // Accepts any of the date forms the import knows; when the text does not read, `year` is left as
  // it was.
  imp::Date d;
  if (!imp::parse_date(text, imp::DateFormat::kAny, &d)) return false;
  *year = d.year;
  return true;
}

}  // namespace releve
