// file8b_rescan: the gridding run with one pass over the point data file per cell.
#include "recio/recio.hpp"
#include "tests/rescan_reference.hpp"

int main(int argc, char** argv) {
  recio::start(argc, argv);
  rescan::file8b_rescan();
}
