// A program of another project on the installed libraries: writes a survey point with
// pointfile, reads it back, and takes a bearing with geometry.  Prints one line and exits
// with status 0 when both give what their headers promise; else recio ends it with one line
// on standard error and status 2.
#include <cstdio>
#include <fstream>
#include <string>

#include "geometry/geometry.hpp"
#include "pointfile/pointfile.hpp"
#include "recio/recio.hpp"

int main(int argc, char** argv) {
  recio::start(argc, argv);
  std::ofstream("points.txt").close();  // ouver1 opens an existing file only
  int ier = -1;
  float mode = 0;
  pointfile::ouver1("points.txt", ier, mode);
  if (ier != 0 || mode != pointfile::kSequentialMode) recio::fail("points.txt did not open");

  pointfile::ecrit(17, 321800.125, 6849900.5, 1374.25, 3, 4, mode);
  int numlu = 0, code1 = 0, code2 = 0;
  double x = 0, y = 0, z = 0;
  pointfile::lectur(17, numlu, x, y, z, code1, code2, ier, mode);
  if (ier != 0 || numlu != 17 || x != 321800.125 || y != 6849900.5 || z != 1374.25 || code1 != 3 ||
      code2 != 4) {
    recio::fail("point 17 did not read back as written");
  }

  // Point 2 due +x of point 1, 4 m higher: exactly 100 grads, 3 m across, 5 m in space.
  double gis = 0, dhor = 0, dinc = 0;
  geometry::gisemt(0, 0, 0, 3, 0, 4, gis, dhor, dinc);
  if (gis != 100 || dhor != 3 || dinc != 5) recio::fail("the bearing is not 100 grads");

  std::printf("consumer: point %d at %.3f %.3f %.3f, bearing %.0f grads, %.0f m\n", numlu, x, y, z,
              gis, dinc);
  recio::stop();
}
