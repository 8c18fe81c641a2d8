// Writing into a temporary folder and moving the files into place.
#include "staging/staging.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace staging {

namespace fs = std::filesystem;

namespace {

// `path` with the cause of the last failed C library call.
std::string with_cause(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

Staging::~Staging() {
  if (!tmp_.empty()) {
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
}

bool Staging::begin(const std::string& out_dir, const std::string& program, std::string* error) {
  out_ = fs::path(out_dir);
  if (!out_.has_filename()) out_ = out_.parent_path();  // "maps/" names the folder maps
  std::error_code ec;
  const fs::file_status status = fs::status(out_, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    *error = out_dir + ": cannot write into it: it is not a folder";
    return false;
  }
  out_existed_ = fs::exists(status);
  fs::path parent = out_existed_ ? out_ : out_.parent_path();
  if (parent.empty()) parent = ".";
  if (!out_existed_ && !fs::is_directory(parent, ec)) {
    *error = out_dir + ": cannot create it: the folder " + parent.string() + " does not exist";
    return false;
  }
  std::random_device seed;
  std::mt19937 gen(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".%s-%08x.tmp", program.c_str(), static_cast<unsigned>(gen()));
    const fs::path candidate = parent / name;
    if (fs::create_directory(candidate, ec)) {
      tmp_ = candidate;
      return true;
    }
    if (ec) {
      *error = candidate.string() + ": cannot create a temporary folder: " + ec.message();
      return false;
    }
  }
  *error = parent.string() + ": cannot find a free name for a temporary folder";
  return false;
}

fs::path Staging::path_of(const std::string& name) const { return tmp_ / name; }

void Staging::add(const std::string& name) { names_.push_back(name); }

bool Staging::write(const std::string& name, const std::string& content, std::string* error) {
  const std::string path = (tmp_ / name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = with_cause(path, "cannot create it");
    return false;
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    if (!written) errno = saved;
    *error = with_cause(path, "cannot write it");
    return false;
  }
  names_.push_back(name);
  return true;
}

bool Staging::commit(std::string* error) {
  std::error_code ec;
  if (!out_existed_) {
    fs::rename(tmp_, out_, ec);
    if (ec) {
      *error = out_.string() + ": cannot create it: " + ec.message();
      return false;
    }
    tmp_.clear();
    return true;
  }
  // A folder in the way would stop a move half-way: find it before anything moves.
  for (const std::string& name : names_) {
    if (fs::is_directory(out_ / name, ec)) {
      *error = (out_ / name).string() + ": cannot replace it: it is a folder";
      return false;
    }
  }
  for (std::size_t i = 0; i < names_.size(); ++i) {
    fs::rename(tmp_ / names_[i], out_ / names_[i], ec);
    if (ec) {
      *error = (out_ / names_[i]).string() + ": cannot move it into place: " + ec.message() + " (" +
               std::to_string(i) + " of " + std::to_string(names_.size()) + " files were moved)";
      return false;
    }
  }
  fs::remove(tmp_, ec);
  tmp_.clear();
  return true;
}

}  // namespace staging
