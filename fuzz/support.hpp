// support: what the fuzz targets share, in three parts.
//
//   fuzz/harness.hpp   running the program's code many times in one process: the exit hook,
//                      sessions, findings, scratch files
//   fuzz/dispatch.hpp  variables of any item kind, and reads of any number of them
//   fuzz/models.hpp    reference models of the record layer, written from its manual
//
// A target includes this header for all three.
#ifndef FILE8B_FUZZ_SUPPORT_HPP_
#define FILE8B_FUZZ_SUPPORT_HPP_

#include "fuzz/dispatch.hpp"
#include "fuzz/harness.hpp"
#include "fuzz/models.hpp"

#endif  // FILE8B_FUZZ_SUPPORT_HPP_
