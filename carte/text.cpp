// Number printing and SVG text for carte.
#include "carte/text.hpp"

#include <charconv>
#include <cstdio>
#include <string>

namespace carte {

std::string fixed(double v, int decimals) {
  // Wide enough for any double under "%.2f" (309 digits before the point at most).
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // A control character cannot stand in XML 1.0 text; a file name may hold one.
        out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? '?' : c;
    }
  }
  return out;
}

}  // namespace carte
