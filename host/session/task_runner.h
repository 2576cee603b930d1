// TaskRunner: threads of its own that run the tasks given to them, each once,
// in the order of their due times; tasks due at the same time run in the
// order they were posted. With one thread the tasks run one after another in
// that order; with several, that is the order in which they start.
//
// Threads: every function may be called from any thread, but never from one
// of the runner's own tasks (Join would wait for itself).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Tesk::DevHost {

class TaskRunner {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  // `name` names the threads ("name-1", ... when there are several), as tools
  // like top and gdb show them (at most 15 characters with the number).
  TaskRunner(std::string name, size_t threads);
  // Closes, drops what has not started and joins.
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Starts the threads; tasks posted before wait for it. Once only.
  void Start();
  // Queues `task` to run as soon as a thread is free (`PostAt`: not before
  // `due`). False, with the task dropped, once the runner is closed.
  bool Post(Task task) { return PostAt(Clock::time_point::min(), std::move(task)); }
  bool PostAt(Clock::time_point due, Task task);
  // Refuses every later post; what is queued still runs.
  void Close();
  // Drops every task that has not started (destroying it on this thread);
  // returns how many.
  size_t CancelPending();
  // Closes, lets the threads run what is queued (waiting for due times) and
  // finish the tasks running, and joins them. Without threads (not started),
  // what is queued is dropped.
  void Join();

  // Tasks queued and not started.
  [[nodiscard]] size_t Pending() const;

 private:
  void Run();

  std::string name_;
  size_t threadCount_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // By due time, then by the order posted.
  std::map<std::pair<Clock::time_point, uint64_t>, Task> queue_;
  uint64_t nextNumber_ = 0;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace Tesk::DevHost
