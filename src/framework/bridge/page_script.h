#pragma once
// The page half of the bridge: the script every top frame gets at document start. Internal to the
// framework.

#include <cstddef>
#include <string>
#include <vector>

namespace teskan::framework {

// The message handler's name: pages post to window.webkit.messageHandlers.<name>.
inline constexpr const char* bridge_channel = "teskan";

// What the page half is told of this run and of the application's commands.
struct PageScriptOptions {
    std::string invoke_key; // every message carries it
    // Arrays of at least this many bytes among the arguments of a lane command go by the bytes lane.
    std::size_t lane_min_elements = 0;
    std::vector<std::string> lane_commands; // the only commands whose byte arrays may take the lane
    // The page sees their answers in the order it made the calls, each after those of every earlier one.
    std::vector<std::string> ordered_commands;
};

// Defines window.__TESKAN__.invoke(command, args, options) in the frame it runs in. The promise
// resolves with the reply value and rejects with the error value itself.
std::string bridge_script(const PageScriptOptions& options);

} // namespace teskan::framework
