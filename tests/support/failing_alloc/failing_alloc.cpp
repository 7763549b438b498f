/*
 * Replaces the program's global operator new and delete with versions that number each allocation
 * and can make a chosen one fail. A sweep first runs the call undisturbed to learn how many
 * allocations it makes, then repeats it with the failure placed at successive positions. The
 * counter and the target are shared by the whole process, so allocations of other threads count
 * too.
 */
#include "failing_alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "OMKErrorState.h"

namespace {

// Constant-initialized, so allocations made by static constructors already find valid values.
std::atomic<std::size_t> g_count{0};
std::atomic<std::size_t> g_failAt{0};

void *allocate(std::size_t size, std::size_t alignment) {
  const std::size_t n = g_count.fetch_add(1) + 1;
  // Numbers start at 1, so a target of 0 matches none. Equality fails just one allocation: with
  // target 3 the third throws and the fourth succeeds again.
  if (n == g_failAt.load()) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhausted memory.
  if (size == 0) size = 1;
  // aligned_alloc gets a size rounded up to a multiple of the alignment: 100 bytes at 64 become
  // 128. The plain forms pass alignment 0 and so use malloc.
  void *p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

template <typename F>
void *orNull(F &&allocation) noexcept {
  // The nothrow forms report failure as null; an exception leaving a noexcept function would end
  // the program.
  try {
    return allocation();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void *operator new(std::size_t size) { return allocate(size, 0); }
void *operator new[](std::size_t size) { return allocate(size, 0); }
void *operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void *operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return orNull([&] { return allocate(size, 0); });
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return orNull([&] { return allocate(size, 0); });
}
void *operator new(std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return orNull([&] { return allocate(size, static_cast<std::size_t>(a)); });
}
void *operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return orNull([&] { return allocate(size, static_cast<std::size_t>(a)); });
}
// Memory from malloc and from aligned_alloc is both released by std::free, so every form of delete
// can do the same.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace omk::test {
namespace {

// Restarts the count; the n-th allocation from now on throws (n 0: none does).
void failNthAllocation(std::size_t n) {
  // Disarmed before the count restarts, so an allocation in between cannot hit the old target.
  g_failAt.store(0);
  g_count.store(0);
  g_failAt.store(n);
}

// Allocations since the last failNthAllocation.
std::size_t allocationCount() { return g_count.load(); }

}  // namespace

void sweepAllocationFailures(const std::function<void()> &prepare, const std::function<int()> &call,
                             std::size_t runs, const std::function<void(int status, bool reached)> &check) {
  if (prepare) prepare();
  // Restarts the count after prepare, whose allocations must not be part of the total.
  failNthAllocation(0);
  call();
  const std::size_t total = allocationCount();
  // A total of 1000 with 120 runs gives step 8, so n is 1, 9, 17 up to 993; a total of 50 gives
  // step 1 and tries each one. With a total of 0 the loop never runs.
  const std::size_t step = std::max<std::size_t>(1, total / std::max<std::size_t>(1, runs));
  for (std::size_t n = 1; n <= total; n += step) {
    if (prepare) prepare();
    failNthAllocation(n);
    const int status = call();
    // Read before the next line resets the count. That reset also disarms the failure, so check
    // can allocate freely.
    const bool reached = allocationCount() >= n;
    failNthAllocation(0);
    check(status, reached);
  }
}

void AllocationSweep::run(const std::function<void()> &prepare, const std::function<int()> &call,
                          std::size_t runs) {
  sweepAllocationFailures(
      [&] {
        if (prepare) prepare();
        OMKErrorState *state = getErrorState();
        // Cleared after prepare, so codes it recorded are not taken for those of the call.
        state->lastCode = 0;
        state->codeHistory.clear();
        state->codeLines = 0;
      },
      call, runs, [&](int status, bool wasReached) {
        reached += wasReached;
        // A run can reach its failure and still answer 0; it then counts as reached but not as
        // failed.
        if (status == 0) return;
        ++failed;
        EXPECT_NE(getErrorState()->lastCode, 0) << "status " << status << " not recorded";
        // The newline keeps a longer code that begins with the same digits from matching.
        outOfMemory += getErrorState()->codeHistory.find("450002\n") != std::string::npos;
      });
}

}  // namespace omk::test
