// A library the tests preload into a program to watch and stop it at the calls that place
// files: fsync, fdatasync, rename and renameat2.
//
//   FILE8B_PROBE_LOG=PATH     each call is appended to PATH as a line "fsync FILE",
//                             "rename FROM TO" or "renameat2 FROM TO FLAGS", FILE the path of
//                             the descriptor synced
//   FILE8B_PROBE_STALL=N      the Nth call of fsync does not return: the library creates the
//                             file FILE8B_PROBE_READY and waits there for a signal
//
// For tests only; built without the sanitizers, which the preloaded program may carry.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

std::atomic<int> g_fsyncs{0};

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void log_line(const std::string& line) {
  const char* path = ::getenv("FILE8B_PROBE_LOG");
  if (path == nullptr) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

std::string path_of(int fd) {
  char link[64], target[PATH_MAX];
  ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
}

// Stops the caller for good at the fsync the environment names, once it has said so.
void maybe_stall() {
  const char* stall = ::getenv("FILE8B_PROBE_STALL");
  if (stall == nullptr || ++g_fsyncs != ::atoi(stall)) return;
  const char* ready = ::getenv("FILE8B_PROBE_READY");
  if (ready != nullptr) ::close(::open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  for (;;) ::pause();
}

}  // namespace

extern "C" {

int fsync(int fd) {
  log_line("fsync " + path_of(fd));
  maybe_stall();
  return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  log_line("fsync " + path_of(fd));
  maybe_stall();
  return next<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) {
  log_line(std::string("rename ") + from + " " + to);
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  log_line(std::string("renameat2 ") + from + " " + to + " " + std::to_string(flags));
  return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
}

}  // extern "C"
