// Small helpers of the subcommands.
#include <filesystem>
#include <string>
#include <system_error>

#include "releve/internal.hpp"

namespace releve::detail {

namespace fs = std::filesystem;

// Resolves `path` from the folder holding `beside`: out/input1.txt and points.dat give
// out/points.dat. An absolute path, or a `beside` without a folder, leaves `path` unchanged.
std::string beside(const std::string& beside, const std::string& path) {
  const fs::path p(path);
  if (p.is_absolute()) return path;
  const fs::path folder = fs::path(beside).parent_path();
  return folder.empty() ? path : (folder / p).string();
}

bool empty_file(const std::string& path) {
  std::error_code ec;
  // The error_code overloads report failure without throwing, so a missing file gives false.
  return fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec;
}

std::string empty_params(const std::string& path) {
  return path + ": empty, as file8b leaves a parameters file it does not find; releve grid " +
         "writes one";
}

}  // namespace releve::detail
