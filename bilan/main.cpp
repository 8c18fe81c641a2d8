// bilan: the glacier-wide balance series of a gridding run.  Wires the program to the console.
#include "bilan/bilan.hpp"
#include "tool/tool.hpp"

int main(int argc, char** argv) { return tool::main_of(argc, argv, "bilan", bilan::run); }
