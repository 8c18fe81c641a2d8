// carte: maps of a gridding run's result file.  Wires the program to the console.
#include "carte/carte.hpp"
#include "tool/tool.hpp"

int main(int argc, char** argv) { return tool::main_of(argc, argv, "carte", carte::run); }
