// releve: from a stake table to a checked point file and an input1.txt.  Wires the program to
// the console.
#include "releve/releve.hpp"
#include "tool/tool.hpp"

int main(int argc, char** argv) { return tool::main_of(argc, argv, "releve", releve::run); }
