// The run of file8b in a child process of another program, which keeps running beside it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "recio/recio.hpp"
#include "recio/unit.hpp"
#include "run/run.hpp"

namespace run {
namespace {

// The end of the child: its streams flushed, and none of the parent's exit handlers run (they
// would remove the parent's temporary files).
[[noreturn]] void end_child(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

void say(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// The child: standard error to `err_fd`, standard output to nowhere, the signals the parent
// may have blocked or ignored back to their defaults, the floating-point flags cleared, then
// the run in `dir` as the program runs there.
[[noreturn]] void child(const std::string& dir, int err_fd) {
  if (::dup2(err_fd, STDERR_FILENO) < 0) end_child(kChildFailure);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) end_child(kChildFailure);
  if (::chdir(dir.c_str()) != 0) {
    say(STDERR_FILENO, "file8b: " + dir + ": cannot run in it: " + std::strerror(errno) + "\n");
    end_child(kChildFailure);
  }
  sigset_t signals;
  sigemptyset(&signals);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&signals, sig);
    std::signal(sig, SIG_DFL);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);  // as file8b's main: a size limit is a write error
  recio::clear_exceptions();
  recio::detail::set_exit_hook(end_child);
  char name[] = "file8b";
  char* argv[] = {name, nullptr};
  recio::start(1, argv);
  file8b();
}

}  // namespace

bool run_in_child(const std::string& dir, ChildRun* out, std::string* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *error = "file8b: cannot start the run: " + std::string(std::strerror(errno));
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = "file8b: cannot start the run: " + std::string(std::strerror(errno));
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    child(dir, fds[1]);
  }
  ::close(fds[1]);
  *out = ChildRun{};
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->messages.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = "file8b: cannot wait for the run: " + std::string(std::strerror(errno));
      return false;
    }
  }
  out->status = WIFEXITED(status) ? WEXITSTATUS(status) : kChildFailure;
  out->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

}  // namespace run
