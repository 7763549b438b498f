#include "worker_pool.h"

namespace agent {

WorkerPool::WorkerPool(size_t threads) {
  if (threads == 0) threads = 1;
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto &t : threads_) t.join();
}

void WorkerPool::postAt(Clock::time_point due, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace(due, std::move(job));
  }
  // Every worker looks again: a job due sooner than the one a worker waits for must not wait behind it.
  wake_.notify_all();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) return;
      wake_.wait(lock);
      continue;
    }
    auto first = jobs_.begin();
    // A copy: another worker may take the job while this one waits.
    const Clock::time_point due = first->first;
    if (due > Clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    std::function<void()> job = std::move(first->second);
    jobs_.erase(first);
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace agent
