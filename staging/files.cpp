// Whole input files read, single output files written through a temporary file, and private
// temporary files.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "staging/internal.hpp"
#include "staging/staging.hpp"

namespace staging {

namespace fs = std::filesystem;

// Loops because one write may take only part of the bytes. The view shrinks from the front, so an
// empty `bytes` makes no call and succeeds.
bool detail::write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Interrupted before a byte was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno; EIO gives the caller a cause to print and ends a loop
      // that would make no progress.
      if (n == 0) errno = EIO;
      return false;
    }
    // With 10 bytes left and a write that took 4, the next round starts at the fifth byte with 6
    // to go.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// Writes `content` to the open temporary file `fd` with mode `mode`, syncs and closes it.
// False with errno set when any of that fails; `fd` is closed in any case.
bool fill_and_close(int fd, std::string_view content, mode_t mode) {
  // The mode is set before the sync so that the sync covers it too. The chain stops at the first
  // failure, whose errno is the one reported.
  bool ok = detail::write_all(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // Saved here because close may overwrite errno. A close error counts only when the earlier steps
  // succeeded, so the first cause wins.
  int cause = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    cause = errno;
  }
  errno = cause;
  return ok;
}

// Moves the finished temporary file `tmp` to `path`: over it, or with `keep_existing` only
// where there is none.  Sets `exists` when that was the reason it did not.
bool move_into_place(const fs::path& tmp, const std::string& path, bool keep_existing,
                     bool* exists) {
  *exists = false;
  if (!keep_existing) return ::rename(tmp.c_str(), path.c_str()) == 0;
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // These three mean that the no-replace flag is not supported here; any other error is a real
  // failure, with EEXIST meaning that the name is taken.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    *exists = errno == EEXIST;
    return false;
  }
  // A file system that cannot refuse in the rename: a link fails when the name is taken.
  if (::link(tmp.c_str(), path.c_str()) != 0) {
    *exists = errno == EEXIST;
    return false;
  }
  ::unlink(tmp.c_str());
  return true;
}

}  // namespace

bool read_file(const std::string& path, std::string* text, std::string* error) {
  // Only the exact path "-" means standard input; a file of that name can still be read as "./-".
  const bool standard = path == "-";
  const std::string shown = standard ? "standard input" : path;
  std::error_code ec;
  // Opening a folder read-only can succeed and fail only at the read, so it is refused here. An
  // error in this check is ignored, since open then reports the cause.
  if (!standard && fs::is_directory(path, ec)) {
    *error = shown + ": cannot read it: it is a folder";
    return false;
  }
  const int fd = standard ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = shown + ": cannot open it: " + std::strerror(errno);
    return false;
  }
  text->clear();
  char buf[1 << 16];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text->append(buf, static_cast<std::size_t>(n));
  }
  const int cause = errno;
  // Standard input belongs to the whole process and stays open.
  if (!standard) ::close(fd);
  // The loop ends with 0 at the end of the input or with -1 on an error; after an error `text`
  // holds what was read so far.
  if (n < 0) {
    *error = shown + ": cannot read it: " + std::strerror(cause);
    return false;
  }
  return true;
}

bool write_file(const std::string& path, std::string_view content, const Policy& policy,
                std::string* error) {
  std::error_code ec;
  struct stat old = {};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) {
    *error = path + ": cannot write it: it is a folder";
    return false;
  }
  if (existed && policy.keep_existing) {
    *error = path + ": " + policy.refusal;
    return false;
  }
  fs::path folder = fs::path(path).parent_path();
  // A bare name such as "p.dat" has an empty parent, so the temporary file goes into the current
  // folder.
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) {
    *error = path + ": cannot write it: the folder " + folder.string() + " does not exist";
    return false;
  }
  remove_leftovers(folder, policy.program);
  fs::path tmp;
  const int fd = detail::make_temp_file(folder, policy.program, "", &tmp);
  if (fd < 0) {
    *error = path + ": cannot create a temporary file in " + folder.string() + ": " +
             std::strerror(errno);
    return false;
  }
  // The mask drops the file type and keeps the permission and special bits: 0100640 gives 0640.
  const mode_t mode = existed ? (old.st_mode & 07777) : detail::new_file_mode();
  if (!fill_and_close(fd, content, mode)) {
    *error = path + ": cannot write it: " + std::strerror(errno);
    discard(tmp);
    return false;
  }
  bool exists = false;
  {
    // The rename and the removal from the table happen under one lock, so the signal thread never
    // sees one without the other. The block ends before the `discard` below.
    const std::unique_lock<std::mutex> lock = detail::lock_table();
    if (move_into_place(tmp, path, policy.keep_existing, &exists)) {
      detail::forget(tmp);
      // An empty `tmp` marks success for the check after the block.
      tmp.clear();
    }
  }
  if (!tmp.empty()) {
    *error = exists ? path + ": " + policy.refusal
                    : path + ": cannot move it into place: " + std::strerror(errno);
    discard(tmp);
    return false;
  }
  // The rename is done by now, so a failure here leaves the new content at `path`.
  if (!detail::sync_path(folder)) {
    *error = path + ": cannot sync its folder " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool write_temp_file(const Policy& policy, std::string_view suffix, std::string_view content,
                     std::string* path, std::string* error) {
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  remove_leftovers(folder, policy.program);
  fs::path tmp;
  const int fd = detail::make_temp_file(folder, policy.program, suffix, &tmp);
  if (fd < 0) {
    *error = folder.string() + ": cannot create a temporary file in it: " + std::strerror(errno);
    return false;
  }
  if (!fill_and_close(fd, content, 0600)) {
    *error = tmp.string() + ": cannot write it: " + std::strerror(errno);
    discard(tmp);
    return false;
  }
  *path = tmp.string();
  // Unlike in `write_file`, `tmp` is not forgotten: it stays in the table so that it is removed
  // when the process ends.
  return true;
}

}  // namespace staging
