// staging: the files of the programs beside file8b: inputs read whole, outputs written all or
// nothing.
//
// `read_file` reads an input whole.  `write_file` writes one output through a temporary file
// renamed into place.  A program that writes several files into one folder writes them through
// a `Staging`: into a
// temporary folder first, moved into the output folder only by `commit`, once every file is
// written.  A failure before that leaves the output folder as it was (or absent, when it did
// not exist), and whatever was staged goes with the object.  Each routine returns false and
// sets `error` to one line "PATH: cause" on failure.
#ifndef FILE8B_STAGING_STAGING_HPP_
#define FILE8B_STAGING_STAGING_HPP_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace staging {

// Reads the whole file `path` into `text`.
bool read_file(const std::string& path, std::string* text, std::string* error);

// Writes `content` to `path` through a temporary file in the same folder, flushed to the disk
// and renamed over `path` only once it is complete and closed, so a failure leaves no
// half-written file and never replaces a good one.  Unless `replace`, an existing `path` is
// refused ("exists already; give --force to replace it").
bool write_file(const std::string& path, std::string_view content, bool replace,
                std::string* error);

class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging();

  // Prepares to write into `out_dir`, which must be a folder or not exist (its parent must
  // exist).  The temporary folder is made inside it when it exists, so the moves stay on one
  // file system, and beside it otherwise, becoming it by one rename.  `program` names the
  // temporary folder (".PROGRAM-XXXXXXXX.tmp").
  bool begin(const std::string& out_dir, const std::string& program, std::string* error);
  // The path a file `name` is staged at, for writers that open files themselves (GDAL); the
  // file must then be named to `add`.
  std::filesystem::path path_of(const std::string& name) const;
  // Counts a file written at path_of(name) by its writer.
  void add(const std::string& name);
  // Writes `content` as the file `name`.
  bool write(const std::string& name, const std::string& content, std::string* error);
  // Moves every staged file into the output folder, replacing files of the same names.
  bool commit(std::string* error);

 private:
  std::filesystem::path out_;
  std::filesystem::path tmp_;
  bool out_existed_ = false;
  std::vector<std::string> names_;
};

}  // namespace staging

#endif  // FILE8B_STAGING_STAGING_HPP_
