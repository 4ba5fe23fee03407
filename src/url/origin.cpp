/*
 * Builds, serialises and compares URL origins. A tuple origin carries a scheme, host and port,
 * while an opaque one carries only a numeric identity drawn from a process-wide counter.
 */
#include "url/origin.h"

#include <atomic>

#include "url/scheme.h"

namespace teskan::url {

Origin Origin::tuple(std::string scheme, Host host, std::uint16_t port) {
    Origin origin;
    origin.m_scheme = std::move(scheme);
    origin.m_host = std::move(host);
    origin.m_port = port;
    return origin;
}

Origin Origin::opaque() {
    // The counter starts at 1, so no opaque id equals a tuple's 0. Relaxed order suffices because
    // only the uniqueness of each value matters.
    static std::atomic<std::uint64_t> next_id{1};
    Origin origin;
    origin.m_opaque_id = next_id.fetch_add(1, std::memory_order_relaxed);
    return origin;
}

std::string Origin::serialize() const {
    if (is_opaque()) return "null";
    std::string out = m_scheme + "://" + m_host->serialization();
    if (default_port(m_scheme) != m_port) out += ":" + std::to_string(m_port);
    return out;
}

bool operator==(const Origin& a, const Origin& b) {
    // A tuple's id is 0, so an opaque origin never equals a tuple. Two opaque origins are equal
    // only when they share an id.
    if (a.is_opaque() || b.is_opaque()) return a.m_opaque_id == b.m_opaque_id;
    return a.m_scheme == b.m_scheme && *a.m_host == *b.m_host && a.m_port == b.m_port;
}

} // namespace teskan::url
