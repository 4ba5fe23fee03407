#pragma once
// The lane field of a "J" message: what a call by the bytes lane, or a page that gave the lane up,
// asks for. No GTK here.

#include "base/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace teskan::framework {

// A JSON object with any of
//   "bytes": [[name, length], ...]  the members sent as bytes; the message is a call by the lane
//   "abandon": token                the lane call this JSON call replaces
//   "reply": token                  not a call: send the reply held under the token as JSON text
struct LaneField {
    std::vector<std::pair<std::string, std::size_t>> bytes;
    std::optional<std::string> abandon;
    std::optional<std::string> reply;
};
Result<LaneField> parse_lane_field(std::string_view text);

} // namespace teskan::framework
