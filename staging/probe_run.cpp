// A small program over staging for the tests that run it as a process (under a size limit,
// a signal, or the probe library):
//
//   staging_probe_run folder DIR NAME...   writes each NAME, holding "new NAME\n" and then
//                                          FILE8B_PROBE_BYTES bytes of 'x' when that is set,
//                                          into DIR through a Staging, and commits
//   staging_probe_run file PATH TEXT       writes TEXT to PATH with write_file
//   staging_probe_run temp SUFFIX          writes a private temporary file, prints its path
//                                          and exits, which removes it
//
// The temporary names are those of the program "probe".  Exit status 2 after a failure, with
// its message on standard error.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "staging/staging.hpp"

namespace {

int failed(const std::string& error) {
  std::fprintf(stderr, "probe: %s\n", error.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do: a size limit is a write error with its message.
  ::signal(SIGXFSZ, SIG_IGN);
  staging::remove_on_signals();
  if (argc < 3) return failed("usage: staging_probe_run folder|file|temp ...");
  staging::Policy policy;
  policy.program = "probe";
  const std::string what = argv[1];
  std::string error;
  if (what == "folder") {
    const char* more = std::getenv("FILE8B_PROBE_BYTES");
    const std::string tail(more != nullptr ? std::strtoul(more, nullptr, 10) : 0, 'x');
    staging::Staging folder;
    if (!folder.begin(
            argv[2], policy, [](std::string_view) { return true; }, &error)) {
      return failed(error);
    }
    for (int i = 3; i < argc; ++i) {
      if (!folder.write(argv[i], "new " + std::string(argv[i]) + "\n" + tail, &error)) {
        return failed(error);
      }
    }
    return folder.commit(&error) ? 0 : failed(error);
  }
  if (what == "file" && argc == 4) {
    return staging::write_file(argv[2], argv[3], policy, &error) ? 0 : failed(error);
  }
  if (what == "temp") {
    std::string path;
    if (!staging::write_temp_file(policy, argv[2], "private\n", &path, &error)) {
      return failed(error);
    }
    std::printf("%s\n", path.c_str());
    return 0;
  }
  return failed("usage: staging_probe_run folder|file|temp ...");
}
