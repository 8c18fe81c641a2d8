// The floating-point exceptions a run reports at its stop, as one thread's flags: private to
// run/.
//
// The note at the stop names the exceptions raised on the thread that stops (invalid,
// denormal, divide-by-zero, overflow, underflow: inexact is not reported).  A thread that
// works for the run collects those its work raises and hands them over; the thread that
// stops raises them again, so that the note is the one a single thread would give.
#ifndef FILE8B_RUN_FPFLAGS_HPP_
#define FILE8B_RUN_FPFLAGS_HPP_

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace run::detail {

#if defined(__SSE__) || defined(__x86_64__)
inline constexpr unsigned kReportedFlags = 0x1f;  // the status bits of MXCSR but inexact
// The reported exceptions raised on this thread.
inline unsigned fp_flags() { return _mm_getcsr() & kReportedFlags; }
inline void clear_fp_flags() { _mm_setcsr(_mm_getcsr() & ~kReportedFlags); }
// Raises `flags` (from fp_flags) on this thread.
inline void raise_fp_flags(unsigned flags) {
  if (flags != 0) _mm_setcsr(_mm_getcsr() | flags);
}
#else
inline constexpr int kReportedFlags = FE_ALL_EXCEPT & ~FE_INEXACT;
inline unsigned fp_flags() { return static_cast<unsigned>(std::fetestexcept(kReportedFlags)); }
inline void clear_fp_flags() { std::feclearexcept(kReportedFlags); }
inline void raise_fp_flags(unsigned flags) {
  if (flags != 0) std::feraiseexcept(static_cast<int>(flags));
}
#endif

}  // namespace run::detail

#endif  // FILE8B_RUN_FPFLAGS_HPP_
