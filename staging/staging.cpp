// An output folder staged beside its place and swapped in whole.
#include "staging/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "staging/internal.hpp"

namespace staging {

namespace fs = std::filesystem;

namespace {

std::string with_cause(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// Why the existing folder `dir` is not the program's to replace: its first entry that is not
// a file, or whose name `ours` does not accept, or inside a folder that `ours` accepts as
// "NAME/" the first such entry of it; "" when there is none.  The program's own temporary
// files and folders (".PROGRAM-...", left there by an earlier run that staged inside the
// folder and was killed) go with the folder.
std::string foreign_entry(const fs::path& dir, const std::string& program,
                          const std::function<bool(std::string_view)>& ours) {
  const std::string temporary = "." + program + "-";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, temporary.size(), temporary) == 0) continue;
    if (!it->is_symlink(ec) && it->is_directory(ec) && ours(name + "/")) {
      const std::string inner = foreign_entry(it->path(), program, [&](std::string_view entry) {
        return ours(name + "/" + std::string(entry));
      });
      if (!inner.empty()) return name + "/" + inner;
      continue;
    }
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) return name + ", which is not a file";
    if (!ours(name)) return name + ", which " + program + " does not write";
  }
  return "";
}

}  // namespace

Staging::~Staging() {
  if (!tmp_.empty()) discard(tmp_);
}

bool Staging::begin(const std::string& out_dir, const Policy& policy,
                    const std::function<bool(std::string_view name)>& ours, std::string* error) {
  policy_ = policy;
  shown_ = out_dir;
  added_.clear();
  fs::path named(out_dir);
  if (!named.has_filename()) named = named.parent_path();  // "maps/" names the folder maps
  std::error_code ec;
  out_ = fs::weakly_canonical(fs::absolute(named, ec), ec);
  if (ec || !out_.has_filename() || out_ == out_.root_path()) {
    *error = out_dir + ": cannot write into it: it names no folder that can be replaced";
    return false;
  }
  const fs::file_status status = fs::status(out_, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    *error = out_dir + ": cannot write into it: it is not a folder";
    return false;
  }
  if (fs::exists(status)) {
    if (policy.keep_existing) {
      *error = out_dir + ": " + policy.refusal;
      return false;
    }
    const std::string foreign = foreign_entry(out_, policy.program, ours);
    if (!foreign.empty()) {
      *error = out_dir + ": cannot replace it: it holds " + foreign +
               "; name a new folder or one " + policy.program + " wrote";
      return false;
    }
  }
  const fs::path parent = out_.parent_path();
  if (!fs::is_directory(parent, ec)) {
    fs::path shown_parent = named.parent_path();
    if (shown_parent.empty()) shown_parent = ".";
    *error =
        out_dir + ": cannot create it: the folder " + shown_parent.string() + " does not exist";
    return false;
  }
  remove_leftovers(parent, policy.program);
  if (!detail::make_temp_folder(parent, policy.program, &tmp_)) {
    *error = with_cause(parent.string(), "cannot create a temporary folder in it");
    tmp_.clear();
    return false;
  }
  return true;
}

fs::path Staging::path_of(const std::string& name) const { return tmp_ / name; }

std::string Staging::shown_of(const std::string& name) const {
  return (fs::path(shown_) / name).string();
}

void Staging::add(const std::string& name) { added_.push_back(name); }

bool Staging::write(const std::string& name, std::string_view content, std::string* error) {
  const std::string path = (tmp_ / name).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = with_cause(shown_of(name), "cannot create it");
    return false;
  }
  bool ok = detail::write_all(fd, content) && ::fsync(fd) == 0;
  int cause = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    cause = errno;
  }
  if (!ok) {
    errno = cause;
    *error = with_cause(shown_of(name), "cannot write it");
    return false;
  }
  return true;
}

bool Staging::commit(std::string* error) {
  // Files another writer made are synced here; those of write() were synced as they closed.
  for (const std::string& name : added_) {
    if (!detail::sync_path(tmp_ / name)) {
      *error = with_cause(shown_of(name), "cannot sync it");
      return false;
    }
  }
  struct stat old = {};
  const bool existed = ::stat(out_.c_str(), &old) == 0;
  if (existed && !S_ISDIR(old.st_mode)) {
    *error = shown_ + ": cannot write into it: it is not a folder";
    return false;
  }
  if (existed && policy_.keep_existing) {
    *error = shown_ + ": " + policy_.refusal;
    return false;
  }
  const mode_t mode = existed ? (old.st_mode & 07777) : detail::new_folder_mode();
  if (::chmod(tmp_.c_str(), mode) != 0 || !detail::sync_path(tmp_)) {
    *error = with_cause(tmp_.string(), "cannot sync it");
    return false;
  }
  {
    const std::unique_lock<std::mutex> lock = detail::lock_table();
    bool placed = false;
    if (existed) {
      placed = detail::swap_in(tmp_, out_, policy_.program, true);
    } else {
      placed = ::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, out_.c_str(), RENAME_NOREPLACE) == 0;
      if (!placed && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        placed = ::rename(tmp_.c_str(), out_.c_str()) == 0;
      }
    }
    if (!placed) {
      *error = with_cause(shown_,
                          existed ? "cannot put the new folder in its place" : "cannot create it");
      return false;
    }
    // After a swap the old folder is at the staged folder's name.
    if (existed) detail::remove_tree(tmp_);
    detail::forget(tmp_);
    tmp_.clear();
  }
  if (!detail::sync_path(out_.parent_path())) {
    *error = with_cause(out_.parent_path().string(), "cannot sync the folder");
    return false;
  }
  return true;
}

}  // namespace staging
