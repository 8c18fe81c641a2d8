// Temporary names, the table of what a signal removes, the signal thread, and the leftovers of
// processes that did not end by themselves.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "staging/internal.hpp"
#include "staging/staging.hpp"

namespace staging {

namespace fs = std::filesystem;

namespace detail {
namespace {

// The table and its lock live as long as the process: the signal thread may use them while
// the process exits.
std::mutex& table_mutex() {
  static std::mutex* const m = new std::mutex;
  return *m;
}
std::vector<fs::path>& table() {
  static std::vector<fs::path>* const t = new std::vector<fs::path>;
  return *t;
}

// The signals after which the temporary paths go.
sigset_t cleanup_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Waits for one of the signals, removes every temporary path, and ends the process as the
// signal does by default.
[[noreturn]] void watch_signals(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  {
    std::unique_lock<std::mutex> lock = lock_table();
    for (const fs::path& p : table()) remove_tree(p);
    table().clear();
    // The lock stays held: nothing is created after this.
    lock.release();
  }
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

bool pid_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// At a normal exit, what the process did not remove itself.
void remove_table() {
  const std::unique_lock<std::mutex> lock = lock_table();
  for (const fs::path& p : table()) remove_tree(p);
  table().clear();
}

}  // namespace

std::unique_lock<std::mutex> lock_table() { return std::unique_lock<std::mutex>(table_mutex()); }

void keep(const fs::path& path) {
  static const bool at_exit = std::atexit(remove_table) == 0;
  (void)at_exit;
  table().push_back(path);
}

void forget(const fs::path& path) {
  std::vector<fs::path>& t = table();
  for (auto it = t.begin(); it != t.end(); ++it) {
    if (*it == path) {
      t.erase(it);
      return;
    }
  }
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string temp_template(const fs::path& folder, std::string_view program,
                          std::string_view suffix) {
  return (folder / ("." + std::string(program) + "-" + std::to_string(::getpid()) + "-XXXXXX" +
                    std::string(suffix)))
      .string();
}

bool make_temp_folder(const fs::path& folder, std::string_view program, fs::path* made) {
  std::string name = temp_template(folder, program, "");
  const std::unique_lock<std::mutex> lock = lock_table();
  if (::mkdtemp(name.data()) == nullptr) return false;
  *made = name;
  keep(*made);
  return true;
}

int make_temp_file(const fs::path& folder, std::string_view program, std::string_view suffix,
                   fs::path* made) {
  std::string name = temp_template(folder, program, suffix);
  const std::unique_lock<std::mutex> lock = lock_table();
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return -1;
  *made = name;
  keep(*made);
  return fd;
}

pid_t pid_in(std::string_view name, std::string_view program) {
  const std::string lead = "." + std::string(program) + "-";
  if (name.substr(0, lead.size()) != lead) return 0;
  name.remove_prefix(lead.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || pid <= 0 || end == name.data()) return 0;
  name.remove_prefix(static_cast<std::size_t>(end - name.data()));
  // "-XXXXXX", then nothing or an extension.
  if (name.size() < 7 || name[0] != '-') return 0;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = name[i];
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return 0;
  }
  name.remove_prefix(7);
  return name.empty() || name[0] == '.' ? pid : 0;
}

namespace {

// The process's umask, read once: reading it means setting it for a moment.
mode_t process_umask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

}  // namespace

mode_t new_file_mode() { return 0666 & ~process_umask(); }

mode_t new_folder_mode() { return 0777 & ~process_umask(); }

bool sync_path(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  const int cause = errno;
  ::close(fd);
  errno = cause;
  return synced;
}

bool swap_in(const fs::path& staged, const fs::path& out, std::string_view program, bool exchange) {
  if (exchange &&
      ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) {
    return true;
  }
  if (exchange && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // Aside first, then in; the old folder ends at `staged` as after a swap.
  fs::path aside;
  std::string name = temp_template(out.parent_path(), program, "");
  if (::mkdtemp(name.data()) == nullptr) return false;
  aside = name;
  keep(aside);
  if (::rename(out.c_str(), aside.c_str()) != 0) {
    const int cause = errno;
    remove_tree(aside);
    forget(aside);
    errno = cause;
    return false;
  }
  if (::rename(staged.c_str(), out.c_str()) != 0) {
    const int cause = errno;
    ::rename(aside.c_str(), out.c_str());
    remove_tree(aside);
    forget(aside);
    errno = cause;
    return false;
  }
  ::rename(aside.c_str(), staged.c_str());
  forget(aside);
  return true;
}

}  // namespace detail

void discard(const std::filesystem::path& path) {
  const std::unique_lock<std::mutex> lock = detail::lock_table();
  detail::remove_tree(path);
  detail::forget(path);
}

void remove_on_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    const sigset_t set = detail::cleanup_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(detail::watch_signals, set).detach();
  });
}

void remove_leftovers(const std::filesystem::path& folder, std::string_view program) {
  std::error_code ec;
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
       !ec && it != end; it.increment(ec)) {
    const pid_t pid = detail::pid_in(it->path().filename().string(), program);
    if (pid != 0 && pid != ::getpid() && !detail::pid_runs(pid)) gone.push_back(it->path());
  }
  for (const fs::path& p : gone) detail::remove_tree(p);
}

}  // namespace staging
