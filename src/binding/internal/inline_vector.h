// InlineVector: a growable array of trivially copyable items whose first
// kInline items live in the object itself, uninitialised until used. A tree
// builder keeps its working stacks in these, so that reading a small document
// allocates nothing for them and sets up nothing it does not use; a larger one
// moves to the heap once and grows by doubling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace Tesk::BindingInternal {

template <class T, size_t kInline>
class InlineVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static_assert(kInline > 0);

 public:
  InlineVector() = default;
  InlineVector(const InlineVector&) = delete;
  InlineVector& operator=(const InlineVector&) = delete;
  ~InlineVector() {
    if (data_ != Inline()) ::operator delete(data_);
  }

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] T* data() { return data_; }
  [[nodiscard]] const T* data() const { return data_; }
  [[nodiscard]] T& operator[](size_t i) { return data_[i]; }
  [[nodiscard]] const T& operator[](size_t i) const { return data_[i]; }
  [[nodiscard]] T& back() { return data_[size_ - 1]; }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }

  // A new last item, uninitialised (the caller writes it).
  [[gnu::always_inline]] T& emplace_back() {
    if (size_ == capacity_) Grow(size_ + 1);
    return data_[size_++];
  }
  void push_back(const T& item) { emplace_back() = item; }
  // Room for `count` items in all; new items are uninitialised.
  void resize(size_t count) {
    if (count > capacity_) Grow(count);
    size_ = count;
  }

 private:
  T* Inline() { return std::launder(reinterpret_cast<T*>(inline_)); }
  void Grow(size_t least) {
    size_t capacity = capacity_ * 2;
    if (capacity < least) capacity = least;
    if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    T* grown = static_cast<T*>(::operator new(capacity * sizeof(T)));
    std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
    if (data_ != Inline()) ::operator delete(data_);
    data_ = grown;
    capacity_ = capacity;
  }

  T* data_ = Inline();
  size_t size_ = 0;
  size_t capacity_ = kInline;
  alignas(T) unsigned char inline_[kInline * sizeof(T)];
};

}  // namespace Tesk::BindingInternal
