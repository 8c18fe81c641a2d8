// The read's settings from the environment, and the plan of a read.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "recio/number.hpp"
#include "recio/recio.hpp"
#include "run/pointread/pointread.hpp"
#include "run/pointread/pool.hpp"

namespace run::pointread {
namespace {

static_assert(kMaxChunkBytes + kOverlap < recio::number::kMaxValueLength,
              "a buffer must never hold a value longer than a read takes");

// Ends the run on a bad environment setting.
[[noreturn]] void refuse(const char* variable, const char* text, const std::string& cause) {
  recio::fail(std::string(variable) + " is \"" + text + "\": " + cause);
}

// True only when the whole text is digits that fit 64 bits: "8" passes, while "", "+8", " 8" and
// "8x" do not.
bool whole_number(const char* text, std::uint64_t* out) {
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, *out);
  return r.ec == std::errc() && r.ptr == end && end != text;
}

// The chunk of a read on `threads` threads: the largest multiple of 4 KiB up to kChunkBytes
// whose pool stays within kPoolBudget.
std::size_t default_chunk(int threads) {
  // The step down ends at one page, which is returned even if its pool is still over the budget.
  constexpr std::size_t kPage = 4096;
  std::size_t chunk = kChunkBytes;
  while (chunk > kPage && pool_bytes(threads, chunk) > kPoolBudget) chunk -= kPage;
  return chunk;
}

}  // namespace

Settings settings_from_environment() {
  Settings s;
  // hardware_concurrency may give 0 when the count is not known; the clamp makes that one thread.
  s.threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
  if (const char* text = std::getenv("FILE8B_THREADS"); text != nullptr) {
    std::uint64_t n = 0;
    // The range is tested on the 64-bit value, before the cast to int could cut it. A variable set
    // to an empty text is refused too, not taken as unset.
    if (!whole_number(text, &n) || n < 1 || n > static_cast<std::uint64_t>(kMaxThreads)) {
      refuse("FILE8B_THREADS", text,
             "not a whole number of threads from 1 to " + std::to_string(kMaxThreads));
    }
    s.threads = static_cast<int>(n);
  }
  if (const char* text = std::getenv("FILE8B_CHUNK_BYTES"); text != nullptr) {
    std::uint64_t bytes = 0;
    if (!whole_number(text, &bytes) || bytes < kMinChunkBytes || bytes > kMaxChunkBytes) {
      refuse("FILE8B_CHUNK_BYTES", text,
             "not a whole number of bytes from " + std::to_string(kMinChunkBytes) + " to " +
                 std::to_string(kMaxChunkBytes));
    }
    s.chunk_bytes = static_cast<std::size_t>(bytes);
  }
  return s;
}

Plan plan_for(const Settings& settings, std::uint64_t file_bytes) {
  // A chunk size of 0 stands for one not set.
  const bool chunk_set = settings.chunk_bytes != 0;
  if (settings.threads > 1) {
    const std::size_t chunk = chunk_set ? settings.chunk_bytes : default_chunk(settings.threads);
    // A chunk size that was set lets any file larger than one chunk be read in parallel; otherwise
    // the file must reach kMinParallelBytes.
    const std::uint64_t least = chunk_set ? chunk + 1 : kMinParallelBytes;
    // Rounded up, so a partial last chunk counts: 10000 bytes in chunks of 4096 make 3.
    const std::uint64_t chunks = (file_bytes + chunk - 1) / chunk;
    if (file_bytes >= least && chunks >= 2) {
      // No more threads than chunks: 8 threads for 3 chunks become 3.
      const auto threads =
          std::min<std::uint64_t>(static_cast<std::uint64_t>(settings.threads), chunks);
      return {static_cast<int>(threads), chunk};
    }
  }
  // On one thread a chunk size that was set serves as the block size of the Reader.
  return {1, chunk_set ? settings.chunk_bytes : kBlockBytes};
}

}  // namespace run::pointread
