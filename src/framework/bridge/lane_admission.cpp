/*
 * Admits a web view's lane calls in arrival order, within a budget of open calls and announced
 * bytes. enter opens a call only when none is waiting and it fits, else queues it; leave frees a
 * call, then let_in opens waiting calls from the front while they fit.
 */
#include "framework/bridge/lane_admission.h"

#include <algorithm>

namespace teskan::framework {

// With nothing open, any size fits; otherwise checking bytes against the budget first keeps the
// subtraction from wrapping.
bool LaneAdmission::fits(std::size_t bytes) const {
    if (m_open.empty()) return true;
    return m_open.size() < m_budget.calls && bytes <= m_budget.bytes &&
           m_open_bytes <= m_budget.bytes - bytes;
}

bool LaneAdmission::enter(Id id, std::size_t bytes) {
    if (m_waiting.empty() && fits(bytes)) {
        m_open.emplace(id, bytes);
        m_open_bytes += bytes;
        return true;
    }
    m_waiting.push_back(Waiting{id, bytes});
    return false;
}

std::vector<LaneAdmission::Id> LaneAdmission::leave(Id id) {
    if (auto it = m_open.find(id); it != m_open.end()) {
        m_open_bytes -= it->second;
        m_open.erase(it);
    } else {
        auto waiting =
            std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiting& w) { return w.id == id; });
        // An unknown id changes nothing and lets no one in.
        if (waiting == m_waiting.end()) return {};
        m_waiting.erase(waiting);
    }
    return let_in();
}

std::vector<LaneAdmission::Id> LaneAdmission::let_in() {
    std::vector<Id> admitted;
    // In the order they came: a large call is not overtaken by smaller ones behind it.
    while (!m_waiting.empty() && fits(m_waiting.front().bytes)) {
        const Waiting next = m_waiting.front();
        m_waiting.pop_front();
        m_open.emplace(next.id, next.bytes);
        m_open_bytes += next.bytes;
        admitted.push_back(next.id);
    }
    return admitted;
}

} // namespace teskan::framework
