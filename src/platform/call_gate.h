// CallGate: lets one call at a time run the code of an object that several
// threads call into, as a plug-in object is called by its host's request,
// event and timer threads. Every way into the object enters the gate before it
// touches the object's state and leaves it when it returns.
//
// - Re-entry: a thread that holds the gate enters again at once (a host that
//   answers a call by calling back in on the same thread does not deadlock).
// - Waits: around a wait on something outside (a blocking host request), the
//   holder suspends its hold, so other calls run meanwhile, and resumes it
//   before it goes on. Code after a wait must check again what it read
//   before: other calls may have changed it.
// - Shutdown: the holder closes the gate; calls still suspended are waited
//   for, calls that arrive from then on are refused (Enter returns false).
//
// Entering and leaving an idle gate costs one atomic exchange each; the lock
// and condition below are used only when threads wait for each other.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace Tesk::Platform {

class CallGate {
 public:
  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // Enters for the calling thread, waiting while another thread holds the
  // gate. False when the gate is closed: the call must not run, and must not
  // Leave.
  [[nodiscard]] bool Enter() noexcept;
  // Once for each Enter that returned true, on the same thread.
  void Leave() noexcept;
  [[nodiscard]] bool HeldByCurrentThread() const noexcept {
    return owner_.load(std::memory_order_relaxed) == CurrentThreadToken();
  }

  // Around a wait on something outside: gives up every hold of the calling
  // thread and returns how many it had (0 when it held none; then nothing
  // happens). Resume with that number takes them back, waiting for the gate.
  [[nodiscard]] uint32_t Suspend() noexcept;
  void Resume(uint32_t holds) noexcept;

  // Held by the caller: lets other calls run until `ready()` holds. `ready`
  // is evaluated with the gate held: at once, then each time another call
  // has let go of the gate. Never wait for something that only a call
  // further down the calling thread's own stack can bring about.
  template <class Ready>
  void WaitUntil(Ready&& ready) {
    while (!ready()) WaitForAnotherCall();
    mayHaveChanged_ = true;  // the caller goes on to work
  }

  // Held by the caller: closes the gate, waits until no other call is inside
  // it, suspended in it or waiting to enter it, then gives up the caller's
  // holds. The gate stays closed: every later Enter returns false.
  void CloseAndDrain() noexcept;
  // Read by the holder.
  [[nodiscard]] bool Closed() const noexcept { return closed_; }

 private:
  // Takes the free gate for `me`, waiting when it is held; `waiting` counts
  // the caller while it waits.
  void Acquire(uintptr_t me, std::atomic<uint32_t>* waiting) noexcept;
  // Gives the gate up (holds already at 0) and wakes whoever waits.
  void Release() noexcept;
  // Held by the caller: gives the gate up until another call has taken and
  // given it up again (or a closing call ended), then takes it back.
  void WaitForAnotherCall() noexcept;

  // The holder's CurrentThreadToken, 0 while free.
  std::atomic<uintptr_t> owner_{0};
  // Fields the holder alone reads and writes.
  uint32_t holds_ = 0;
  uint32_t suspended_ = 0;  // calls whose holds are given up for a wait
  bool closed_ = false;
  // Whether the holder may have changed what other calls wait for since it
  // took the gate: false only while a waiting call looks at its condition
  // again, so that waiting calls do not wake each other in turn.
  bool mayHaveChanged_ = true;
  // Threads blocked in Enter; threads that want a wake-up when the gate is
  // given up (any blocked thread).
  std::atomic<uint32_t> entering_{0};
  std::atomic<uint32_t> sleepers_{0};
  Lock lock_;
  Condition released_;
  // Under lock_: the give-ups, while another thread slept, by a call that may
  // have changed something (one that only looked at its condition again is
  // not counted).
  uint64_t releases_ = 0;
};

// Enters a gate for a scope; Entered() is false when the gate was closed.
class GateEntry {
 public:
  explicit GateEntry(CallGate& gate) noexcept : gate_(gate), entered_(gate.Enter()) {}
  ~GateEntry() {
    if (entered_) gate_.Leave();
  }
  GateEntry(const GateEntry&) = delete;
  GateEntry& operator=(const GateEntry&) = delete;
  [[nodiscard]] bool Entered() const noexcept { return entered_; }

 private:
  CallGate& gate_;
  bool entered_;
};

// Gives up the calling thread's holds of a gate for a scope: a wait on
// something outside. Nothing happens for a thread that holds none.
class GateSuspension {
 public:
  explicit GateSuspension(CallGate& gate) noexcept : gate_(gate), holds_(gate.Suspend()) {}
  ~GateSuspension() { gate_.Resume(holds_); }
  GateSuspension(const GateSuspension&) = delete;
  GateSuspension& operator=(const GateSuspension&) = delete;

 private:
  CallGate& gate_;
  uint32_t holds_;
};

}  // namespace Tesk::Platform
