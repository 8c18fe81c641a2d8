// Test driver for the console side of pointfile: runs one routine with the console as the
// test set it up (standard input from a file, standard output captured) and writes what the
// routine returned to a result file, so that standard output holds only what the routine wrote.
//
//   pointfile_test_driver RESULT ouvert                    -> "ier mode [nom]"
//   pointfile_test_driver RESULT ouver1 NAME               -> "ier mode"
//   pointfile_test_driver RESULT saisie                    -> "numero"
//   pointfile_test_driver RESULT lectur NAME MODE NUMERO...
//                                      -> "ier numlu x y z code1 code2", a line per NUMERO
//
// lectur first opens NAME with ouver1 (no console output when it opens), then reads each
// NUMERO in turn on that one connection with the MODE given (any float text, "nan" too).  The
// outputs of each read start from sentinel values so that a field the routine does not set
// shows up unchanged.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pointfile/pointfile.hpp"
#include "recio/recio.hpp"

namespace {

// The mode before a routine runs: neither of the two modes, so a change shows up.
constexpr float kModeSentinel = 7.5f;

int usage() {
  std::fprintf(stderr, "pointfile_test_driver: bad arguments\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  recio::start(argc, argv);
  if (argc < 3) return usage();
  const std::string op = argv[2];
  std::string result;
  char buffer[512];
  if (op == "ouvert" && argc == 3) {
    std::string nom = "unset";
    int ier = 99;
    float mode = kModeSentinel;
    pointfile::ouvert(nom, ier, mode);
    std::snprintf(buffer, sizeof buffer, "%d %.9g [%s]", ier, mode, nom.c_str());
    result = buffer;
  } else if (op == "ouver1" && argc == 4) {
    int ier = 99;
    float mode = kModeSentinel;
    pointfile::ouver1(argv[3], ier, mode);
    std::snprintf(buffer, sizeof buffer, "%d %.9g", ier, mode);
    result = buffer;
  } else if (op == "saisie" && argc == 3) {
    int numero = -12345;
    pointfile::saisie(numero);
    result = std::to_string(numero);
  } else if (op == "lectur" && argc >= 6) {
    int ier = 99;
    float mode = kModeSentinel;
    pointfile::ouver1(argv[3], ier, mode);
    if (ier != 0) return usage();
    const float read_mode = std::strtof(argv[4], nullptr);
    for (int arg = 5; arg < argc; ++arg) {
      const int numero = std::atoi(argv[arg]);
      int numlu = -999;
      double x = -1.5;
      double y = -2.5;
      double z = -3.5;
      int code1 = -77;
      int code2 = -88;
      ier = 99;
      pointfile::lectur(numero, numlu, x, y, z, code1, code2, ier, read_mode);
      std::snprintf(buffer, sizeof buffer, "%d %d %.17g %.17g %.17g %d %d\n", ier, numlu, x, y, z,
                    code1, code2);
      result += buffer;
    }
    result.pop_back();
  } else {
    return usage();
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return usage();
  std::fprintf(out, "%s\n", result.c_str());
  std::fclose(out);
  // Flushes the console unit and closes the points file.
  recio::stop();
}
