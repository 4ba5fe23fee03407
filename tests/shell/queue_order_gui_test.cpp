// Queue calls a hosted page makes without awaiting them, through the real shell: they take effect, and
// the page sees them settle, in the order they were made, as if run one after another, whether their
// payloads go as JSON text or by the bridge's bytes lane (arrays of 64 Ki elements or more).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>

#include "framework/configuration.h"
#include "hosted_shell.h"
#include "queue/queue.h"
#include "queue_model.h"

namespace teskan::shell::testing {
namespace {

using framework::testing::run_script;

// Fires every op at once, then awaits them all and lists the queue. The payloads are made first, so
// that the calls leave the page back to back.
const std::string driver = R"js(
const ops = @OPS@;
const args = ops.map((op) => op.command === "queue_put"
  ? { key: op.key, kind: op.kind, payload: payload(op.length, op.fill) }
  : op.key ? { key: op.key } : {});
const settled = [];
const answers = [];
await Promise.all(ops.map((op, i) => window.__TESKAN__.invoke(op.command, args[i]).then(
  (value) => { settled.push(i); answers[i] = summary(value); },
  (error) => { settled.push(i); answers[i] = "error: " + String(error); })));
const final = summary(await window.__TESKAN__.invoke("queue_list"));
return { settled, answers, final };
)js";

struct PageOutcome {
    std::vector<int> settled; // op positions, in the order their promises settled
    std::vector<std::string> answers;
    std::string final_listing;
};

std::optional<PageOutcome> fire_together(framework::Window& window, const std::vector<QueueOp>& ops) {
    std::string body = std::string(page_functions) + driver;
    body.replace(body.find("@OPS@"), 5, ops_json(ops));
    framework::testing::ScriptResult result = run_script(window, body);
    if (!result.ok) {
        ADD_FAILURE() << "the page's calls did not all settle: " << result.json;
        return std::nullopt;
    }
    auto json = nlohmann::json::parse(result.json);
    return PageOutcome{json["settled"].get<std::vector<int>>(),
                       json["answers"].get<std::vector<std::string>>(), json["final"].get<std::string>()};
}

std::string joined(const std::vector<int>& positions) {
    std::string text;
    for (int position : positions)
        text += (text.empty() ? "" : " ") + std::to_string(position);
    return text;
}

// What the page saw against the model run over the same ops one after another.
void expect_sequential(const std::vector<QueueOp>& ops, const PageOutcome& seen, SequentialQueue model) {
    std::vector<int> in_call_order(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i)
        in_call_order[i] = static_cast<int>(i);
    EXPECT_EQ(joined(seen.settled), joined(in_call_order)) << "the order the answers settled in";

    ASSERT_EQ(seen.answers.size(), ops.size());
    int wrong = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::string expected = model.run(ops[i]);
        if (seen.answers[i] == expected) continue;
        // A fault usually spoils many answers after it: the first few tell the story.
        if (++wrong <= 10)
            ADD_FAILURE() << "op " << i << " (" << describe(ops[i]) << ") answered\n  " << seen.answers[i]
                          << "\nnot\n  " << expected;
    }
    EXPECT_EQ(wrong, 0) << "answers differ from the sequential model's";
    EXPECT_EQ(seen.final_listing, model.listing()) << "the final list";
}

std::string location_of(framework::App& app) {
    auto location = queue::queue_location(app.config().identifier);
    EXPECT_TRUE(location) << location.error();
    return location ? *location : "";
}

void run_in_shell(const std::vector<QueueOp>& ops) {
    HostedShell shell;
    shell.run([&](framework::App& app, framework::Window& window) {
        std::optional<PageOutcome> seen = fire_together(window, ops);
        if (seen) expect_sequential(ops, *seen, SequentialQueue(location_of(app)));
    });
}

// Arrays of this many elements take the lane, one less go as JSON text: the shell keeps the
// framework's threshold.
const std::size_t lane = framework::BridgeConfig{}.lane_min_elements;
constexpr std::size_t big = 70000;
constexpr std::size_t forty_mib = 40u << 20;

struct Interleaving {
    std::string name;
    std::vector<QueueOp> ops;
};
void PrintTo(const Interleaving& interleaving, std::ostream* out) {
    *out << interleaving.name;
}

// One key, a large put among smaller calls behind it: each later call must wait for it.
std::vector<Interleaving> interleavings() {
    return {
        {"BigPutThenSmallPut40MiB", {put("k", forty_mib, 1), put("k", 3, 2)}},
        {"BigPutThenRemove", {put("r", big), remove("r")}},
        {"BigPutThenGet", {put("g", big), get("g")}},
        {"SmallPutBigPutGetList", {put("k", 3, 1), put("k", big, 2), get("k"), list()}},
        {"LargerBigPutThenSmallerBigPut", {put("k", 4 * big, 1), put("k", big, 2), get("k")}},
        {"GetAndListBetweenBigPuts",
         {put("k", big, 1), get("k"), list(), put("k", 2 * big, 2), get("k"), list()}},
        {"RemoveAroundBigPutThenEmptyPut",
         {remove("k"), put("k", big), remove("k"), get("k"), put("k", 0), get("k")}},
        {"AtTheLanesThreshold",
         {put("k", lane, 1), put("k", lane - 1, 2), get("k"), put("k", lane, 3), get("k")}},
        // A refusal keeps its place too, and changes nothing.
        {"RefusedBigPutThenSmallPut", {put("no/key", big), put("k", 3), get("k"), list()}},
    };
}

class QueueOrder : public ::testing::TestWithParam<Interleaving> {};

TEST_P(QueueOrder, CallsMadeTogetherRunAndSettleInTheirOrder) {
    run_in_shell(GetParam().ops);
}

INSTANTIATE_TEST_SUITE_P(Interleavings, QueueOrder, ::testing::ValuesIn(interleavings()),
                         [](const ::testing::TestParamInfo<Interleaving>& test) { return test.param.name; });

// 200 ops on five keys. Payloads mostly small, some just under the lane's threshold, and a dozen at
// most from 64 Ki to 256 Ki elements.
std::vector<QueueOp> random_mix(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::vector<QueueOp> ops;
    int big_puts = 0;
    while (ops.size() < 200) {
        std::string key = "k" + std::to_string(below(5));
        unsigned fill = below(256);
        unsigned pick = below(100);
        if (pick < 8 && big_puts < 12) {
            ++big_puts;
            ops.push_back(put(key, lane + below(3 * lane + 1), fill));
        } else if (pick < 38) {
            ops.push_back(put(key, below(5) == 0 ? lane - 1 - below(4096) : below(65), fill));
        } else if (pick < 60) {
            ops.push_back(get(key));
        } else if (pick < 75) {
            ops.push_back(remove(key));
        } else if (pick < 87) {
            ops.push_back(list());
        } else if (pick < 97) {
            ops.push_back(stats());
        } else {
            ops.push_back(location());
        }
    }
    return ops;
}

// TESKAN_QUEUE_ORDER_SEED repeats a run; otherwise every run tries a new seed.
// A fixed seed, so that every run tries the same mix; TESKAN_QUEUE_ORDER_SEED tries another.
std::uint32_t mix_seed() {
    if (const char* given = std::getenv("TESKAN_QUEUE_ORDER_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
    return 20261214;
}

TEST(QueueOrderMix, TwoHundredRandomOpsRunAsIfOneAfterAnother) {
    const std::uint32_t seed = mix_seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TESKAN_QUEUE_ORDER_SEED=" + std::to_string(seed) +
                 " repeats it)");
    run_in_shell(random_mix(seed));
}

} // namespace
} // namespace teskan::shell::testing
