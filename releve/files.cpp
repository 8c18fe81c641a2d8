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

}  // namespace releve::detail
