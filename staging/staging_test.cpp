// staging: outputs placed whole or not at all, under names that cannot collide, synced before
// they are renamed, and no temporary file left after a failure, a signal or a killed process.
#include "staging/staging.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "staging/internal.hpp"
#include "testutil/testutil.hpp"

namespace staging {
namespace {

namespace fs = std::filesystem;
using testutil::names_in;
using testutil::Outcome;
using testutil::read_file;
using testutil::TempFolder;
using testutil::write_file;

Policy probe_policy() {
  Policy p;
  p.program = "probe";
  return p;
}

// The policy that keeps an existing output, refused with `refusal`.
Policy keeping(const std::string& refusal) {
  Policy p = probe_policy();
  p.keep_existing = true;
  p.refusal = refusal;
  return p;
}

bool anything(std::string_view) { return true; }

// The files of `dir` with what they hold.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : names_in(dir)) {
    if (fs::is_regular_file(dir / name)) files[name] = read_file(dir / name);
  }
  return files;
}

// A folder "out" of an earlier run in `parent`: a.txt and stale.txt.
fs::path old_output(const TempFolder& parent) {
  const fs::path out = parent.path() / "out";
  fs::create_directory(out);
  write_file(out / "a.txt", "old a\n");
  write_file(out / "stale.txt", "old stale\n");
  return out;
}

const std::map<std::string, std::string> kOld = {{"a.txt", "old a\n"},
                                                 {"stale.txt", "old stale\n"}};

// staging_probe_run with `args` in `dir`, with more of the environment.
Outcome probe_run(const std::vector<std::string>& args, const fs::path& dir,
                  const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {STAGING_PROBE_RUN};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::Launch how;
  how.dir = dir;
  how.env = env;
  return testutil::run(argv, how);
}

// The environment that preloads the probe, logging into `log` and stalling at fsync `stall`
// (0: never) after creating `ready`.
std::vector<std::string> probed(const fs::path& log, int stall = 0, const fs::path& ready = {}) {
  std::vector<std::string> env = testutil::preload(STAGING_PROBE);
  env.push_back("FILE8B_PROBE_LOG=" + log.string());
  if (stall > 0) {
    env.push_back("FILE8B_PROBE_STALL=" + std::to_string(stall));
    env.push_back("FILE8B_PROBE_READY=" + ready.string());
  }
  return env;
}

// --- Folders -----------------------------------------------------------------------------

// The new folder takes the old one's place whole: no file of the earlier run survives, and
// nothing but the output is left beside it.
TEST(Folder, ReplacesTheWholeFolder) {
  TempFolder parent;
  const fs::path out = old_output(parent);
  ::chmod(out.c_str(), 0750);
  // What a killed run that staged inside the folder left there goes with it.
  fs::create_directory(out / ".probe-1a2b3c4d.tmp");
  write_file(out / ".probe-1a2b3c4d.tmp" / "a.txt", "left\n");
  Staging s;
  std::string error;
  ASSERT_TRUE(s.begin(out.string(), probe_policy(), anything, &error)) << error;
  ASSERT_TRUE(s.write("a.txt", "new a\n", &error)) << error;
  write_file(s.path_of("b.txt"), "new b\n");  // as GDAL writes its files
  s.add("b.txt");
  // Until the commit the old folder is there as it was.
  EXPECT_EQ(contents(out), kOld);
  EXPECT_TRUE(fs::exists(out / ".probe-1a2b3c4d.tmp" / "a.txt"));
  ASSERT_TRUE(s.commit(&error)) << error;
  EXPECT_EQ(contents(out),
            (std::map<std::string, std::string>{{"a.txt", "new a\n"}, {"b.txt", "new b\n"}}));
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(names_in(parent.path()), std::vector<std::string>{"out"});
  struct stat st = {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "the replaced folder's permissions are kept";
}

// A folder the program writes inside its output folder goes with it, when the program writes
// every entry of it; an entry it does not write keeps the whole output folder.
TEST(Folder, AFolderOfTheProgramsOwnGoesWithIt) {
  auto ours = [](std::string_view name) {
    return name == "a.txt" || name == "stale.txt" || name == "maps/" || name == "maps/1970.asc";
  };
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "a file it does not write in maps/" : "only its own files");
    TempFolder parent;
    const fs::path out = old_output(parent);
    fs::create_directory(out / "maps");
    write_file(out / "maps" / "1970.asc", "old grid\n");
    if (foreign) write_file(out / "maps" / "notes.txt", "mine\n");
    Staging s;
    std::string error;
    if (foreign) {
      EXPECT_FALSE(s.begin(out.string(), probe_policy(), ours, &error));
      EXPECT_EQ(error, out.string() +
                           ": cannot replace it: it holds maps/notes.txt, which probe does not "
                           "write; name a new folder or one probe wrote");
      EXPECT_EQ(read_file(out / "maps" / "notes.txt"), "mine\n");
      continue;
    }
    ASSERT_TRUE(s.begin(out.string(), probe_policy(), ours, &error)) << error;
    ASSERT_TRUE(s.write("a.txt", "new a\n", &error)) << error;
    ASSERT_TRUE(s.commit(&error)) << error;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"a.txt"});
  }
}

TEST(Folder, CreatesAMissingFolderOnlyAtTheCommit) {
  TempFolder parent;
  const fs::path out = parent.path() / "new";
  Staging s;
  std::string error;
  ASSERT_TRUE(s.begin(out.string() + "/", probe_policy(), anything, &error)) << error;
  ASSERT_TRUE(s.write("a.txt", "a\n", &error)) << error;
  EXPECT_FALSE(fs::exists(out));
  ASSERT_TRUE(s.commit(&error)) << error;
  EXPECT_EQ(contents(out), (std::map<std::string, std::string>{{"a.txt", "a\n"}}));
  EXPECT_EQ(names_in(parent.path()), std::vector<std::string>{"new"});
  struct stat st = {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, detail::new_folder_mode());
}

// What begin refuses, each with its one line, before anything is made.
TEST(Folder, RefusesWhatItMustNotReplace) {
  TempFolder parent;
  const fs::path out = old_output(parent);
  fs::create_directory(out / "sub");
  write_file(parent.path() / "plain", "a file\n");
  auto only_txt = [](std::string_view name) {
    return name.size() > 4 && name.substr(name.size() - 4) == ".txt";
  };
  const Policy keep = keeping("exists already, and it is kept");
  struct Row {
    std::string dir;
    Policy policy;
    std::function<bool(std::string_view)> ours;
    std::string error;
  } rows[] = {
      {out.string(), probe_policy(), only_txt,
       out.string() + ": cannot replace it: it holds sub, which is not a file; name a new "
                      "folder or one probe wrote"},
      {out.string(), probe_policy(), [](std::string_view n) { return n != "stale.txt"; },
       out.string() + ": cannot replace it: it holds stale.txt, which probe does not write; "
                      "name a new folder or one probe wrote"},
      {out.string(), keep, anything, out.string() + ": exists already, and it is kept"},
      {(parent.path() / "plain").string(), probe_policy(), anything,
       (parent.path() / "plain").string() + ": cannot write into it: it is not a folder"},
      {(parent.path() / "no/such").string(), probe_policy(), anything,
       (parent.path() / "no/such").string() + ": cannot create it: the folder " +
           (parent.path() / "no").string() + " does not exist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    Staging s;
    std::string error;
    EXPECT_FALSE(s.begin(row.dir, row.policy, row.ours, &error));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(names_in(parent.path()), (std::vector<std::string>{"out", "plain"}));
  }
}

// A failure half-way, before the commit: the staged files go with the object, the old folder
// is as it was.
TEST(Folder, AFailureHalfWayLeavesTheOldFolder) {
  TempFolder parent;
  const fs::path out = old_output(parent);
  {
    Staging s;
    std::string error;
    ASSERT_TRUE(s.begin(out.string(), probe_policy(), anything, &error)) << error;
    ASSERT_TRUE(s.write("a.txt", "new a\n", &error)) << error;
    ASSERT_TRUE(s.write("b.txt", "new b\n", &error)) << error;
    EXPECT_FALSE(s.write("no/such/c.txt", "c\n", &error));
  }
  EXPECT_EQ(contents(out), kOld);
  EXPECT_EQ(names_in(parent.path()), std::vector<std::string>{"out"});
}

// A write that fails half-way under a file-size limit ends with its cause, and nothing of the
// new folder is seen.
TEST(Folder, AWriteBeyondTheSizeLimitFailsWithItsCause) {
  TempFolder parent;
  const fs::path out = old_output(parent);
  std::vector<std::string> argv = {STAGING_PROBE_RUN, "folder", "out", "a.txt", "b.txt"};
  testutil::Launch how;
  how.dir = parent.path();
  how.env = {"FILE8B_PROBE_BYTES=100000"};
  how.file_size_limit = 50000;
  const Outcome o = testutil::run(argv, how);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "probe: out/a.txt: cannot write it: File too large\n");
  EXPECT_EQ(contents(out), kOld);
  EXPECT_EQ(names_in(parent.path()), std::vector<std::string>{"out"});
}

// The swap where the file system cannot exchange two names: the old folder aside, the new one
// in, and the old one at the staged folder's name as after an exchange.
TEST(Folder, TheSwapWithoutAnExchangeEndsAsTheExchange) {
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "aside and in");
    TempFolder parent;
    const fs::path out = old_output(parent), staged = parent.path() / "staged";
    fs::create_directory(staged);
    write_file(staged / "a.txt", "new a\n");
    {
      const std::unique_lock<std::mutex> lock = detail::lock_table();
      ASSERT_TRUE(detail::swap_in(staged, out, "probe", exchange));
    }
    EXPECT_EQ(contents(out), (std::map<std::string, std::string>{{"a.txt", "new a\n"}}));
    EXPECT_EQ(contents(staged), kOld);
    EXPECT_EQ(names_in(parent.path()), (std::vector<std::string>{"out", "staged"}));
  }
}

// --- Temporary names ------------------------------------------------------------------------

// Made by the system, named for the program and the process, distinct however many are made
// at once in one folder.
TEST(TempNames, CannotCollide) {
  TempFolder parent;
  constexpr int kThreads = 48;
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Staging s;
      const std::string out = (parent.path() / ("out" + std::to_string(i))).string();
      if (!s.begin(out, probe_policy(), anything, &errors[i]) ||
          !s.write("f", std::to_string(i), &errors[i]) || !s.commit(&errors[i])) {
        return;
      }
      errors[i] = "";
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(errors[i], "") << i;
    EXPECT_EQ(read_file(parent.path() / ("out" + std::to_string(i)) / "f"), std::to_string(i));
  }
  EXPECT_EQ(names_in(parent.path()).size(), static_cast<std::size_t>(kThreads));

  std::set<std::string> made;
  std::vector<Staging> open(kThreads);
  std::string error;
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(open[i].begin((parent.path() / "x").string(), probe_policy(), anything, &error));
    made.insert(open[i].path_of("").parent_path().filename().string());
  }
  EXPECT_EQ(made.size(), static_cast<std::size_t>(kThreads));
  const std::regex form("\\.probe-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}");
  for (const std::string& name : made) {
    EXPECT_TRUE(std::regex_match(name, form)) << name;
    EXPECT_EQ(detail::pid_in(name, "probe"), ::getpid()) << name;
  }
}

TEST(TempNames, ThePidIsReadOnlyFromTheProgramsOwnNames) {
  struct Row {
    const char* name;
    pid_t pid;
  } rows[] = {
      {".carte-123-aB3xY9", 123}, {".carte-123-aB3xY9.csv", 123}, {".carte-123-aB3xY", 0},
      {".carte-123-aB3xY9x", 0},  {".carte--aB3xY9", 0},          {".carte-0-aB3xY9", 0},
      {".bilan-123-aB3xY9", 0},   {"carte-123-aB3xY9", 0},        {".carte-12x-aB3xY9", 0},
      {".carte-123-aB3x-9", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(detail::pid_in(row.name, "carte"), row.pid) << row.name;
}

// What a process killed outright left behind goes with the next run of the same program; what
// a running process or another program made stays.
TEST(TempNames, LeftoversOfEndedProcessesAreRemoved) {
  TempFolder parent;
  const std::string dead = std::to_string(testutil::ended_pid());
  const std::string live = std::to_string(::getpid());
  for (const std::string& name :
       {".probe-" + dead + "-abc123", ".probe-" + live + "-abc123", ".carte-" + dead + "-abc123"}) {
    fs::create_directory(parent.path() / name);
    write_file(parent.path() / name / "1963.asc", "leftover");
  }
  write_file(parent.path() / (".probe-" + dead + "-def456.csv"), "leftover");
  const Outcome o = probe_run({"folder", "out", "a.txt"}, parent.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(names_in(parent.path()),
            (std::vector<std::string>{".carte-" + dead + "-abc123", ".probe-" + live + "-abc123",
                                      "out"}));
}

// --- Single files ---------------------------------------------------------------------------

TEST(File, ReplacesAFileKeepingItsPermissions) {
  TempFolder dir;
  const std::string path = dir / "p.dat";
  write_file(path, "old\n");
  ::chmod(path.c_str(), 0640);
  std::string error;
  ASSERT_TRUE(write_file(path, "new\n", probe_policy(), &error)) << error;
  EXPECT_EQ(read_file(path), "new\n");
  struct stat st = {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(write_file(dir / "q.dat", "q\n", probe_policy(), &error)) << error;
  ASSERT_EQ(::stat((dir / "q.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, detail::new_file_mode());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"p.dat", "q.dat"}));
}

TEST(File, RefusesWithOneLine) {
  TempFolder dir;
  write_file(dir / "p.dat", "old\n");
  fs::create_directory(dir.path() / "sub");
  const Policy keep = keeping("exists already, and --no-clobber keeps it");
  struct Row {
    std::string path;
    Policy policy;
    std::string error;
  } rows[] = {
      {dir / "p.dat", keep, dir / "p.dat" + ": exists already, and --no-clobber keeps it"},
      {dir / "sub", probe_policy(), dir / "sub" + ": cannot write it: it is a folder"},
      {dir / "no/p.dat", probe_policy(),
       dir / "no/p.dat" + ": cannot write it: the folder " + dir / "no" + " does not exist"},
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_FALSE(write_file(row.path, "new\n", row.policy, &error));
    EXPECT_EQ(error, row.error);
  }
  EXPECT_EQ(read_file(dir / "p.dat"), "old\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"p.dat", "sub"}));
}

// A private file of the system's temporary folder, gone when the process ends.
TEST(File, TemporaryFilesArePrivateAndGoWithTheProcess) {
  TempFolder dir;
  const Outcome o = probe_run({"temp", ".csv"}, dir.path(), {"TMPDIR=" + dir.path().string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(std::regex_match(
      o.out, std::regex(dir.path().string() + "/\\.probe-[0-9]+-[A-Za-z0-9]{6}\\.csv\n")))
      << o.out;
  EXPECT_TRUE(names_in(dir.path()).empty());

  std::string path, error;
  ASSERT_TRUE(write_temp_file(probe_policy(), ".txt", "private\n", &path, &error)) << error;
  EXPECT_EQ(read_file(path), "private\n");
  struct stat st = {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  discard(path);
  EXPECT_FALSE(fs::exists(path));
}

// --- Synced before the rename ---------------------------------------------------------------

// The log of the probe as lines, with the test's folder shown as "@" and the random part of a
// temporary name as "XXXXXX".
std::vector<std::string> calls(const fs::path& log, const fs::path& dir) {
  std::vector<std::string> lines;
  const std::regex temp("\\.probe-[0-9]+-[A-Za-z0-9]{6}");
  for (std::string line : testutil::lines_of(read_file(log))) {
    for (std::size_t at; (at = line.find(dir.string())) != std::string::npos;) {
      line.replace(at, dir.string().size(), "@");
    }
    lines.push_back(std::regex_replace(line, temp, ".probe-XXXXXX"));
  }
  return lines;
}

TEST(Sync, EveryFileAndFolderIsSyncedBeforeItIsRenamedIntoPlace) {
  TempFolder parent, logs;
  const fs::path canonical = fs::canonical(parent.path());
  old_output(parent);
  const fs::path log = logs.path() / "log";
  Outcome o = probe_run({"folder", "out", "a.txt", "b.txt"}, parent.path(), probed(log));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(calls(log, canonical), (std::vector<std::string>{
                                       "fsync @/.probe-XXXXXX/a.txt",
                                       "fsync @/.probe-XXXXXX/b.txt",
                                       "fsync @/.probe-XXXXXX",
                                       "renameat2 @/.probe-XXXXXX @/out 2",
                                       "fsync @",
                                   }));
  fs::remove(log);
  o = probe_run({"file", "p.dat", "text"}, parent.path(), probed(log));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(calls(log, canonical), (std::vector<std::string>{
                                       "fsync @/.probe-XXXXXX",
                                       "rename ./.probe-XXXXXX p.dat",
                                       "fsync @",
                                   }));
}

// --- Signals --------------------------------------------------------------------------------

// SIGINT, SIGTERM and SIGHUP while the new folder is half written: the process ends by the
// signal, the old folder is as it was, and no temporary file is left.  SIGKILL leaves the
// staged folder, which the next run removes.
TEST(Signals, AnInterruptedRunLeavesTheOldFolderAndNoTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    TempFolder parent, logs;
    const fs::path out = old_output(parent);
    const fs::path ready = logs.path() / "ready";
    testutil::Launch how;
    how.dir = parent.path();
    how.env = probed(logs.path() / "log", 2, ready);  // after a.txt, at b.txt
    testutil::Child child({STAGING_PROBE_RUN, "folder", "out", "a.txt", "b.txt", "c.txt"}, how);
    ASSERT_TRUE(testutil::wait_until([&] { return fs::exists(ready); })) << "never stalled";
    EXPECT_EQ(names_in(parent.path()).size(), 2u) << "the staged folder is beside the old one";
    child.signal(sig);
    const Outcome o = child.wait();
    EXPECT_EQ(o.signal, sig) << o.err;
    EXPECT_EQ(contents(out), kOld);
    if (sig == SIGKILL) {
      EXPECT_EQ(names_in(parent.path()).size(), 2u);
      const Outcome next = probe_run({"folder", "elsewhere", "a.txt"}, parent.path());
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(names_in(parent.path()), (std::vector<std::string>{"elsewhere", "out"}));
    } else {
      EXPECT_EQ(names_in(parent.path()), std::vector<std::string>{"out"});
    }
  }
}

}  // namespace
}  // namespace staging
