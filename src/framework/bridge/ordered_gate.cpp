/*
 * Keeps a FIFO of places, numbered from m_next and given a step now or later. run_ready runs steps
 * from the front until it meets a place with no step, so one unfilled place holds back all behind
 * it. m_waiting_weight sums the weights of filled entries still in line.
 */
#include "framework/bridge/ordered_gate.h"

#include <algorithm>
#include <utility>

namespace teskan::framework {

void OrderedGate::pass(Step step, std::size_t weight) {
    // Straight through only when the line is empty and no step runs; a call made inside a step is
    // queued and runs after that step returns.
    if (m_entries.empty() && !m_running) {
        step();
        return;
    }
    m_entries.push_back(Entry{m_next++, std::move(step), weight});
    m_waiting_weight += weight;
    run_ready();
}

OrderedGate::Place OrderedGate::reserve() {
    m_entries.push_back(Entry{m_next, std::nullopt, 0});
    return m_next++;
}

void OrderedGate::fill(Place place, Step step, std::size_t weight) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [place](const Entry& e) { return e.place == place; });
    // An unknown or already filled place is left alone.
    if (it == m_entries.end() || it->step) return;
    it->step = std::move(step);
    it->weight = weight;
    m_waiting_weight += weight;
    run_ready();
}

void OrderedGate::drop(Place place) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [place](const Entry& e) { return e.place == place; });
    if (it == m_entries.end()) return;
    // An unfilled place weighs 0, so this takes off only what fill added.
    m_waiting_weight -= it->weight;
    m_entries.erase(it);
    run_ready();
}

void OrderedGate::run_ready() {
    // A step may pass, fill or drop in turn: it joins the line instead of running inside this one.
    if (m_running) return;
    m_running = true;
    // Example: reserve() gives 1 and pass(A) becomes 2 and waits; fill(1, B) then runs B, then A.
    while (!m_entries.empty() && m_entries.front().step) {
        Entry entry = std::move(m_entries.front());
        m_entries.pop_front();
        m_waiting_weight -= entry.weight;
        (*entry.step)();
    }
    m_running = false;
}

} // namespace teskan::framework
