// Group commit: callers that arrive while a transaction is being committed wait, and when it ends one
// of them runs everything that waited in the next transaction, so one disk flush serves them all.
// Nothing waits to collect a batch: a caller alone runs its operation at once on its own thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace omk::relay {

template <typename Operation>
class CommitGroup {
 public:
  // Runs one batch in one transaction and sets each operation's result; must not throw. Called by
  // one thread at a time.
  using RunBatch = std::function<void(std::span<Operation *const>)>;

  explicit CommitGroup(RunBatch run) : m_run(std::move(run)) {}

  // Returns once the batch holding op has run, on this thread or on the one committing for it.
  void submit(Operation &op) {
    std::unique_lock lock(m_mutex);
    // Batches leave the queue in order, so op's batch has run once that many operations have.
    m_waiting.push_back(&op);
    const uint64_t ticket = m_queued++;
    while (m_leading) {
      m_finished.wait(lock);
      if (ticket < m_completed) return;
    }
    // No one is committing: this caller commits everything waiting, then hands over and goes back
    // to its own request. Whatever queued meanwhile is committed by one of its callers, so no
    // caller waits on more than the commit before its own.
    m_leading = true;
    m_batch.swap(m_waiting);
    lock.unlock();
    m_run(m_batch);
    lock.lock();
    m_completed += m_batch.size();
    m_batch.clear();
    m_leading = false;
    m_finished.notify_all();
  }

  // Operations queued behind the batch that is running.
  size_t waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting.size();
  }

 private:
  RunBatch m_run;
  mutable std::mutex m_mutex;
  std::condition_variable m_finished;
  std::vector<Operation *> m_waiting;
  std::vector<Operation *> m_batch;  // kept, with its capacity, between batches
  uint64_t m_queued = 0;
  uint64_t m_completed = 0;
  bool m_leading = false;
};

}  // namespace omk::relay
