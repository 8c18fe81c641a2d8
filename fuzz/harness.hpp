// harness: running the program's code many times in one process, for the fuzz targets.
//
// The record layer's exit hook turns every end of the program into an exception that
// `guarded_step` catches, after which every unit is disconnected again.  Each target works in
// a private temporary folder.
#ifndef FILE8B_FUZZ_HARNESS_HPP_
#define FILE8B_FUZZ_HARNESS_HPP_

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzzing {

// --- Running the program's code ------------------------------------------------------------

// Thrown by the exit hook with the status the program would have ended with.
struct ProgramExit {
  int status;
};

// Once per process, from LLVMFuzzerInitialize: installs the exit hook, makes a private
// temporary folder the working folder (removed again at exit), and connects standard input
// and output to /dev/null.  The fuzzer reads its arguments after this, so the relative paths
// among them (inputs, corpus folders, the artifact prefix and the other path options) are
// made absolute first, and artifacts go to the folder the process started in unless a prefix
// is given.
void setup(int* argc, char*** argv);

// A session is one input's worth of calls into the program's code: it clears the
// floating-point flags an earlier input raised and, from the second input on, silences the
// layer's diagnostics on standard error (unless FILE8B_FUZZ_VERBOSE is set in the
// environment).  Its end disconnects every unit, unless `keep_units`: a target may keep a
// connection from one input to the next (reading a file anew after a rewind), since every
// connection costs the layer a large read buffer that it zero-fills.
void begin_session();
void end_session(bool keep_units = false);

// Runs `body` within a session: returns -1 when it returned, else the exit status the
// program ended with.  Every unit is disconnected after an end of the program, as the
// program itself would have gone.
void after_exit();
template <typename Body>
int guarded_step(Body&& body) {
  try {
    body();
  } catch (const ProgramExit& e) {
    after_exit();
    return e.status;
  }
  return -1;
}

// A session of one step.
template <typename Body>
int guarded(Body&& body) {
  begin_session();
  const int status = guarded_step(body);
  end_session();
  return status;
}

// Reports a result that contradicts the manual and aborts, so that the fuzzer keeps the input.
[[noreturn]] void finding(const std::string& what);

#define FUZZ_EXPECT(condition, what)                                               \
  do {                                                                             \
    if (!(condition)) ::fuzzing::finding(std::string(#condition) + ": " + (what)); \
  } while (false)

// Whether the finding named `name` is listed in FILE8B_FUZZ_SKIP (names separated by commas):
// a target then leaves out the calls that reproduce it, so that a long run can look for
// others.  Nothing is skipped when the variable is not set.
bool skipping(std::string_view name);

void write_file(const std::string& name, std::string_view bytes);
std::string read_file(const std::string& name);
void remove_file(const std::string& name);

// Printable form of bytes for messages: \xNN for the others, cut after `limit` characters.
std::string escaped(std::string_view bytes, std::size_t limit = 120);

}  // namespace fuzzing

#endif  // FILE8B_FUZZ_HARNESS_HPP_
