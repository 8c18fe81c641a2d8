// bilan: the glacier-wide balance series of a gridding run.  Wires the program to the console.
#include <iostream>

#include "bilan/bilan.hpp"
#include "recio/recio.hpp"

int main(int argc, char** argv) {
  recio::start(argc, argv);
  const int status = bilan::run(argc, argv, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
