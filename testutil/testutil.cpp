// Temporary folders, files, and programs run for the tests.
#include "testutil/testutil.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

namespace testutil {

namespace fs = std::filesystem;

namespace {

// In the child: its working folder, standard streams, limits and environment, then the
// program.  Only calls that are safe after fork in a process with threads.
[[noreturn]] void exec_child(char* const* argv, char* const* env, const Launch& how,
                             const std::string& in, const std::string& out,
                             const std::string& err) {
  // The folder changes first, so a relative out_file or argv[0] is taken from how.dir. Status 126
  // means that this preparation failed, 127 that execve did.
  if (!how.dir.empty() && ::chdir(how.dir.c_str()) != 0) ::_exit(126);
  const int fds[3] = {::open(in.c_str(), O_RDONLY),
                      ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0 || ::dup2(fds[i], i) < 0) ::_exit(126);
    // Once copied onto 0, 1 or 2 the first descriptor is spare; one that already is 0, 1 or 2 must
    // stay open.
    if (fds[i] > 2) ::close(fds[i]);
  }
  // Soft and hard limit are both set, so an unprivileged program cannot raise its own. The limit
  // survives execve, and a write beyond it raises SIGXFSZ.
  if (how.file_size_limit >= 0) {
    const rlimit limit = {static_cast<rlim_t>(how.file_size_limit),
                          static_cast<rlim_t>(how.file_size_limit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  // The signals the test process blocks or ignores are the child's to take as they come.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // execve resets caught signals but keeps ignored ones ignored, so these are put back to their
  // default by hand.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE}) ::signal(sig, SIG_DFL);
  ::execve(argv[0], argv, env);
  ::_exit(127);
}

// This process's environment with the variables of `more` set to their values there.
std::vector<char*> environment_with(const std::vector<std::string>& more) {
  // The pointers borrow from environ and from `more`; both must stay unchanged until the child has
  // been forked.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const bool replaced = std::any_of(more.begin(), more.end(), [&](const std::string& m) {
      const std::size_t eq = m.find('=');
      // The '=' is part of the comparison, so a name that merely begins alike is kept: "PATH=/x"
      // compares five characters, and "PATHEXT=..." gives "PATHE", which differs from "PATH=".
      return entry.substr(0, eq + 1) == std::string_view(m).substr(0, eq + 1);
    });
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& m : more) env.push_back(const_cast<char*>(m.c_str()));
  env.push_back(nullptr);
  return env;
}

// Starts `argv` with its standard input from `input` (or /dev/null) and its standard output
// and error into files of `caught`.
pid_t start(const std::vector<std::string>& argv, const Launch& how, const TempFolder& caught) {
  std::string in = "/dev/null";
  if (how.input) {
    in = caught / "stdin";
    // Input goes through a file rather than a pipe, so nobody has to feed the child while it runs.
    write_file(in, *how.input);
  }
  // With an out_file no "stdout" is made in the caught folder, and reap() then gives back an empty
  // `out`.
  const std::string out = how.out_file.empty() ? caught / "stdout" : how.out_file;
  const std::string err = caught / "stderr";
  // What the child uses is made before the fork.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execve finds the end of the arguments by this null. It does not search PATH, so argv[0] must
  // be a path to the program.
  args.push_back(nullptr);
  const std::vector<char*> env = environment_with(how.env);
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(args.data(), env.data(), how, in, out, err);
  EXPECT_GT(pid, 0) << "cannot fork";
  return pid;
}

Outcome reap(pid_t pid, const TempFolder& caught) {
  Outcome o;
  int raw = 0;
  // A signal handled in this process can interrupt the wait, which is then taken up again.
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  // A child either exits or is killed by a signal, so one of the two fields is set and the other
  // keeps its initial value.
  if (WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) o.signal = WTERMSIG(raw);
  // Read only after the wait, when the child has written all it will. A file it never got to
  // create reads as empty.
  o.out = read_file(caught.path() / "stdout");
  o.err = read_file(caught.path() / "stderr");
  return o;
}

}  // namespace

TempFolder::TempFolder(std::string_view prefix) {
  // Shared by all objects of the process and atomic, so folders made in several threads get
  // different names, such as file8b_test.4242.0 and file8b_test.4242.1.
  static std::atomic<int> counter{0};
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    path_ = base / (std::string(prefix) + "." + std::to_string(::getpid()) + "." +
                    std::to_string(counter++));
    // A leftover of an earlier process with the same id is passed over.
    if (fs::create_directory(path_)) break;
  }
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure without throwing a filesystem error, which a
  // destructor must not let out.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failure such as a full disk shows in the check that follows.
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  std::string line;
  // "a\r\n\r\nb" gives "a", "" and "b"; an empty text gives no lines at all.
  while (std::getline(s, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // The directory iterator gives entries in no fixed order; sorting lets tests compare the list
  // directly.
  std::sort(names.begin(), names.end());
  return names;
}

void FileTest::SetUp() {
  // Saved before the move, as TearDown() needs it. The current folder belongs to the whole
  // process, so threads share the change.
  old_cwd_ = fs::current_path();
  folder_.emplace();
  fs::current_path(folder_->path());
}

void FileTest::TearDown() {
  // The test's folder is left before it is removed, so the process never stands in a deleted
  // folder.
  fs::current_path(old_cwd_);
  folder_.reset();
}

std::vector<std::string> preload(const std::string& library) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + library,
          "ASAN_OPTIONS=" + std::string(asan != nullptr && *asan != '\0' ? asan : "") +
              (asan != nullptr && *asan != '\0' ? ":" : "") + "verify_asan_link_order=0"};
}

Outcome run(const std::vector<std::string>& argv, const Launch& how) {
  // Lives until reap() has copied the output into the Outcome, then goes with its files.
  const TempFolder caught("file8b_run");
  return reap(start(argv, how, caught), caught);
}

Outcome shell(const fs::path& dir, const std::string& command) {
  Launch how;
  how.dir = dir;
  return run({"/bin/sh", "-c", command}, how);
}

// caught_ is declared before pid_ and so is built first; start() needs the folder to exist.
Child::Child(const std::vector<std::string>& argv, const Launch& how)
    : caught_("file8b_child"), pid_(start(argv, how, caught_)) {}

Child::~Child() {
  // After wait() pid_ is -1, which kill() would take as every process it may signal; hence the
  // test.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Collects the killed child so that no zombie stays, and does so before caught_ is removed.
    reap(pid_, caught_);
  }
}

void Child::signal(int sig) { EXPECT_EQ(::kill(pid_, sig), 0) << "pid " << pid_; }

Outcome Child::wait() {
  const Outcome o = reap(pid_, caught_);
  // Marks the child as collected, since the system may give its id to another process. Signals
  // belong before this point.
  pid_ = -1;
  return o;
}

bool wait_until(const std::function<bool()>& ready, double seconds) {
  // The steady clock is not moved by changes of the system time. `ready` is asked before the
  // deadline is looked at, so it gets at least one call.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

pid_t ended_pid() {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stream buffers copied from the parent, which would otherwise
  // run or be written twice.
  if (pid == 0) ::_exit(0);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return pid;
}

Outcome call(Main main, const std::string& program, std::vector<std::string> args) {
  // Inserted before any pointer is taken, because inserting can move the strings. With one
  // argument argc is 2, and the closing null is not counted.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  Outcome o;
  o.status = main(static_cast<int>(args.size()), argv.data(), out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

}  // namespace testutil
