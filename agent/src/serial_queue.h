// Jobs of one page session run one after another, in the order posted, on a shared worker pool:
// a page's calls keep the order they had on the plug-in's one thread, and one slow page holds at
// most one worker. A job that must wait names when to run it again; the session's later jobs wait
// behind it, and no worker is held meanwhile.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "worker_pool.h"

namespace agent {

class SerialQueue {
 public:
  // Nothing when the job is done; else the time to run it again.
  using Job = std::function<std::optional<WorkerPool::Clock::time_point>()>;

  explicit SerialQueue(WorkerPool &pool);

  // Safe from any thread. The queue may be destroyed before its jobs run; they still run.
  void post(Job job);

 private:
  struct State {
    std::mutex mutex;
    std::deque<Job> jobs;
    bool running = false;
  };
  static void runFirst(WorkerPool &pool, const std::shared_ptr<State> &state, WorkerPool::Clock::time_point due);

  WorkerPool &pool_;
  std::shared_ptr<State> state_;
};

}  // namespace agent
