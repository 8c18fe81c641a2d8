// staging: the files of the programs beside file8b: inputs read whole, outputs written all or
// nothing, and no temporary file left behind.
//
// Every output is written under a temporary name beside its place, flushed to the disk, and
// renamed into place in one step once it is complete.  `write_file` does so for one file.  A
// `Staging` does so for a whole output folder: the new folder is staged beside the old one and
// the two swap places with one rename, so that a reader, a failure or a signal finds either
// the old folder or the new one, never a mix, and no file of an earlier run survives in it.
//
// Temporary names are made by the system (mkstemp, mkdtemp) as ".PROGRAM-PID-XXXXXX": they
// cannot collide, and they name the process that made them.  A temporary file or folder that
// is still there when the process exits is removed then.  Once `remove_on_signals` has run,
// SIGINT, SIGTERM and SIGHUP remove them too before the process ends with the usual status of
// the signal; what a process killed outright leaves behind is removed by a later run of the
// same program, which finds it by its name and by a process id that no longer runs.
//
// Statuses.  Nothing throws across this interface: each routine that can fail returns false
// and sets `error` to one line "PATH: cause".
#ifndef FILE8B_STAGING_STAGING_HPP_
#define FILE8B_STAGING_STAGING_HPP_

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace staging {

// How a program places its outputs.
struct Policy {
  std::string program = "file8b";          // names the temporary files and folders
  bool keep_existing = false;              // refuse an existing output instead of replacing it
  std::string refusal = "exists already";  // the cause given when an existing output is kept
};

// Reads the whole file `path` into `text`; "-" reads standard input ("standard input" in
// messages).
bool read_file(const std::string& path, std::string* text, std::string* error);

// Writes `content` to `path` through a temporary file in the same folder, synced to the disk
// and renamed over `path` only once it is complete, so that a failure leaves no half-written
// file and never replaces a good one; the folder is synced after the rename.  A replaced file
// keeps its permissions.  With `policy.keep_existing` an existing `path` is refused with
// `policy.refusal`, also when it appears while the file is written.
bool write_file(const std::string& path, std::string_view content, const Policy& policy,
                std::string* error);

// Writes `content` to a new private file (mode 0600) in the system's temporary folder
// ($TMPDIR, else /tmp) whose name ends with `suffix` (".csv"), and sets `path` to it.  The
// file goes when the process ends, by exit or by a signal; `discard` removes it earlier.
bool write_temp_file(const Policy& policy, std::string_view suffix, std::string_view content,
                     std::string* path, std::string* error);

// Removes a temporary file or folder this process made, now.
void discard(const std::filesystem::path& path);

// Makes SIGINT, SIGTERM and SIGHUP remove every temporary file and folder of the process and
// then end it as the signal does by default.  Call it first in main, before any thread starts:
// it blocks the signals in the calling thread (and so in every thread started later) and waits
// for them on a thread of its own.  A second call does nothing.
void remove_on_signals();

// Removes from `folder` the temporary files and folders of `program` whose process id does not
// run any more.  begin and write_file call it for the folders they write into.
void remove_leftovers(const std::filesystem::path& folder, std::string_view program);

// An output folder written whole.
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging();  // removes what was staged unless it was committed

  // Prepares to replace `out_dir` (a folder, or a name that does not exist; its parent must
  // exist) with a folder staged beside it.  An existing folder is replaced only when every
  // entry in it is a file whose name `ours` accepts (a name the program writes), or a folder
  // whose name `ours` accepts with a final slash ("maps/") and whose entries it accepts so by
  // their path from the output folder ("maps/1970.asc"), so that a folder holding anything
  // else is never swallowed; with `policy.keep_existing` an existing folder is refused with
  // `policy.refusal`.
  bool begin(const std::string& out_dir, const Policy& policy,
             const std::function<bool(std::string_view name)>& ours, std::string* error);
  // The path a file `name` is staged at, for writers that open files themselves (GDAL); the
  // file must then be named to `add`.
  std::filesystem::path path_of(const std::string& name) const;
  // Counts a file written at path_of(name) by its writer.
  void add(const std::string& name);
  // Writes `content` as the file `name`, synced to the disk.  Its failures name the file as it
  // will be in the output folder.
  bool write(const std::string& name, std::string_view content, std::string* error);
  // Syncs every staged file and the staged folder, then puts the staged folder in the place of
  // the output folder in one rename and removes the old one.
  bool commit(std::string* error);

 private:
  std::string shown_of(const std::string& name) const;

  std::filesystem::path out_;  // the output folder, absolute
  std::filesystem::path tmp_;  // the staged folder beside it; empty once committed
  std::string shown_;          // the output folder as the caller named it, for messages
  Policy policy_;
  std::vector<std::string> added_;  // files another writer made, synced at the commit
};

}  // namespace staging

#endif  // FILE8B_STAGING_STAGING_HPP_
