// Reading and writing whole files for the subcommands.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "releve/internal.hpp"

namespace releve::detail {

namespace fs = std::filesystem;

bool read_file(const std::string& path, std::string* text, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    *error = path + ": cannot read it: it is a folder";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = path + ": cannot open it: " + std::strerror(errno);
    return false;
  }
  text->clear();
  char buf[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = path + ": cannot read it: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool write_file(const std::string& path, std::string_view content, bool replace,
                std::string* error) {
  const fs::path target(path);
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (fs::is_directory(status)) {
    *error = path + ": cannot write it: it is a folder";
    return false;
  }
  if (fs::exists(status) && !replace) {
    *error = path + ": exists already; give --force to replace it";
    return false;
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) {
    *error = path + ": cannot write it: the folder " + folder.string() + " does not exist";
    return false;
  }
  std::random_device seed;
  std::mt19937 gen(seed());
  std::string tmp;
  std::FILE* f = nullptr;
  for (int attempt = 0; attempt < 100 && f == nullptr; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".releve-%08x.tmp", static_cast<unsigned>(gen()));
    tmp = (folder / name).string();
    f = std::fopen(tmp.c_str(), "wbx");  // never an existing file
    if (f == nullptr && errno != EEXIST) {
      *error = path + ": cannot create a temporary file in " + folder.string() + ": " +
               std::strerror(errno);
      return false;
    }
  }
  if (f == nullptr) {
    *error = path + ": cannot find a free name for a temporary file in " + folder.string();
    return false;
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  int saved = errno;
  const bool flushed = written && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
  if (written && !flushed) saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !flushed || !closed) {
    if (written && flushed) saved = errno;
    std::remove(tmp.c_str());
    *error = path + ": cannot write it: " + std::strerror(saved);
    return false;
  }
  if (!replace) {
    // A link fails when a file of that name appeared meanwhile: nothing is replaced.
    const bool linked = ::link(tmp.c_str(), path.c_str()) == 0;
    const int cause = errno;
    std::remove(tmp.c_str());
    if (!linked) {
      *error = cause == EEXIST ? path + ": exists already; give --force to replace it"
                               : path + ": cannot move it into place: " + std::strerror(cause);
      return false;
    }
    return true;
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    std::remove(tmp.c_str());
    *error = path + ": cannot move it into place: " + ec.message();
    return false;
  }
  return true;
}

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
