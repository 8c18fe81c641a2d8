// dispatch: variables of any item kind, and reads of any number of them.
//
// The layer takes its items as a braced list; a target that decides the items from its input
// reads them through here, one instantiation per list length.
#ifndef FILE8B_FUZZ_DISPATCH_HPP_
#define FILE8B_FUZZ_DISPATCH_HPP_

#include <cstdint>
#include <string>

#include "recio/recio.hpp"

namespace fuzzing {

// --- Values --------------------------------------------------------------------------------

// A variable of one of the four item kinds, for reads with any number of items.
struct Slot {
  recio::Item::Kind kind = recio::Item::Kind::kInt;
  std::int32_t i = 0;
  double d = 0;
  float f = 0;
  std::string s;
  recio::Item item();
  // Puts a value that no read gives back unchanged by chance.
  void set_sentinel();
  std::string show() const;
};

// Whether two slots of the same kind hold the same value (NaNs compare equal, the signs of
// zeros and infinities count).
bool same_value(const Slot& a, const Slot& b);

// The longest item list the dispatch below handles.
inline constexpr int kMaxItems = 32;

// read_list and read_formatted over slots[0, count); count <= kMaxItems.  A formatted read
// is sequential when `record` is null, else a direct one from *record.
int read_list_slots(int unit, Slot* slots, int count, recio::Branch branch);
int read_formatted_slots(int unit, const recio::Format& format, Slot* slots, int count,
                         recio::Branch branch, const int* record);

bool has(recio::Branch branch, recio::Branch which);

}  // namespace fuzzing

#endif  // FILE8B_FUZZ_DISPATCH_HPP_
