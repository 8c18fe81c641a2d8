// The text helpers of the programs.
#include <string>
#include <string_view>
#include <vector>

#include "tool/tool.hpp"

namespace tool {

// The result is a view into `text` and lives no longer than it. For "  ab " the first kept index
// is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return text.substr(0, 0);
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    // "a\r\n\nb" gives "a", an empty line and "b".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string count_of(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string count_of(long long n, std::string_view many) {
  // A word without a final "s" serves for both numbers. A plural like "entries" needs the form
  // that takes both words.
  const bool plural = !many.empty() && many.back() == 's';
  return count_of(n, plural ? many.substr(0, many.size() - 1) : many, many);
}

}  // namespace tool
