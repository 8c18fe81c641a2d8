// releve: from a stake table to a checked point file and an input1.txt.  Wires the program to
// the console.
#include <iostream>

#include "recio/recio.hpp"
#include "releve/releve.hpp"

int main(int argc, char** argv) {
  recio::start(argc, argv);
  const int status = releve::run(argc, argv, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
