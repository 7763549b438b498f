// A few threads that run page calls, so a call waiting on a slow relay holds one of them and never
// the thread that answers every other request. A job may be due later; waiting for it holds no thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace agent {

class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WorkerPool(size_t threads);
  // Runs every job already posted (each when it is due), then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  void post(std::function<void()> job) { postAt(Clock::now(), std::move(job)); }
  // Jobs due at the same time run in the order posted.
  void postAt(Clock::time_point due, std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace agent
