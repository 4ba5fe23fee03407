#pragma once
// Calls of ordered commands go on in the order their messages arrived, whichever way their arguments
// travel. A call whose bytes are still on their way holds a place, and the calls behind it wait until
// it is whole or given up. No GTK here; main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace teskan::framework {

class OrderedGate {
  public:
    using Step = std::function<void()>;
    using Place = std::uint64_t;

    // Runs `step` at once when nothing waits before it, else when its turn comes. `weight` (what the
    // call holds, in bytes) counts toward waiting_weight() while it waits.
    void pass(Step step, std::size_t weight = 0);
    // A place for a call that is not whole yet.
    Place reserve();
    // The call at `place` is whole: `step` runs at its turn.
    void fill(Place place, Step step, std::size_t weight = 0);
    // The call at `place` was given up; the calls behind it go on. An unknown place is ignored.
    void drop(Place place);

    // What the calls that wait hold, and whether any call waits or holds a place.
    std::size_t waiting_weight() const { return m_waiting_weight; }
    bool empty() const { return m_entries.empty(); }

  private:
    struct Entry {
        Place place;
        std::optional<Step> step; // none while the call is not whole
        std::size_t weight;
    };
    void run_ready();

    std::deque<Entry> m_entries;
    Place m_next = 1;
    std::size_t m_waiting_weight = 0;
    bool m_running = false;
};

} // namespace teskan::framework
