// outcome: what a run of a program left behind besides its files.  Needs nothing but the
// standard library, so that the fuzz targets can share it with the tests.
#ifndef FILE8B_TESTUTIL_OUTCOME_HPP_
#define FILE8B_TESTUTIL_OUTCOME_HPP_

#include <string>

namespace testutil {

struct Outcome {
  int status = -1;  // the exit status; -1 when the program did not exit by itself
  int signal = 0;   // the signal that ended it; 0 when none did
  std::string out, err;
};

}  // namespace testutil

#endif  // FILE8B_TESTUTIL_OUTCOME_HPP_
