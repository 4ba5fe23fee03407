#pragma once
// The highest resident set size of this process while a case runs, sampled on a thread of its own:
// VmHWM cannot be reset per case, and the main loop must stay free to serve the page meanwhile.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <thread>

namespace teskan::bench {

// Resident bytes now; 0 when /proc cannot tell.
inline std::size_t resident_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long size = 0, resident = 0;
    int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

class PeakRss {
  public:
    // Hands freed memory back first, so that what an earlier case left in the allocator neither
    // counts in the base nor hides this case's growth.
    PeakRss() {
        ::malloc_trim(0);
        m_base = resident_bytes();
        m_peak = m_base;
        m_sampler = std::thread([this] {
            while (!m_stop.load()) {
                m_peak.store(std::max(m_peak.load(), resident_bytes()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    PeakRss(const PeakRss&) = delete;
    PeakRss& operator=(const PeakRss&) = delete;
    ~PeakRss() { stop(); }

    // The peak over the base in MB (10^6 bytes); sampling ends with the first call.
    double stop() {
        if (m_sampler.joinable()) {
            m_stop.store(true);
            m_sampler.join();
            m_peak.store(std::max(m_peak.load(), resident_bytes()));
        }
        return static_cast<double>(m_peak.load() - m_base) / 1e6;
    }

  private:
    std::size_t m_base = 0;
    std::atomic<std::size_t> m_peak{0};
    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
};

} // namespace teskan::bench
