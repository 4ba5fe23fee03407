#pragma once
// Which of one web view's lane calls may bring their bytes now. Calls are let in in the order they
// came, while what they announced fits in the view's budget and few enough are open; the others wait
// for their token, so that a page that sends more than the budget gets backpressure, not errors. The
// first call in line is always let in when none is open, however large. No GTK here; main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace teskan::framework {

struct LaneBudget {
    std::size_t bytes = 0; // announced bytes of the calls let in and not yet left
    std::size_t calls = 0; // calls let in and not yet left
};

class LaneAdmission {
  public:
    using Id = std::uint64_t;

    explicit LaneAdmission(LaneBudget budget) : m_budget(budget) {}

    // A call that announced `bytes` joins the line; whether it is let in at once.
    bool enter(Id id, std::size_t bytes);
    // The call no longer holds its bytes (it ended, or was given up), or left the line before it was
    // let in; the calls let in by that, in order. An unknown id is ignored.
    std::vector<Id> leave(Id id);

    std::size_t open_bytes() const { return m_open_bytes; }
    std::size_t open_calls() const { return m_open.size(); }
    std::size_t waiting_calls() const { return m_waiting.size(); }

  private:
    struct Waiting {
        Id id;
        std::size_t bytes;
    };
    bool fits(std::size_t bytes) const;
    std::vector<Id> let_in();

    const LaneBudget m_budget;
    std::map<Id, std::size_t> m_open;
    std::deque<Waiting> m_waiting;
    std::size_t m_open_bytes = 0;
};

} // namespace teskan::framework
