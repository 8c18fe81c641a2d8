/*
 * Turns an item count known only at run time into a call of a read that takes its items as a
 * braced list. A Slot carries one variable of any kind and hands it to the layer as an Item. The
 * two read functions pack their arguments into a Transfer and pick an entry of kTransfers by the
 * count; that entry expands the slots into a list of just that length. Around the reads, slots are
 * preset with a sentinel, compared and printed.
 */
#include "fuzz/dispatch.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "fuzz/harness.hpp"

namespace fuzzing {

// --- Values --------------------------------------------------------------------------------

recio::Item Slot::item() {
  switch (kind) {
    case recio::Item::Kind::kInt:
      return recio::Item(i);
    case recio::Item::Kind::kReal8:
      return recio::Item(d);
    case recio::Item::Kind::kReal4:
      return recio::Item(f);
    case recio::Item::Kind::kText:
      break;
  }
  return recio::Item(s);
}

// All four members are set whatever the kind, so the kind may be changed before or after.
void Slot::set_sentinel() {
  i = 0x5a5a5a5a;
  d = -7.25e-123;
  f = -7.25e-23f;
  s = "<untouched>";
}

std::string Slot::show() const {
  char buf[64];
  switch (kind) {
    case recio::Item::Kind::kInt:
      return std::to_string(i);
    case recio::Item::Kind::kReal8:
      // 17 significant digits tell any two doubles apart, and 9 do so for floats, so values that
      // differ also print differently.
      std::snprintf(buf, sizeof buf, "%.17g (double)", d);
      return buf;
    case recio::Item::Kind::kReal4:
      std::snprintf(buf, sizeof buf, "%.9g (float)", static_cast<double>(f));
      return buf;
    case recio::Item::Kind::kText:
      break;
  }
  return "\"" + escaped(s) + "\" (text of " + std::to_string(s.size()) + ")";
}

namespace {

template <typename T>
bool same_real(T a, T b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // 0.0 == -0.0 holds, so the sign bit has to be compared separately.
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

// Only the kind of `a` is looked at; both slots must share it.
bool same_value(const Slot& a, const Slot& b) {
  switch (a.kind) {
    case recio::Item::Kind::kInt:
      return a.i == b.i;
    case recio::Item::Kind::kReal8:
      return same_real(a.d, b.d);
    case recio::Item::Kind::kReal4:
      return same_real(a.f, b.f);
    case recio::Item::Kind::kText:
      break;
  }
  return a.s == b.s;
}

bool has(recio::Branch branch, recio::Branch which) {
  return (static_cast<unsigned>(branch) & static_cast<unsigned>(which)) != 0;
}

namespace {

// The layer takes its items as a braced list: one instantiation per list length.
struct Transfer {
  int unit;
  const recio::Format* format;  // null for a list-directed read
  Slot* slots;
  recio::Branch branch;
  const int* record;  // null for a sequential read
};

template <std::size_t... I>
int transfer_with(const Transfer& t, std::index_sequence<I...>) {
  // The format is tested first, so a list-directed read never consults the record. Brace
  // initialization evaluates the items from left to right, in slot order.
  if (t.format == nullptr) return recio::read_list(t.unit, {t.slots[I].item()...}, t.branch);
  if (t.record == nullptr) {
    return recio::read_formatted(t.unit, *t.format, {t.slots[I].item()...}, t.branch);
  }
  return recio::read_formatted(t.unit, *t.format, {t.slots[I].item()...}, t.branch, *t.record);
}

template <std::size_t N>
int transfer_n(const Transfer& t) {
  return transfer_with(t, std::make_index_sequence<N>{});
}

using TransferFn = int (*)(const Transfer&);

template <std::size_t... N>
constexpr std::array<TransferFn, sizeof...(N)> transfer_table(std::index_sequence<N...>) {
  return {&transfer_n<N>...};
}

// One entry more than kMaxItems, so that the counts 0 to 32 all have one, the empty list included.
constexpr auto kTransfers = transfer_table(std::make_index_sequence<kMaxItems + 1>{});

}  // namespace

// The count must lie in 0 to kMaxItems, as the table is indexed without a check.
int read_list_slots(int unit, Slot* slots, int count, recio::Branch branch) {
  return kTransfers[static_cast<std::size_t>(count)](
      Transfer{unit, nullptr, slots, branch, nullptr});
}

int read_formatted_slots(int unit, const recio::Format& format, Slot* slots, int count,
                         recio::Branch branch, const int* record) {
  // A null record passes through unchanged and selects the sequential read in transfer_with.
  return kTransfers[static_cast<std::size_t>(count)](
      Transfer{unit, &format, slots, branch, record});
}

}  // namespace fuzzing
