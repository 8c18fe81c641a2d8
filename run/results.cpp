// Writing the result files "massbaln" and "massbal": cell by cell, or with the lines of the
// cells edited on several threads and written in sweep order.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "recio/recio.hpp"
#include "run/internal.hpp"
#include "run/layout.hpp"
#include "run/run.hpp"

namespace run {
namespace {

int years(const Params& params) { return params.nannee > 0 ? params.nannee : 0; }

// The values of the lines of accepted cell `icel`.
struct CellValues {
  int years = 0;
  recio::Value position[3];
  std::array<recio::Value, kMaxYears> measured, normalised, codes;
};

void cell_values(const Params& params, const Tables& tables, int icel, CellValues* v) {
  const int n = years(params);
  const float m = tables.zcel[icel - 1];
  const double t = params.coef0 + params.coef1 * m;
  const double u = params.coef2 * (static_cast<double>(m) * m);
  const double facnor = (t + u) / params.divis;
  v->years = n;
  for (int k = 1; k <= n; ++k) {
    const double mean = tables.bilan1[Tables::at(icel, k)];
    v->measured[k - 1] = mean;
    v->normalised[k - 1] = mean / facnor;
    v->codes[k - 1] = tables.p[Tables::at(icel, k)];
  }
  v->position[0] = tables.xcel[icel - 1];
  v->position[1] = tables.ycel[icel - 1];
  v->position[2] = m;
}

// Hands the six lines of accepted cell `icel` to `emit(unit, format, values, count)` in the
// order the files get them: the position line to massbaln and massbal, then the values and
// codes lines of massbaln, then those of massbal.
template <typename Emit>
void emit_cell(const Params& params, const Tables& tables, int icel, Emit&& emit) {
  CellValues v;
  cell_values(params, tables, icel, &v);
  const int n = v.years;
  const recio::Format& position = layout::position().format;
  const recio::Format& values = layout::values().format;
  const recio::Format& codes = layout::codes().format;
  emit(kNormalisedUnit, position, v.position, 3);
  emit(kMeasuredUnit, position, v.position, 3);
  emit(kNormalisedUnit, values, v.normalised.data(), n);
  emit(kNormalisedUnit, codes, v.codes.data(), n);
  emit(kMeasuredUnit, values, v.measured.data(), n);
  emit(kMeasuredUnit, codes, v.codes.data(), n);
}

// --- Several threads ---------------------------------------------------------------------
//
// Workers edit the lines of the closed cells batch by batch into their batch's text; the
// calling thread writes the batches in sweep order, each line through recio exactly as
// write_cell writes it, and in the same order over the two files.  A batch is taken only
// when its slot has been written, so the text held stays bounded by the slots.  The formats
// and the kinds of the values are fixed: an edit cannot fail.
//
// The floating-point exceptions a worker's cells raise are raised again on the calling thread
// as it writes their batch, so that the note at the stop is the one-thread note.  The formats
// the workers edit under are those of run/layout.hpp, which are never destroyed, so that they
// stay valid should a failed write end the program while a worker is still editing.

// Cells of a batch, and batches edited or written at most at a time: about 100 KB of text a
// batch at 50 years.
constexpr int kBatchCells = 64;
constexpr int kMaxSlots = 20;

struct Batch {
  // Lines of the batch's accepted cells: [begin, end) of `text` goes to `unit`.
  struct Lines {
    int unit;
    std::size_t begin, end;
  };
  std::string text;
  std::vector<Lines> lines;
  unsigned fp_flags = 0;
  int number = -1;  // the batch it holds
  bool ready = false;
};

class ThreadedWriter {
 public:
  ThreadedWriter(const Params& params, const Tables& tables, const std::vector<int>& cells,
                 int workers)
      : params_(params),
        tables_(tables),
        cells_(cells),
        batches_((static_cast<int>(cells.size()) + kBatchCells - 1) / kBatchCells),
        slots_(static_cast<std::size_t>(std::min(workers + 4, kMaxSlots))) {
    try {
      for (int i = 0; i < std::min(workers, batches_); ++i) {
        threads_.emplace_back([this] { work(); });
      }
    } catch (const std::system_error&) {
      // No more threads to be had: those started do the work, or the calling thread alone.
    }
  }
  // Also on the way out of a failure that a harness turns into an exception.
  ~ThreadedWriter() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    free_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void run() {
    for (int number = 0; number < batches_; ++number) {
      Batch& b = slot(number);
      if (threads_.empty()) {
        // Editing clears the exceptions raised: those raised before come back with the batch's.
        const unsigned before = recio::raised_exceptions();
        fill(b, number);
        b.fp_flags |= before;
      } else {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return b.ready && b.number == number; });
      }
      recio::raise_exceptions(b.fp_flags);
      const std::string_view text = b.text;
      for (const Batch::Lines& l : b.lines) {
        recio::write_lines(l.unit, text.substr(l.begin, l.end - l.begin));
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        b.ready = false;
        written_ = number + 1;
      }
      free_.notify_one();  // one more batch may be taken
    }
  }

 private:
  Batch& slot(int number) { return slots_[static_cast<std::size_t>(number) % slots_.size()]; }

  void work() {
    for (;;) {
      int number = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        free_.wait(lock, [&] {
          return stop_ || next_ >= batches_ || next_ < written_ + static_cast<int>(slots_.size());
        });
        if (stop_ || next_ >= batches_) return;
        number = next_++;
      }
      // Another worker may take the next batch while this one edits.
      free_.notify_one();
      Batch& b = slot(number);
      fill(b, number);
      bool awaited = false;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        b.number = number;
        b.ready = true;
        awaited = number == written_;
      }
      if (awaited) ready_.notify_one();
    }
  }

  // Edits the lines of the cells of batch `number` in the order write_cell writes them.
  void fill(Batch& b, int number) {
    b.text.clear();
    b.lines.clear();
    recio::clear_exceptions();
    const std::size_t first = static_cast<std::size_t>(number) * kBatchCells;
    const std::size_t last = std::min(first + kBatchCells, cells_.size());
    for (std::size_t i = first; i < last; ++i) {
      emit_cell(params_, tables_, cells_[i],
                [&](int unit, const recio::Format& format, const recio::Value* values, int count) {
                  const std::size_t begin = b.text.size();
                  recio::append_edited(format, values, count, &b.text);
                  b.lines.push_back({unit, begin, b.text.size()});
                });
    }
    b.fp_flags = recio::raised_exceptions();
  }

  const Params& params_;
  const Tables& tables_;
  const std::vector<int>& cells_;
  const int batches_;

  std::vector<Batch> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;  // the batch to be written next is ready
  std::condition_variable free_;   // a batch may be taken
  int next_ = 0;                   // the next batch a worker takes
  int written_ = 0;                // batches written
  bool stop_ = false;
};

}  // namespace

void open_results(const Params& params) {
  recio::open(kNormalisedUnit, kNormalisedFile);
  recio::open(kMeasuredUnit, kMeasuredFile);
  const std::vector<std::int32_t> years = years_of(params);
  const std::vector<recio::Value> annee(years.begin(), years.end());
  const int n = static_cast<int>(annee.size());
  recio::write_formatted(kNormalisedUnit, layout::header().format, annee.data(), n);
  recio::write_formatted(kMeasuredUnit, layout::header().format, annee.data(), n);
}

void write_cell(const Params& params, const Tables& tables, int icel) {
  emit_cell(params, tables, icel,
            [](int unit, const recio::Format& format, const recio::Value* values, int count) {
              recio::write_formatted(unit, format, values, count);
            });
}

int detail::years_with_data(const Params& params, const Tables& tables, int icel) {
  int years_with_data = 0;
  for (int k = 1; k <= params.nannee; ++k) years_with_data += tables.p[Tables::at(icel, k)];
  return years_with_data;
}

void detail::write_cells_threaded(const Params& params, const Tables& tables,
                                  const std::vector<int>& cells, int workers) {
  ThreadedWriter writer(params, tables, cells, workers);
  writer.run();
}

std::string detail::position_text(float x, float y) {
  const recio::Value values[] = {x, y, 0.0f};
  return recio::edit(layout::position().format, values, 3).front();
}

}  // namespace run
