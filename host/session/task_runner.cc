#include "session/task_runner.h"

#include <pthread.h>

namespace Tesk::DevHost {

TaskRunner::TaskRunner(std::string name, size_t threads)
    : name_(std::move(name)), threadCount_(threads) {}

TaskRunner::~TaskRunner() {
  Close();
  CancelPending();
  Join();
}

void TaskRunner::Start() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!threads_.empty()) return;
  for (size_t i = 0; i < threadCount_; ++i) {
    threads_.emplace_back([this] { Run(); });
    const std::string name =
        (threadCount_ > 1 ? name_ + "-" + std::to_string(i + 1) : name_).substr(0, 15);
    pthread_setname_np(threads_.back().native_handle(), name.c_str());
  }
}

bool TaskRunner::PostAt(Clock::time_point due, Task task) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_) return false;
    queue_.emplace(std::make_pair(due, nextNumber_++), std::move(task));
  }
  // Every thread: the new task may be due before the one a thread waits for.
  wake_.notify_all();
  return true;
}

void TaskRunner::Close() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
}

size_t TaskRunner::CancelPending() {
  std::map<std::pair<Clock::time_point, uint64_t>, Task> dropped;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: a task's captures may post or cancel again.
  return dropped.size();
}

void TaskRunner::Join() {
  Close();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
  CancelPending();
}

size_t TaskRunner::Pending() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return queue_.size();
}

void TaskRunner::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (closed_) return;
      wake_.wait(lock);
      continue;
    }
    const auto first = queue_.begin();
    const Clock::time_point due = first->first.first;
    if (due > Clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    Task task = std::move(first->second);
    queue_.erase(first);
    lock.unlock();
    task();
    // Destroyed before the next is taken: what it holds goes with its run.
    task = nullptr;
    lock.lock();
  }
}

}  // namespace Tesk::DevHost
