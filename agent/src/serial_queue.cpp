/*
 * Runs a queue's jobs as a chain of pool tasks, each posting the next. The mutex-guarded running
 * flag says a chain exists, so post starts one only when none does.
 */
#include "serial_queue.h"

namespace agent {

SerialQueue::SerialQueue(WorkerPool &pool) : pool_(pool), state_(std::make_shared<State>()) {}

void SerialQueue::post(Job job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    if (state_->running) return;
    state_->running = true;
  }
  runFirst(pool_, state_, WorkerPool::Clock::now());
}

void SerialQueue::runFirst(WorkerPool &pool, const std::shared_ptr<State> &state, WorkerPool::Clock::time_point due) {
  pool.postAt(due, [&pool, state] {
    Job *job;
    {
      // Only this runner touches the front while running is set; posts append behind it.
      std::lock_guard lock(state->mutex);
      job = &state->jobs.front();
    }
    // Runs unlocked, so posts can go on meanwhile; appending to a deque leaves the pointer to its
    // front valid.
    if (auto again = (*job)()) return runFirst(pool, state, *again);
    {
      std::lock_guard lock(state->mutex);
      state->jobs.pop_front();
      if (state->jobs.empty()) {
        state->running = false;
        return;
      }
    }
    runFirst(pool, state, WorkerPool::Clock::now());
  });
}

}  // namespace agent
