// file8b: grids yearly point measurements of mass balance into square cells.
#include "recio/recio.hpp"
#include "run/run.hpp"

int main(int argc, char** argv) {
  recio::start(argc, argv);
  run::file8b();
}
