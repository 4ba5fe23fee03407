#pragma once
// How long a test waits for something it expects before it gives up: as long as the test itself may
// run. ctest hands every test its time limit in TESKAN_TEST_TIMEOUT (cmake/testing.cmake), so no wait
// inside a test ends it while ctest would still let it run, however loaded the machine; a hang still
// fails, at ctest's limit. Run by hand, without the variable, a test waits ten minutes.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace teskan::test_support {

inline constexpr std::chrono::seconds patience_by_hand{600};

inline std::chrono::seconds patience() {
    static const std::chrono::seconds value = [] {
        const char* text = std::getenv("TESKAN_TEST_TIMEOUT");
        if (!text || !*text) return patience_by_hand;
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end == text || !(seconds > 0)) return patience_by_hand;
        // Up to the next whole second: never shorter than the limit.
        return std::chrono::seconds(static_cast<long long>(std::ceil(std::min(seconds, 1e9))));
    }();
    return value;
}

} // namespace teskan::test_support
