#pragma once
// The bridge's wire protocol, written once: the C++ side uses these names, and the page half gets
// the same values through the placeholders of its template. Internal to the framework.
//
// Page to framework, one script message: key NUL kind command NUL headers NUL payload.
// Framework to page, one string: a frame code, then the frame's text.

#include <cstddef>
#include <string_view>

namespace teskan::framework::protocol {

// The kind of a message.
inline constexpr char message_json = 'j';  // the payload is the JSON text of the arguments
inline constexpr char message_bytes = 'b'; // the payload is base64 of raw bytes
inline constexpr char message_lane = 'J';  // a lane field, NUL, then the JSON text of the arguments

// The code of a frame.
inline constexpr char frame_rejected = '0';    // the JSON text of the rejection value
inline constexpr char frame_resolved = '1';    // the JSON text of the reply
inline constexpr char frame_bytes_reply = '2'; // the reply's text and where its bytes wait on the lane
inline constexpr char frame_token = 'T';       // the token under which the call's bytes are posted
inline constexpr char frame_more = '+';        // the piece was taken: post the next one

// Requests on the private scheme under this path belong to the bytes lane.
inline constexpr std::string_view lane_path = "/__bridge/";
// Below it: POST call/<token> brings a piece of a call's bytes, GET reply/<token> fetches a reply's.
inline constexpr std::string_view lane_call = "call/";
inline constexpr std::string_view lane_reply = "reply/";

// The largest piece of a call's bytes in one request.
inline constexpr std::size_t lane_piece_bytes = 4u << 20;

} // namespace teskan::framework::protocol
