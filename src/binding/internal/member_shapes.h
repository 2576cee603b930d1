// MemberShapes: what a tree builder remembers of the structures it closed, so
// that records of one shape cost neither a hash-table visit per name nor a
// sort. Documents repeat the same names in the same order from record to
// record, and names are interned, so a shape is recognised by comparing
// pointers.
//
// Two memories, both small fixed tables indexed by a few bits of a hash:
// - per place (a structure's own member name, else that of the nearest named
//   container above it; null at the root), the names of the last structure
//   closed there, in document order: a name read at position i is first
//   compared with the one the last structure in the same place had there;
// - per list of names, the order in which the members are stored (byte-wise
//   name order), or that the list names a member twice.
// Nothing is released while a tree is built, so the remembered entries stay
// interned. One memo per build, on one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "binding/binding_storage.h"
#include "binding/internal/binding_blocks.h"
#include "binding/internal/inline_vector.h"
#include "binding/internal/name_bytes.h"

namespace Tesk::BindingInternal {

class MemberShapes {
 public:
  // The names of the last structure closed in a place, in document order,
  // and the order they are stored in: `count` of each, at `at` in both
  // pools (which grow together), with room for `room`.
  struct Place {
    InternedString* place;
    uint64_t stamp;  // changes whenever the names do
    uint32_t count;
    uint32_t room;
    uint32_t at;
  };

  // What a structure being read has matched of its place's names so far.
  struct Cursor {
    Place* expected;
    InternedString* place;
    uint64_t stamp;  // the names' stamp when the structure opened
    uint32_t hits;   // names found where expected
  };

  MemberShapes() = default;
  MemberShapes(const MemberShapes&) = delete;
  MemberShapes& operator=(const MemberShapes&) = delete;

  // The cursor of a structure standing in `place`.
  [[nodiscard]] Cursor Open(InternedString* place) {
    const size_t index = (reinterpret_cast<uintptr_t>(place) * 0x9E3779B97F4A7C15ull) >> 58;
    Place* expected = &places_[index];
    // Entries are set up when first used: a small document touches a few.
    if ((placesInUse_ >> index & 1) == 0) {
      placesInUse_ |= uint64_t{1} << index;
      *expected = Place{nullptr, 0, 0, 0, 0};
    }
    return {expected, place, expected->stamp, 0};
  }

  // The interned entry, with one more reference, of `name` (cut at its first
  // NUL) at `position` of the structure of `cursor`.
  [[nodiscard, gnu::always_inline]] InternedString* Name(Cursor& cursor, size_t position,
                                                         std::string_view name,
                                                         BindingStorage& storage) {
    const Place* expected = cursor.expected;
    if (expected->place == cursor.place && position < expected->count) {
      // An interned name holds no NUL: equal bytes need no cut.
      InternedString* candidate = names_[expected->at + position];
      if (candidate->length == name.size() &&
          SameBytes(candidate->text, name.data(), name.size())) {
        BindingStorage::AddReference(candidate);
        ++cursor.hits;
        return candidate;
      }
    }
    return storage.InternReadName(CutAtNul(name));
  }

  // The storing order of the `count` (at least one) named slots at `first`,
  // the members of the structure of `cursor` in document order: order[i] is
  // the slot stored i-th; null when a name is given twice. Valid until the
  // next call. `Slot` has a member `name` (InternedString*).
  template <class Slot>
  [[nodiscard]] const uint32_t* OrderOf(const Cursor& cursor, const Slot* first, size_t count) {
    Place* const expected = cursor.expected;
    // Every name found where the place's list has it, the list unchanged
    // since the structure opened and as long: the same names, the same order.
    if (cursor.hits == count && expected->stamp == cursor.stamp &&
        expected->place == cursor.place && expected->count == count) {
      return &order_[expected->at];
    }
    const uint32_t* order = OrderOfNames(first, count);
    if (order == nullptr) return nullptr;
    // A remembered order lies in the pool that makes room below: kept by offset.
    const bool pooled = count <= kMaxRememberedMembers;
    const size_t orderOffset = pooled ? static_cast<size_t>(order - order_.data()) : 0;
    MakeRoom(expected->room, expected->at, count);
    if (pooled) order = order_.data() + orderOffset;
    expected->place = cursor.place;
    expected->stamp = ++stamps_;
    expected->count = static_cast<uint32_t>(count);
    for (size_t i = 0; i < count; ++i) names_[expected->at + i] = first[i].name;
    std::memcpy(&order_[expected->at], order, count * sizeof(uint32_t));
    return &order_[expected->at];
  }

 private:
  // The order of any list of names, remembered per list for the last few.
  template <class Slot>
  [[nodiscard]] const uint32_t* OrderOfNames(const Slot* first, size_t count);

  // The names as they came and their order (order[i]: the slot stored i-th),
  // `count` of each at `at` in the pools.
  struct Order {
    uint32_t count;
    uint32_t room;
    uint32_t at;
  };

  // Room for `count` names and orders at an entry's offset `at`: its own when
  // it has enough, else new room at the pools' ends (the pools grow together,
  // so one offset serves both). An entry's room only grows, so what is left
  // behind is bounded by the members read.
  void MakeRoom(uint32_t& room, uint32_t& at, size_t count) {
    if (count <= room) return;
    if (count > UINT32_MAX - names_.size()) throw std::bad_alloc();
    at = static_cast<uint32_t>(names_.size());
    names_.resize(names_.size() + count);
    order_.resize(order_.size() + count);
    room = static_cast<uint32_t>(count);
  }

  static constexpr size_t kPlaces = 64;            // indexed by 6 bits of a hash
  static constexpr size_t kRememberedOrders = 64;  // indexed by 6 bits of a hash
  static constexpr size_t kMaxRememberedMembers = 64;
  static constexpr size_t kInsertionSortMost = 24;
  uint64_t stamps_ = 0;
  uint64_t placesInUse_ = 0;  // bit i: places_[i] is set up
  uint64_t ordersInUse_ = 0;  // bit i: orders_[i] is set up
  Place places_[kPlaces];
  Order orders_[kRememberedOrders];
  InlineVector<InternedString*, 64> names_;
  InlineVector<uint32_t, 64> order_;
  InlineVector<uint32_t, 16> unremembered_;  // the order of a structure too large to remember
};

template <class Slot>
const uint32_t* MemberShapes::OrderOfNames(const Slot* first, size_t count) {
  const bool remember = count <= kMaxRememberedMembers;
  Order* remembered = nullptr;
  uint32_t* order;
  if (remember) {
    const uint64_t key = (reinterpret_cast<uintptr_t>(first[0].name) >> 3) +
                         (reinterpret_cast<uintptr_t>(first[count / 2].name) >> 3) * 31 +
                         (reinterpret_cast<uintptr_t>(first[count - 1].name) >> 3) * 961 + count;
    const size_t index = (key * 0x9E3779B97F4A7C15ull) >> 58;
    remembered = &orders_[index];
    if ((ordersInUse_ >> index & 1) == 0) {
      ordersInUse_ |= uint64_t{1} << index;
      *remembered = Order{0, 0, 0};
    }
    if (remembered->count == count) {
      const InternedString* const* names = &names_[remembered->at];
      size_t same = 0;
      while (same < count && names[same] == first[same].name) ++same;
      if (same == count) return &order_[remembered->at];
    }
    remembered->count = 0;  // forgotten until the new order is known
    MakeRoom(remembered->room, remembered->at, count);
    order = &order_[remembered->at];
  } else {
    unremembered_.resize(count);
    order = unremembered_.data();
  }
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  // Documents often list their names in order already: check before sorting.
  bool sorted = true;
  for (size_t i = 1; i < count && sorted; ++i)
    sorted = NameBefore(*first[i - 1].name, *first[i].name);
  if (!sorted) {
    if (count <= kInsertionSortMost) {
      // A few members: insertion sort on the order keys held here, so that a
      // comparison reads a name only when the first eight bytes tie.
      uint64_t keys[kInsertionSortMost];
      for (size_t i = 0; i < count; ++i) keys[i] = first[i].name->orderKey;
      for (size_t i = 1; i < count; ++i) {
        const uint32_t item = order[i];
        const uint64_t key = keys[item];
        size_t at = i;
        for (; at > 0; --at) {
          const uint32_t before = order[at - 1];
          if (keys[before] < key ||
              (keys[before] == key && !NameBefore(*first[item].name, *first[before].name))) {
            break;
          }
          order[at] = before;
        }
        order[at] = item;
      }
    } else {
      std::sort(order, order + count, [first](uint32_t a, uint32_t b) {
        return NameBefore(*first[a].name, *first[b].name);
      });
    }
    for (size_t i = 1; i < count; ++i) {
      if (!NameBefore(*first[order[i - 1]].name, *first[order[i]].name)) return nullptr;
    }
  }
  if (remember) {
    for (size_t i = 0; i < count; ++i) names_[remembered->at + i] = first[i].name;
    remembered->count = static_cast<uint32_t>(count);
  }
  return order;
}

}  // namespace Tesk::BindingInternal
