#pragma once
// How far this process's resident memory has risen, read from /proc/self/status, for tests that check a
// flood of input leaves it flat.

#include <cstddef>

namespace teskan::app_lock::testing {

class PeakGrowth {
  public:
    // Starts the kernel's record of the peak over from what is resident now. Where the kernel does not
    // allow that, an earlier, higher peak counts too and the growth reads high, never low.
    PeakGrowth();
    // The highest the resident set has been since the start, less what it was then.
    std::size_t bytes() const;

  private:
    std::size_t m_start = 0;
};

} // namespace teskan::app_lock::testing
