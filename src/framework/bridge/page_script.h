#pragma once
// The page half of the bridge: the script every top frame gets at document start. Internal to the
// framework.

#include <cstddef>
#include <string>
#include <string_view>

namespace teskan::framework {

// The message handler's name: pages post to window.webkit.messageHandlers.<name>.
inline constexpr const char* bridge_channel = "teskan";

// Defines window.__TESKAN__.invoke(command, args, options) in the frame it runs in. Every message
// carries the key; the promise resolves with the reply value and rejects with the error value itself.
// Arrays of at least `lane_min_elements` bytes go by the bytes lane.
std::string bridge_script(std::string_view invoke_key, std::size_t lane_min_elements);

} // namespace teskan::framework
