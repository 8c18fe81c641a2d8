// Files in GDAL's memory file system.
#include "carte/memory_file.hpp"

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace carte {

MemoryFile::MemoryFile(const std::string& extension) {
  // The counter is shared by the whole process and atomic, so objects made in parallel threads get
  // different directories: the first ".tif" in process 42 is /vsimem/carte-42-1/file.tif.
  static std::atomic<unsigned long> count{0};
  dir_ = "/vsimem/carte-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
  path_ = dir_ + "/file" + extension;
  VSIMkdir(dir_.c_str(), 0700);
}

MemoryFile::~MemoryFile() { VSIRmdirRecursive(dir_.c_str()); }

bool MemoryFile::take(std::string* bytes) {
  vsi_l_offset size = 0;
  // TRUE unlinks the file and passes its buffer to the caller, hence the CPLFree below; a second
  // call finds no file and returns false.
  GByte* data = VSIGetMemFileBuffer(path_.c_str(), &size, TRUE);
  if (data == nullptr) return false;
  bytes->assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  CPLFree(data);
  return true;
}

}  // namespace carte
