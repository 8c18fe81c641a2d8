// carte: maps of a gridding run's result file.  Wires the program to the console.
#include <iostream>

#include "carte/carte.hpp"
#include "recio/recio.hpp"

int main(int argc, char** argv) {
  recio::start(argc, argv);
  const int status = carte::run(argc, argv, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
