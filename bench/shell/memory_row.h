#pragma once
// The benchmark's memory row: the shell's peak resident memory while one page fires many 40 MiB puts
// together, and while a hostile page abuses the bytes lane; meanwhile a small bridge call has to
// stay quick. Each case reloads the page afterwards, which drops whatever it left in flight.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace teskan::bench {

struct MemoryCase {
    std::string name;
    double peak_mb = 0;      // resident memory over the level before the case
    double peak_goal_mb = 0; // 0: no goal
    double call_ms = 0;      // the longest small-call round trip while the case ran
    double call_goal_ms = 0; // 0: no goal
    int calls = 0;           // small calls made meanwhile
    int calls_unanswered = 0;
    std::string outcome; // what the calls of the case got, in words
};

// Runs the cases in `view`, which shows a hosted page with the bridge, and removes the queue entries
// they stored from the queue of `identifier`. The page is reloaded afterwards.
std::vector<MemoryCase> run_memory_cases(WebKitWebView* view, const std::string& identifier);

void print_memory_cases(const std::vector<MemoryCase>& cases);

} // namespace teskan::bench
