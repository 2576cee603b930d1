/*
 * Keeps an arrival count and two end flags under one mutex, with one condition variable notified
 * on every change. Hold counts its thread in and wakes WaitForArrivals, then blocks until Release
 * or Fail sets a flag. No flag is ever cleared, so every later Hold returns at once.
 */
#include "testing/held_requests.h"

namespace Tesk::Testing {

bool HeldRequests::WaitForArrivals(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return arrived_ >= count; });
}

size_t HeldRequests::Arrived() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return arrived_;
}

void HeldRequests::Release() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void HeldRequests::Fail() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    failed_ = true;
  }
  changed_.notify_all();
}

bool HeldRequests::Released() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return released_;
}

bool HeldRequests::Holding() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return !released_ && !failed_;
}

HeldRequests::Outcome HeldRequests::Hold() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++arrived_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return released_ || failed_; });
  // Fail wins when both flags are set.
  return failed_ ? Outcome::Failed : Outcome::Answered;
}

}  // namespace Tesk::Testing
