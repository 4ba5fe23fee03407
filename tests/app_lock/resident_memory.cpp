/*
 * Measures how far this process's peak resident memory rises above its level at construction,
 * reading VmRSS and VmHWM from /proc/self/status.
 */
#include "resident_memory.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace teskan::app_lock::testing {
namespace {

// A "Name:  123 kB" line of /proc/self/status, in bytes.
std::size_t status_bytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
    ADD_FAILURE() << name << " is not in /proc/self/status";
    return 0;
}

} // namespace

PeakGrowth::PeakGrowth() {
    std::ofstream("/proc/self/clear_refs") << "5";
    m_start = status_bytes("VmRSS");
}

std::size_t PeakGrowth::bytes() const {
    const std::size_t peak = status_bytes("VmHWM");
    return peak > m_start ? peak - m_start : 0;
}

} // namespace teskan::app_lock::testing
