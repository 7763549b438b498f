// A seam below the exported edges: programs that link omk_failing_alloc get an operator new that
// counts allocations and can be told to fail one of them with std::bad_alloc, as a machine out of
// memory would.
#pragma once

#include <cstddef>
#include <functional>

namespace omk::test {

// Runs `call` once to count its allocations, then again with one of them failing, for up to
// `runs` allocations spread over the count. `prepare` (may be empty) runs before each call with
// nothing failing; `check` sees each failing run's status and whether the failure was reached.
void sweepAllocationFailures(const std::function<void()> &prepare, const std::function<int()> &call,
                             std::size_t runs, const std::function<void(int status, bool reached)> &check);

// A sweep over an exported call of the core: before each run the error record is emptied; a run
// that fails must have recorded its failure (checked with EXPECT). The counts tell whether the
// faults were reached and came out as OMK_ERR_ALLOCATE.
struct AllocationSweep {
  int reached = 0;      // runs whose failing allocation was reached
  int failed = 0;       // runs that answered non-zero
  int outOfMemory = 0;  // runs that recorded 450002

  void run(const std::function<void()> &prepare, const std::function<int()> &call, std::size_t runs = 120);
};

}  // namespace omk::test
