#include "platform/call_gate.h"

#include <mutex>

namespace Tesk::Platform {

// A thread that finds the gate held counts itself a sleeper before it looks
// again under the lock; a thread that gives the gate up looks at the sleepers
// after it has. Both are sequentially consistent, so either the sleeper sees
// the gate free or the giver sees the sleeper and wakes it under the lock.
void CallGate::Acquire(uintptr_t me, std::atomic<uint32_t>* waiting) noexcept {
  uintptr_t expected = 0;
  if (owner_.compare_exchange_strong(expected, me, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
    return;
  }
  if (waiting != nullptr) waiting->fetch_add(1);
  sleepers_.fetch_add(1);
  {
    std::lock_guard<Lock> guard(lock_);
    for (;;) {
      expected = 0;
      if (owner_.compare_exchange_strong(expected, me)) break;
      released_.Wait(lock_);
    }
  }
  sleepers_.fetch_sub(1);
  if (waiting != nullptr) waiting->fetch_sub(1);
}

void CallGate::Release() noexcept {
  owner_.exchange(0);
  if (sleepers_.load() == 0) return;
  // Counted and signalled under the lock, which is the last this thread
  // touches of the gate: a closing call that sees the count move knows the
  // giver is done with it.
  std::lock_guard<Lock> guard(lock_);
  ++releases_;
  released_.NotifyAll();
}

bool CallGate::Enter() noexcept {
  const uintptr_t me = CurrentThreadToken();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++holds_;
    return true;
  }
  Acquire(me, &entering_);
  if (closed_) {
    Release();
    return false;
  }
  holds_ = 1;
  mayHaveChanged_ = true;
  return true;
}

void CallGate::Leave() noexcept {
  if (--holds_ == 0) Release();
}

uint32_t CallGate::Suspend() noexcept {
  if (!HeldByCurrentThread()) return 0;
  const uint32_t holds = holds_;
  holds_ = 0;
  ++suspended_;
  Release();
  return holds;
}

void CallGate::Resume(uint32_t holds) noexcept {
  if (holds == 0) return;
  // Allowed into a closed gate: a closing call waits for this one.
  Acquire(CurrentThreadToken(), nullptr);
  --suspended_;
  holds_ = holds;
  mayHaveChanged_ = true;
}

// Counted as suspended meanwhile: a closing call waits for this one too.
void CallGate::WaitForAnotherCall() noexcept {
  const uint32_t holds = holds_;
  holds_ = 0;
  ++suspended_;
  sleepers_.fetch_add(1);
  const bool changed = mayHaveChanged_;
  {
    // A call that only looked at its condition again changed nothing: other
    // waiting calls need not look again (they would only wake each other in
    // turn). One that worked since it took the gate may have.
    std::lock_guard<Lock> guard(lock_);
    owner_.exchange(0);
    if (changed) ++releases_;
    const uint64_t seen = releases_;
    released_.NotifyAll();
    while (releases_ == seen) released_.Wait(lock_);
  }
  sleepers_.fetch_sub(1);
  Acquire(CurrentThreadToken(), nullptr);
  --suspended_;
  holds_ = holds;
  mayHaveChanged_ = false;
}

void CallGate::CloseAndDrain() noexcept {
  closed_ = true;
  WaitUntil([this] { return suspended_ == 0 && entering_.load() == 0; });
  holds_ = 0;
  Release();
}

}  // namespace Tesk::Platform
