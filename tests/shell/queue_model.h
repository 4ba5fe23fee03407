#pragma once
// The queue as it must look from a page when its commands run one after another, in the order they
// were called: a sequential model of put, get, remove, list, stats and location in memory, and the
// page's side of the same words. A payload is named by its length and a fill rather than written out,
// and an answer travels back as a short summary, so a 40 MiB entry never becomes test data.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace teskan::shell::testing {

// Byte i of a payload is (fill + 7 i + i / 8192) mod 256: no two neighbours alike, and no period a
// shifted or cut payload could hide in.
struct Payload {
    std::size_t length = 0;
    unsigned fill = 0;
};

struct QueueOp {
    enum class Command { Put, Get, Remove, List, Stats, Location };
    Command command = Command::List;
    std::string key; // of a put, get or remove
    Payload payload; // of a put
};

QueueOp put(std::string key, std::size_t length, unsigned fill = 0);
QueueOp get(std::string key);
QueueOp remove(std::string key);
QueueOp list();
QueueOp stats();
QueueOp location();

// "put k 70000/3", for failure messages.
std::string describe(const QueueOp& op);

// The ops as the page's driver reads them: [{"command":"queue_put","key":..,"kind":..,"length":..,
// "fill":..},...].
std::string ops_json(const std::vector<QueueOp>& ops);

// The page's functions payload(length, fill), which makes a payload's bytes as a plain array, and
// summary(value), which writes an answer as the model does:
//   null                       null
//   an entry                   key kind length hash   (hash: FNV-1a of the payload, in hex)
//   a list of entries          [entry,entry,...]
//   any other value            its JSON text
// A rejection is written "error: " and its text by the driver.
extern const std::string_view page_functions;

// Every put stores its entry under the kind "note".
inline constexpr std::string_view entry_kind = "note";

class SequentialQueue {
  public:
    // `location`: what queue_location answers.
    explicit SequentialQueue(std::string location);

    // The answer to `op` run after every op before it, as summary() writes it.
    std::string run(const QueueOp& op);
    // What queue_list answers now.
    std::string listing();

  private:
    std::string entry_summary(const std::string& key, const Payload& payload);
    // The size of the entry file, the compact JSON {"key":..,"kind":..,"payload":[..]}.
    std::uint64_t file_size(const std::string& key, const Payload& payload);
    const std::pair<std::uint32_t, std::uint64_t>& hash_and_text_size(const Payload& payload);

    std::string m_location;
    std::map<std::string, Payload> m_entries;
    // By length and fill: the payload's hash and the length of its JSON array text.
    std::map<std::pair<std::size_t, unsigned>, std::pair<std::uint32_t, std::uint64_t>> m_known;
};

} // namespace teskan::shell::testing
