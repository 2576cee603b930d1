/*
 * Builds a value tree bottom-up on a stack of Slots. Each value is pushed with the name Key set
 * for it. StartCollection and StartStructure record where a container's items begin. The matching
 * End call copies those items into one block from the root's storage, then pushes the finished
 * container as a single value in their place. Finish copies the last value into the root but keeps
 * the root's own storage bits.
 */
#include "binding/binding_tree_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "binding/internal/name_bytes.h"

namespace Tesk {

using BindingInternal::ArrayHeader;
using BindingInternal::EmptyArray;
using BindingInternal::InternedString;
using BindingInternal::MemberSlot;

BindingTreeBuilder::BindingTreeBuilder(BindingProperty& root)
    : root_(root), storage_(root.EnsureStorage()) {
  // EndStructure copies whole Slots with memcpy as MemberSlots, so both the size and the value
  // offset must match, or members would be read from the wrong bytes.
  static_assert(
      sizeof(Slot) == sizeof(MemberSlot) && offsetof(Slot, value) == offsetof(MemberSlot, value),
      "a waiting value is laid out as a member");
}

void BindingTreeBuilder::Key(std::string_view name) {
  // A name not taken by a value (a key the reader saw twice in a row cannot
  // happen in JSON) would only be dropped by the next one.
  Open& open = open_.back();
  // The position passed is the member's index inside the open structure: with two members already
  // above its base, it is 2. It goes to shapes_ together with the structure's cursor.
  pendingName_ = shapes_.Name(open.shape, stack_.size() - open.base, name, storage_);
}

void BindingTreeBuilder::PushOpen(bool structure) {
  InternedString* place = pendingName_;
  // An element has no name of its own, so it takes the nearest container's place. Structures
  // repeated inside one named collection therefore share that place.
  if (place == nullptr && !open_.empty()) place = open_.back().place;
  BindingInternal::MemberShapes::Cursor shape{};
  if (structure) shape = shapes_.Open(place);
  // The pending name is kept as the container's own name and handed back at its End. Clearing it
  // stops the container's first item from taking it.
  open_.push_back({static_cast<uint32_t>(stack_.size()), pendingName_, place, shape});
  pendingName_ = nullptr;
}

void BindingTreeBuilder::StartCollection() { PushOpen(false); }

void BindingTreeBuilder::StartStructure() { PushOpen(true); }

void BindingTreeBuilder::PushContainer(BindingPropertyKind kind, ArrayHeader* items,
                                       InternedString* name) {
  pendingName_ = name;
  BindingProperty& value = Push();
  value.payload_.array = items;
  value.SetKind(kind);
}

BindingTreeBuilder::Open BindingTreeBuilder::Close(size_t& count) {
  const Open open = open_.back();
  open_.pop_back();
  count = stack_.size() - open.base;
  // The limit is checked here, before the End calls narrow the count to uint32_t for size and
  // capacity.
  if (count > kMaxCollectionSize) throw std::length_error("vector<T> too long");
  return open;
}

void BindingTreeBuilder::EndCollection() {
  size_t count;
  const Open open = Close(count);
  ArrayHeader* items = EmptyArray();
  if (count != 0) {
    items = static_cast<ArrayHeader*>(
        storage_.AllocateBlock(sizeof(ArrayHeader) + count * sizeof(BindingProperty)));
    items->size = items->capacity = static_cast<uint32_t>(count);
    auto* elements = BindingInternal::ElementsOf(items);
    for (size_t i = 0; i < count; ++i) {
      // Only the value bytes are copied, because elements of a collection carry no names.
      std::memcpy(static_cast<void*>(elements + i), stack_[open.base + i].value,
                  sizeof(BindingProperty));
    }
  }
  // Drops the copied slots, so the collection is pushed where its first item stood.
  stack_.resize(open.base);
  PushContainer(BindingPropertyKind::Collection, items, open.name);
}

bool BindingTreeBuilder::EndStructure() {
  size_t count;
  const Open open = Close(count);
  ArrayHeader* items = EmptyArray();
  if (count != 0) {
    // Members in byte-wise name order, each name once.
    const Slot* const first = &stack_[open.base];
    const uint32_t* order = shapes_.OrderOf(open.shape, first, count);
    // A null order means a name was repeated; the waiting slots stay on the stack and nothing is
    // pushed.
    if (order == nullptr) return false;
    items = static_cast<ArrayHeader*>(
        storage_.AllocateBlock(sizeof(ArrayHeader) + count * sizeof(MemberSlot)));
    items->size = items->capacity = static_cast<uint32_t>(count);
    // The waiting slots are laid out as members: each is copied once, to its place.
    MemberSlot* members = BindingInternal::MembersOf(items);
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(static_cast<void*>(members + i), first + order[i], sizeof(MemberSlot));
    }
    // Only needed when there were items; with none, the stack already ends at the base.
    stack_.resize(open.base);
  }
  PushContainer(BindingPropertyKind::Structure, items, open.name);
  return true;
}

void BindingTreeBuilder::Finish() {
  // Nothing was pushed, so the root keeps whatever it held.
  if (stack_.empty()) return;
  // The root owns the storage the tree was built in.
  const BindingProperty& value = ValueOf(stack_.back());
  // The memcpy below overwrites the root's head with that of a child value. Saving it first lets
  // the storage pointer and ownership bit be put back, while the remaining bits come from the
  // value.
  const uintptr_t head = root_.head_;
  std::memcpy(static_cast<void*>(&root_), &value, sizeof(BindingProperty));
  root_.head_ =
      (root_.head_ & ~(BindingProperty::kStorageMask | BindingProperty::kOwnsStorageBit)) |
      (head & (BindingProperty::kStorageMask | BindingProperty::kOwnsStorageBit));
  stack_.clear();
}

}  // namespace Tesk
