// Private to staging: the temporary names, the table of what a signal removes, and the swap of
// two folders.
#ifndef FILE8B_STAGING_INTERNAL_HPP_
#define FILE8B_STAGING_INTERNAL_HPP_

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace staging::detail {

namespace fs = std::filesystem;

// The one lock of the table of temporary paths.  Whoever creates, renames or removes a
// registered path holds it, so that the signal thread, which takes it before it removes
// anything, never meets a path half-way through a rename.
std::unique_lock<std::mutex> lock_table();

// Adds `path` to the table, or takes it out.  REQUIRES: the table's lock is held.
void keep(const fs::path& path);
void forget(const fs::path& path);

// Removes `path` with everything in it, if it is there.
void remove_tree(const fs::path& path);

// ".PROGRAM-PID-XXXXXX" followed by `suffix`, in `folder`, for mkstemps and mkdtemp.
std::string temp_template(const fs::path& folder, std::string_view program,
                          std::string_view suffix);

// Creates a new temporary folder in `folder`, mode 0700, and keeps it in the table.  False
// with errno set when it cannot.
bool make_temp_folder(const fs::path& folder, std::string_view program, fs::path* made);

// Creates and opens a new temporary file in `folder`, mode 0600, and keeps it in the table.
// Returns its descriptor, or -1 with errno set.
int make_temp_file(const fs::path& folder, std::string_view program, std::string_view suffix,
                   fs::path* made);

// The process id in a temporary name of `program`, or 0 when `name` is not one.
pid_t pid_in(std::string_view name, std::string_view program);

// The mode a new file or folder gets from the process's umask: 0666 or 0777 without it.
mode_t new_file_mode();
mode_t new_folder_mode();

// Writes all of `bytes` to `fd`, again after a short write; false with errno set when a write
// fails.
bool write_all(int fd, std::string_view bytes);

// Syncs the file or folder `path` to the disk; false with errno set when it cannot.
bool sync_path(const fs::path& path);

// Puts the folder `staged` in the place of the existing folder `out` in one rename and leaves
// the old folder at `staged`.  With `exchange` false, or where the file system cannot swap
// two names, the old folder is renamed aside first (to a temporary name of `program`) and the
// staged one in after it; the old one is then at `staged` too.  False with errno set when nothing
// was swapped.  REQUIRES: the table's lock is held.
bool swap_in(const fs::path& staged, const fs::path& out, std::string_view program, bool exchange);

}  // namespace staging::detail

#endif  // FILE8B_STAGING_INTERNAL_HPP_
