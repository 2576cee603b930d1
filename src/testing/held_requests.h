// HeldRequests: outgoing requests of the plug-in that a test holds inside the
// host until it lets them go, to make an interleaving happen on purpose: while
// a purchase waits at the service, the test reads, changes the session or
// delivers an event, and then lets the purchase's answer come.
//
// Threads: every function may be called from any thread. A held request
// blocks the plug-in's call on the thread that made it; the test drives the
// plug-in meanwhile from other threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace Tesk::Testing {

class HeldRequests {
 public:
  // How a held request ends.
  enum class Outcome { Answered, Failed };

  // Waits until `count` requests have arrived and are held (or were held);
  // false when `timeout` passes first.
  [[nodiscard]] bool WaitForArrivals(size_t count = 1,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // How many requests have arrived so far.
  [[nodiscard]] size_t Arrived() const;
  // Lets every held request, and every later one that matches, go on to its
  // answer. Holding ends.
  void Release();

  // --- For the host ---

  // Holds the calling thread until Release or Fail; Failed when the host
  // shuts down.
  Outcome Hold();
  // Ends holding: every held request, and every later one, fails (the host
  // shuts down).
  void Fail();
  [[nodiscard]] bool Holding() const;
  [[nodiscard]] bool Released() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t arrived_ = 0;
  bool released_ = false;
  bool failed_ = false;
};

}  // namespace Tesk::Testing
