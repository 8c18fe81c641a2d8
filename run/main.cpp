// file8b: grids yearly point measurements of mass balance into square cells.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "recio/recio.hpp"
#include "run/run.hpp"

#ifndef FILE8B_VERSION
// Used only when the build defines no version of its own. A definition given there must be a
// quoted string literal, since it is pasted between two literals where the version is printed.
#define FILE8B_VERSION "unknown"
#endif

namespace {

// Some facts here are restated by hand and must follow the code: the six lines keep the order of
// the reads in read_params, and the 64 is pointread's kMaxThreads.
const char kHelp[] =
    "usage: file8b\n"
    "\n"
    "Grids yearly point measurements of mass balance into square cells, in the current folder.\n"
    "\n"
    "Reads:\n"
    "  input1.txt   the run's parameters, six lines: coef0 coef1 coef2 divis; xorig yorig\n"
    "               (centre of the lower-left cell); pas xetend yetend; the point file's\n"
    "               name; the first year; the number of years\n"
    "  point file   the file named on line 4 of input1.txt: one record a line, year x y z\n"
    "               value\n"
    "\n"
    "Writes:\n"
    "  massbal      per written cell: its centre and mean height, its yearly means and\n"
    "               year codes (1 with data, 0 without), for every cell with data in at\n"
    "               least two years\n"
    "  massbaln     the same, each mean divided by (coef0 + coef1 m + coef2 m^2) / divis,\n"
    "               m the cell's mean height\n"
    "\n"
    "It takes no arguments and asks nothing.  Exit status 0 when the files are written (notes\n"
    "on standard error say when records ran over lines, when no cell was written, and which\n"
    "floating-point exceptions were raised); 2 with one line on standard error when a file is\n"
    "missing or a value cannot be read.\n"
    "\n"
    "FILE8B_THREADS=N in the environment sets the number of threads that read the point file\n"
    "and write the result files, from 1 to 64 (all hardware threads by default).\n"
    "\n"
    "releve grid writes an input1.txt from a corner, a step and a number of cells; releve check\n"
    "says what the run makes of each record.  Read more in README.md of the source.\n";

}  // namespace

// The first of the two options on the command line wins: "file8b x --version --help" prints the
// version alone. When file8b() returns, control runs off the end of main, which C++ defines as
// status 0.
int main(int argc, char** argv) {
  // --help and --version print and touch no file; every other argument is ignored.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) {
      // Both accepted texts start with "--", so the character at index 2, 'h' or 'v', is enough to
      // tell them apart.
      if (argv[i][2] == 'h') {
        std::fputs(kHelp, stdout);
      } else {
        std::fputs("file8b " FILE8B_VERSION "\n", stdout);
      }
      // The text may still sit in the stdio buffer, so a full disk may only show at the flush;
      // ferror also catches a failure already met by fputs.
      if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
      std::fprintf(stderr, "file8b: standard output: cannot write it: %s\n", std::strerror(errno));
      return 2;
    }
  }
  // The default action of this signal would kill the process; once ignored, the write that passes
  // the limit fails with EFBIG instead. It is set before the run so that it covers every file
  // written.
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a write error with its message
  recio::start(argc, argv);
  run::file8b();
}
