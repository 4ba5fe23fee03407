#pragma once
// What is in flight on the bridge's bytes lane, each under a fresh unguessable token and bound to the
// web view and page origin of the call it belongs to. No GTK here; used on the main thread only.

#include "base/result.h"
#include "framework/random_token.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace teskan::framework {

// 128 bits from the system's random source.
inline constexpr std::size_t lane_token_bytes = 16;

enum class LaneRefusal { Unknown, Foreign };

template <class T> class LaneTokens {
  public:
    // Whatever identifies the web view a call came from.
    using Owner = const void*;

    // Keeps the value under a new token for the caller `owner` at `origin`.
    std::string put(Owner owner, std::string origin, T value) {
        std::string token = random_token(lane_token_bytes);
        put(token, owner, std::move(origin), std::move(value));
        return token;
    }
    // The same under a token made beforehand with random_token(lane_token_bytes).
    void put(std::string token, Owner owner, std::string origin, T value) {
        m_entries.insert_or_assign(std::move(token), Entry{owner, std::move(origin), std::move(value)});
    }

    // Takes the value out, once. Refused, and left in place, when the token is asked for by another
    // web view, or by a request whose Origin header names another origin than the call's.
    Result<T, LaneRefusal> take(std::string_view token, Owner owner, std::optional<std::string_view> origin) {
        Result<T*, LaneRefusal> found = find(token, owner, origin);
        if (!found) return Err(found.error());
        T value = std::move(**found);
        m_entries.erase(m_entries.find(token));
        return value;
    }

    // The same checks, leaving the value in place.
    Result<T*, LaneRefusal> find(std::string_view token, Owner owner,
                                 std::optional<std::string_view> origin) {
        auto it = m_entries.find(token);
        if (it == m_entries.end()) return Err(LaneRefusal::Unknown);
        if (it->second.owner != owner || (origin && *origin != it->second.origin))
            return Err(LaneRefusal::Foreign);
        return &it->second.value;
    }

    // Drops the value when `owner` holds the token; whether it did.
    bool drop(std::string_view token, Owner owner) {
        auto it = m_entries.find(token);
        if (it == m_entries.end() || it->second.owner != owner) return false;
        m_entries.erase(it);
        return true;
    }

    // Everything of a web view whose page went away.
    void drop_owner(Owner owner) {
        std::erase_if(m_entries, [owner](const auto& entry) { return entry.second.owner == owner; });
    }

    std::size_t size() const { return m_entries.size(); }

  private:
    struct Entry {
        Owner owner;
        std::string origin;
        T value;
    };
    std::map<std::string, Entry, std::less<>> m_entries;
};

} // namespace teskan::framework
