// Private to carte: a file in GDAL's memory file system, for the outputs GDAL writes.
//
// carte has GDAL write its GeoTIFF stacks and its GeoPackage into memory and writes the bytes
// to the output folder itself, so that every output meets a full disk, a size limit or a
// failed sync through the same checked write, with the file's name and the system's cause.
#ifndef FILE8B_CARTE_MEMORY_FILE_HPP_
#define FILE8B_CARTE_MEMORY_FILE_HPP_

#include <string>

namespace carte {

// A file under /vsimem/ of a name no other holds, removed with everything GDAL made beside
// it (journals) when the object goes.
class MemoryFile {
 public:
  // `extension` ends the name (".tif"), for the drivers that go by it.
  explicit MemoryFile(const std::string& extension);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& path() const { return path_; }
  // Moves the bytes of the file, once GDAL closed it, to `bytes`; false when there is none.
  bool take(std::string* bytes);

 private:
  std::string dir_, path_;
};

}  // namespace carte

#endif  // FILE8B_CARTE_MEMORY_FILE_HPP_
