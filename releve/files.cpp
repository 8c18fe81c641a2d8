// Small helpers of the subcommands.
#include <filesystem>
#include <string>

#include "releve/internal.hpp"

namespace releve::detail {

namespace fs = std::filesystem;

std::string beside(const std::string& beside, const std::string& path) {
  const fs::path p(path);
  if (p.is_absolute()) return path;
  const fs::path folder = fs::path(beside).parent_path();
  return folder.empty() ? path : (folder / p).string();
}

std::string count_of(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace releve::detail
