/*
 * Implements the sequential queue model and the op helpers the order test uses. Ops are built by
 * put, get, remove, list, stats and location, named by describe and handed to the page as JSON by
 * ops_json. page_functions is the page-side code whose payload, hash and summary must agree
 * character for character with payload_byte and entry_summary here. SequentialQueue keeps
 * key-to-Payload entries in a std::map and answers each op as summary() would on the page. It
 * derives hashes and file sizes from (length, fill) without building the bytes, caching them per
 * pair in m_known.
 */
#include "queue_model.h"

#include "base/json_string.h"

#include <cstdio>

namespace teskan::shell::testing {
namespace {

// Maps each command to the bridge command the page invokes; the same name opens describe's text
// and fills ops_json's "command" field.
const char* command_name(QueueOp::Command command) {
    switch (command) {
    case QueueOp::Command::Put:
        return "queue_put";
    case QueueOp::Command::Get:
        return "queue_get";
    case QueueOp::Command::Remove:
        return "queue_remove";
    case QueueOp::Command::List:
        return "queue_list";
    case QueueOp::Command::Stats:
        return "queue_stats";
    case QueueOp::Command::Location:
        return "queue_location";
    }
    // Reached only for a value outside the enum; it gives an empty name.
    return "";
}

std::uint8_t payload_byte(const Payload& payload, std::size_t i) {
    // Must match the page's payload(); i >> 13 adds one every 8192 bytes. With fill 3, byte 8192
    // is (3 + 57344 + 1) & 255 = 4.
    return static_cast<std::uint8_t>((payload.fill + 7 * i + (i >> 13)) & 255);
}

// The one refusal the tests make: a key with a slash.
const std::string refused_key =
    "error: a queue key may contain only letters, digits, dash, underscore and dot";

} // namespace

// Runs in the page ahead of the driver. Math.imul and >>> 0 keep the hash in unsigned 32-bit
// arithmetic like hash_and_text_size. The "payload" in value test tells an entry from a stats
// object.
const std::string_view page_functions = R"js(
function payload(length, fill) {
  const bytes = new Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (fill + 7 * i + (i >> 13)) & 255;
  return bytes;
}
function hash(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
  return (h >>> 0).toString(16);
}
function summary(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "[" + value.map(summary).join(",") + "]";
  if (typeof value === "object" && "payload" in value)
    return value.key + " " + value.kind + " " + value.payload.length + " " + hash(value.payload);
  return JSON.stringify(value);
}
)js";

QueueOp put(std::string key, std::size_t length, unsigned fill) {
    return {QueueOp::Command::Put, std::move(key), {length, fill}};
}
QueueOp get(std::string key) {
    return {QueueOp::Command::Get, std::move(key), {}};
}
QueueOp remove(std::string key) {
    return {QueueOp::Command::Remove, std::move(key), {}};
}
QueueOp list() {
    return {QueueOp::Command::List, {}, {}};
}
QueueOp stats() {
    return {QueueOp::Command::Stats, {}, {}};
}
QueueOp location() {
    return {QueueOp::Command::Location, {}, {}};
}

// put("k", 70000, 3) gives "queue_put k 70000/3"; list gives just "queue_list", since its key is
// empty.
std::string describe(const QueueOp& op) {
    std::string text = command_name(op.command);
    if (!op.key.empty()) text += " " + op.key;
    if (op.command == QueueOp::Command::Put)
        text += " " + std::to_string(op.payload.length) + "/" + std::to_string(op.payload.fill);
    return text;
}

std::string ops_json(const std::vector<QueueOp>& ops) {
    std::string out = "[";
    for (const QueueOp& op : ops) {
        if (out.size() > 1) out += ",";
        // Every op carries key, kind, length and fill even where unused; json_string escapes the
        // key so any text stays valid JSON.
        out += R"({"command":")" + std::string(command_name(op.command)) + R"(","key":)" +
               json_string(op.key) + R"(,"kind":)" + json_string(entry_kind) + R"(,"length":)" +
               std::to_string(op.payload.length) + R"(,"fill":)" + std::to_string(op.payload.fill) + "}";
    }
    return out + "]";
}

SequentialQueue::SequentialQueue(std::string location) : m_location(std::move(location)) {}

// Applies op to the in-memory state and returns the text the page's summary() should have produced
// for the same call.
std::string SequentialQueue::run(const QueueOp& op) {
    switch (op.command) {
    case QueueOp::Command::Put:
        // The refusal returns before storing, so m_entries keeps whatever it held.
        if (op.key.find('/') != std::string::npos) return refused_key;
        // A later put under the same key replaces the earlier payload.
        m_entries[op.key] = op.payload;
        return "null";
    case QueueOp::Command::Get: {
        auto it = m_entries.find(op.key);
        return it == m_entries.end() ? "null" : entry_summary(it->first, it->second);
    }
    case QueueOp::Command::Remove:
        // Removing an absent key changes nothing and still answers null.
        m_entries.erase(op.key);
        return "null";
    case QueueOp::Command::List:
        return listing();
    case QueueOp::Command::Stats: {
        std::uint64_t bytes_used = 0;
        for (const auto& [key, payload] : m_entries)
            bytes_used += file_size(key, payload);
        return R"({"entries":)" + std::to_string(m_entries.size()) + R"(,"bytes_used":)" +
               std::to_string(bytes_used) + "}";
    }
    case QueueOp::Command::Location:
        // Quoted and escaped as JSON, matching JSON.stringify of the string on the page.
        return json_string(m_location);
    }
    return "";
}

std::string SequentialQueue::listing() {
    // By key bytes, as the queue sorts its list.
    std::string out = "[";
    // An empty queue gives "[]"; the size check puts a comma before every entry but the first.
    for (const auto& [key, payload] : m_entries) {
        if (out.size() > 1) out += ",";
        out += entry_summary(key, payload);
    }
    return out + "]";
}

std::string SequentialQueue::entry_summary(const std::string& key, const Payload& payload) {
    char hash[16];
    // %x writes lowercase hex without leading zeros, as (h >>> 0).toString(16) does; 16 chars hold
    // the 8 digits and terminator.
    std::snprintf(hash, sizeof hash, "%x", static_cast<unsigned>(hash_and_text_size(payload).first));
    return key + " " + std::string(entry_kind) + " " + std::to_string(payload.length) + " " + hash;
}

std::uint64_t SequentialQueue::file_size(const std::string& key, const Payload& payload) {
    const std::string frame = R"({"key":"","kind":"","payload":})";
    // The frame is 31 characters. Key "k" with an empty payload gives 31 + 1 + 4 + 2 = 38.
    return frame.size() + key.size() + entry_kind.size() + hash_and_text_size(payload).second;
}

const std::pair<std::uint32_t, std::uint64_t>& SequentialQueue::hash_and_text_size(const Payload& payload) {
    // try_emplace adds a zeroed pair only on a first sighting. The returned reference points into
    // a map node, which later inserts do not move.
    auto [it, added] = m_known.try_emplace({payload.length, payload.fill});
    if (!added) return it->second;
    std::uint32_t hash = 0x811c9dc5;
    // n elements need n - 1 commas plus two brackets, hence n + 1; an empty array is "[]".
    std::uint64_t text = payload.length == 0 ? 2 : payload.length + 1; // brackets and commas
    for (std::size_t i = 0; i < payload.length; ++i) {
        std::uint8_t byte = payload_byte(payload, i);
        hash = (hash ^ byte) * 0x01000193u;
        // Each byte adds its decimal digit count: bytes 2,255 give 3 + 1 + 3 = 7, the length of
        // [2,255].
        text += byte >= 100 ? 3 : byte >= 10 ? 2 : 1;
    }
    it->second = {hash, text};
    return it->second;
}

} // namespace teskan::shell::testing
