// A library the end-to-end tests preload into file8b (LD_PRELOAD): the close of a stream on
// the file named by FILE8B_FAIL_CLOSE (the last component of its path) closes the file and
// then fails with EIO, as a file system that reports a late write error at the close does.
// Every other stream closes as usual.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether `stream` is open on the file the environment names.
bool named(std::FILE* stream) {
  const char* name = std::getenv("FILE8B_FAIL_CLOSE");
  if (name == nullptr || stream == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  char path[PATH_MAX];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash == nullptr ? path : slash + 1, name) == 0;
}

}  // namespace

extern "C" int fclose(std::FILE* stream) {
  using Fclose = int (*)(std::FILE*);
  static const Fclose next = reinterpret_cast<Fclose>(dlsym(RTLD_NEXT, "fclose"));
  const bool fail = named(stream);
  const int rc = next(stream);
  if (!fail) return rc;
  errno = EIO;
  return EOF;
}
