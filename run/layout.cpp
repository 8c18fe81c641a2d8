// The kinds of line of the result files, and their columns as the format module lays them out.
#include "run/layout.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "recio/recio.hpp"

namespace run::layout {
namespace {

Line line_of(std::string_view text) {
  const recio::Format format(text);
  return {format, columns_of(format)};
}

}  // namespace

Columns columns_of(const recio::Format& format) {
  const std::vector<recio::Format::Field> first = format.fields(false);
  const std::vector<recio::Format::Field> again = format.fields(true);
  Columns c;
  bool even = !first.empty() && again.size() == first.size();
  if (even) {
    c.lead = first[0].column;
    c.per_line = static_cast<int>(first.size());
    c.width = first[0].width;
    c.decimals = first[0].decimals;
    c.gap = first.size() > 1 ? first[1].column - first[0].column - c.width : 0;
  }
  // Field k of a line stands where the columns put it, of the same kind as the first.
  auto placed = [&](const recio::Format::Field& f, std::size_t k, bool first_line) {
    return f.real == first[0].real && f.width == c.width && f.decimals == c.decimals &&
           f.column == c.field_start(static_cast<int>(k), first_line);
  };
  for (std::size_t k = 0; even && k < first.size(); ++k) {
    even = placed(first[k], k, true) && placed(again[k], k, false);
  }
  if (!even) {
    recio::fail("format \"" + format.text() + "\" does not make lines of even fields");
  }
  return c;
}

// Each line is made once and never destroyed: threads that edit lines under its format may
// still run while a failure ends the program.
const Line& header() {
  static const Line& line = *new Line(line_of(kHeaderFormat));
  return line;
}

const Line& position() {
  static const Line& line = *new Line(line_of(kPositionFormat));
  return line;
}

const Line& values() {
  static const Line& line = *new Line(line_of(kValuesFormat));
  return line;
}

const Line& codes() {
  static const Line& line = *new Line(line_of(kCodesFormat));
  return line;
}

}  // namespace run::layout
