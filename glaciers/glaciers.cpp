// Which glacier: the RGI attribute table, the NVE-to-RGI link table, names matched without case
// and accents, the glacier found from where the data stand, and the shipped tables.
#include "glaciers/glaciers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plot/plot.hpp"
#include "recio/recio.hpp"
#include "tool/tool.hpp"

namespace glaciers {
namespace {

namespace text = tool::csv;

// The letters of Latin-1 and Latin Extended-A that names of the region carry, as RGI writes
// them in ASCII.
struct Fold {
  // Compared after lower() has run, so the table holds small letters only.
  char32_t letter;
  const char* ascii;
};
// A capital is found through its small letter: Å is lowered to å and then written as "aa", which
// turns Ålfotbreen into aalfotbreen.
constexpr Fold kFolds[] = {
    {U'å', "aa"}, {U'æ', "ae"}, {U'ä', "ae"}, {U'ø', "oe"}, {U'ö', "oe"}, {U'ü', "ue"},
    {U'ß', "ss"}, {U'á', "a"},  {U'à', "a"},  {U'â', "a"},  {U'ã', "a"},  {U'é', "e"},
    {U'è', "e"},  {U'ê', "e"},  {U'ë', "e"},  {U'í', "i"},  {U'ì', "i"},  {U'î', "i"},
    {U'ï', "i"},  {U'ó', "o"},  {U'ò', "o"},  {U'ô', "o"},  {U'õ', "o"},  {U'ú', "u"},
    {U'ù', "u"},  {U'û', "u"},  {U'ý', "y"},  {U'ñ', "n"},  {U'ç', "c"},  {U'č', "c"},
    {U'š', "s"},  {U'ž', "z"},  {U'đ', "d"},  {U'ŋ', "n"},  {U'ŧ', "t"},
};

// The code point of the UTF-8 sequence at `s[i]` and its length; a byte that starts no
// sequence stands for itself.
char32_t decode(std::string_view s, std::size_t i, std::size_t* length) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte alone sets the length. A stray continuation byte, 0x80 to 0xBF, counts as a
  // sequence of one.
  int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the text is read as a single byte, so the loop below stays
  // inside s.
  if (i + static_cast<std::size_t>(n) > s.size()) n = 1;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For Å, bytes C3 85, this gives 3, and the loop makes it 3 * 64 + 5 = 0xC5.
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    // Continuation bytes have the form 10xxxxxx. When one is missing, only the lead byte is
    // consumed, so the following character is not swallowed.
    if ((b & 0xC0) != 0x80) {
      *length = 1;
      return c;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  *length = static_cast<std::size_t>(n);
  return cp;
}

// The lower case of a letter of Latin-1 and Latin Extended-A.
char32_t lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F && c % 2 == 0) return c + 1;
  return c;
}

double radians(double degrees) { return degrees * 3.14159265358979323846 / 180; }

}  // namespace

// Haversine formula on a sphere of radius 6371 km, with arguments in degrees and longitude first.
// One degree of latitude comes to about 111.2 km. The squared sine of half the longitude
// difference makes 179 and -179 lie 2 degrees apart, so the date line needs no special case.
double distance_km(double lon1, double lat1, double lon2, double lat2) {
  const double dlat = radians(lat2 - lat1), dlon = radians(lon2 - lon1);
  const double a =
      std::sin(dlat / 2) * std::sin(dlat / 2) +
      std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::sin(dlon / 2) * std::sin(dlon / 2);
  // Rounding can push the root just above 1 for points on opposite sides of the globe, where asin
  // would return NaN.
  return 2 * 6371.0 * std::asin(std::min(1.0, std::sqrt(a)));
}

namespace {

// "RGI60-08.01126 Nigardsbreen (41.872 km2, 322-1940 m)".
std::string described(const Glacier& g) {
  return g.rgi_id + (g.name.empty() ? "" : " " + g.name) + " (" + plot::fixed(g.area, 3) +
         " km2, " + plot::fixed(g.z_min, 0) + "-" + plot::fixed(g.z_max, 0) + " m)";
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// The edit distance between two names (insertions, deletions and substitutions of bytes).
std::size_t edits(const std::string& a, const std::string& b) {
  // One row of the usual distance table is enough. Before pass i, row[j] is the distance between
  // the first i - 1 bytes of a and the first j bytes of b; the starting row is j insertions from
  // an empty a.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old value is kept before it is overwritten, because the next column needs it as its
      // diagonal.
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Empty text is not a number, so an empty query is not taken for an NVE id.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The rows are gathered in a local inventory that replaces *out only at the end, so a failure
// leaves *out as it was. Success drops any links *out held, so read_links has to come afterwards.
bool read_inventory(const std::string& path, Inventory* out, std::string* error) {
  std::vector<std::string> lines;
  std::vector<std::size_t> at;
  if (!text::read_table(
          path, "an RGI attribute table",
          {"RGIId", "GLIMSId", "Name", "CenLon", "CenLat", "Area", "Zmin", "Zmed", "Zmax"}, &lines,
          &at, error)) {
    return false;
  }
  // These names, the headings from the fourth on and the values array below must keep the same
  // order, since index c ties them together.
  const char* names[] = {"CenLon", "CenLat", "Area", "Zmin", "Zmed", "Zmax"};
  Inventory inv;
  inv.source = path;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (text::trim(lines[i]).empty()) continue;
    const std::vector<std::string> f = text::split(lines[i], ',');
    // Testing against the rightmost wanted column makes every f[at[...]] below valid, in whatever
    // order the file has its columns.
    if (f.size() <= *std::max_element(at.begin(), at.end())) {
      *error = text::at_line(path, i) + "has " + std::to_string(f.size()) + " fields, too few";
      return false;
    }
    Glacier g;
    g.rgi_id = f[at[0]];
    g.glims_id = f[at[1]];
    g.name = f[at[2]];
    double* values[] = {&g.lon, &g.lat, &g.area, &g.z_min, &g.z_med, &g.z_max};
    for (int c = 0; c < 6; ++c) {
      const std::string& field = f[at[static_cast<std::size_t>(3 + c)]];
      if (!text::number(field, values[c])) {
        *error = text::at_line(path, i) + text::not_a_number(names[c], field);
        return false;
      }
    }
    inv.glaciers.push_back(std::move(g));
  }
  *out = std::move(inv);
  return true;
}

// Works on an inventory that is already filled, and changes it in place: when a later line fails,
// the links from earlier lines remain, but links_source is not set.
bool read_links(const std::string& path, Inventory* inventory, std::string* error) {
  std::vector<std::string> lines;
  std::vector<std::size_t> at;
  if (!text::read_table(path, "a link table", {"glacier_id", "RGIId"}, &lines, &at, error)) {
    return false;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (text::trim(lines[i]).empty()) continue;
    const std::vector<std::string> f = text::split(lines[i], ',');
    if (f.size() <= std::max(at[0], at[1])) {
      *error = text::at_line(path, i) + "has " + std::to_string(f.size()) + " fields, too few";
      return false;
    }
    // RGI ids must agree byte for byte. A link to a glacier not in the inventory is passed over,
    // and a later line for the same glacier replaces an earlier one.
    for (Glacier& g : inventory->glaciers) {
      if (g.rgi_id == f[at[1]]) g.nve_id = f[at[0]];
    }
  }
  inventory->links_source = path;
  return true;
}

// Both the query and the stored names go through this before they are compared, so only the folded
// forms have to agree.
std::string folded_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t length = 1;
    const char32_t c = lower(decode(name, i, &length));
    std::string piece = std::string(name.substr(i, length));
    // ASCII letters take their lowered form here. A character that is neither ASCII nor in kFolds
    // keeps its original bytes.
    if (c < 0x80) piece = std::string(1, static_cast<char>(c));
    for (const Fold& f : kFolds) {
      if (f.letter == c) piece = f.ascii;
    }
    i += length;
    // Runs of blanks become one space and leading ones vanish; a trailing one is removed after the
    // loop.
    if (piece == " " || piece == "\t") {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += piece;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The query's form decides how it is read: an RGI prefix in any case means an RGI id, digits alone
// an NVE id, and all else a name. On success *found points into the inventory, which must outlive
// it and keep its list unchanged. On failure *found is not written.
bool find_glacier(const Inventory& inventory, std::string_view query, const Glacier** found,
                  std::string* error) {
  const std::string wanted(text::trim(query));
  if (upper(wanted).rfind("RGI", 0) == 0) {
    for (const Glacier& g : inventory.glaciers) {
      if (upper(g.rgi_id) == upper(wanted)) {
        *found = &g;
        return true;
      }
    }
    *error = inventory.source + ": no glacier " + wanted + " in it";
    return false;
  }
  // If several glaciers carry the same NVE id, the first in inventory order is returned.
  if (all_digits(wanted)) {
    for (const Glacier& g : inventory.glaciers) {
      if (g.nve_id == wanted) {
        *found = &g;
        return true;
      }
    }
    *error =
        (inventory.links_source.empty() ? std::string("the link table") : inventory.links_source) +
        ": no NVE glacier " + wanted + " in it";
    return false;
  }
  const std::string folded = folded_name(wanted);
  std::vector<const Glacier*> named, holding, near;
  for (const Glacier& g : inventory.glaciers) {
    const std::string name = folded_name(g.name);
    if (name == folded) named.push_back(&g);
    // Every string contains the empty one, so without the first test an empty query would list the
    // whole inventory here.
    if (!folded.empty() && name.find(folded) != std::string::npos) holding.push_back(&g);
    // Two edits could turn one short name into a quite different one, so near matches need at
    // least 6 folded bytes.
    if (folded.size() >= 6 && edits(name, folded) <= 2) near.push_back(&g);
  }
  // Near spellings are offered only when no name equals or contains the query.
  if (named.empty() && holding.empty()) holding.swap(near);
  // A single exact match wins even if longer names contain it. Partial and near matches are only
  // listed in the error and never chosen.
  if (named.size() == 1) {
    *found = named[0];
    return true;
  }
  const std::vector<const Glacier*>& listed = named.empty() ? holding : named;
  std::string list;
  for (std::size_t i = 0; i < listed.size() && i < 8; ++i) {
    list += (i ? ", " : "") + described(*listed[i]);
  }
  if (listed.size() > 8) list += ", and " + std::to_string(listed.size() - 8) + " more";
  if (!named.empty()) {
    *error = inventory.source + ": " + std::to_string(named.size()) + " glaciers are named " +
             recio::quote(wanted) + ": " + list + "; give the RGIId of one";
  } else if (!holding.empty()) {
    *error = inventory.source + ": no glacier is named " + recio::quote(wanted) +
             "; names that hold it or come near: " + list;
  } else {
    *error = inventory.source + ": no glacier is named " + recio::quote(wanted) +
             " (RGI writes names in ASCII, such as Aalfotbreen for Ålfotbreen)";
  }
  return false;
}

// Picks the glacier whose centre point is closest to the data among those whose height range holds
// z_lo to z_hi, give or take kLocateTolerance.
bool locate_glacier(const Inventory& inventory, double lon, double lat, double z_lo, double z_hi,
                    Located* out, std::string* error) {
  Located best;
  const Glacier* nearest = nullptr;
  double nearest_km = 0;
  for (const Glacier& g : inventory.glaciers) {
    const double d = distance_km(lon, lat, g.lon, g.lat);
    // Tracked before the height test, so that the error can name the closest glacier even when its
    // heights do not fit.
    if (nearest == nullptr || d < nearest_km) {
      nearest = &g;
      nearest_km = d;
    }
    if (z_lo < g.z_min - kLocateTolerance || z_hi > g.z_max + kLocateTolerance) continue;
    // Counts every glacier whose heights fit, however far away it is.
    ++best.candidates;
    if (best.glacier == nullptr || d < best.distance_km) {
      best.glacier = &g;
      best.distance_km = d;
    }
  }
  const std::string heights = plot::fixed(z_lo, 0) + "-" + plot::fixed(z_hi, 0) + " m";
  // The distance limit is applied once, after the loop: if the closest fitting glacier is too far,
  // so are the others.
  if (best.glacier != nullptr && best.distance_km <= kMaxDistanceKm) {
    *out = best;
    return true;
  }
  *error = inventory.source + ": no glacier within " + plot::fixed(kMaxDistanceKm, 0) +
           " km of the data holds their heights " + heights;
  // Null only when the inventory holds no glaciers.
  if (nearest != nullptr) {
    *error +=
        "; the nearest is " + described(*nearest) + ", " + plot::fixed(nearest_km, 1) + " km away";
  }
  *error += "; give --glacier";
  return false;
}

std::string shipped(const std::string& name) {
  return tool::shipped_file(GLACIERS_INSTALLED_DATA, GLACIERS_SOURCE_DATA, name);
}

}  // namespace glaciers
