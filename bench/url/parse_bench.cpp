// Parsing speed: the URL test inputs of tests/url/data (a mix of odd cases), and a few everyday URLs.

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

using teskan::url::Url;

struct Input {
    std::string text;
    std::optional<Url> base;
};

const std::vector<Input>& conformance_inputs() {
    static const std::vector<Input> inputs = [] {
        std::vector<Input> out;
        std::ifstream file(TESKAN_URL_DATA_DIR "/urltestdata.json");
        if (!file) {
            std::fprintf(stderr, "missing %s\n", TESKAN_URL_DATA_DIR "/urltestdata.json");
            return out;
        }
        for (const auto& test : nlohmann::json::parse(file)) {
            if (!test.is_object()) continue;
            Input input{test.at("input"), std::nullopt};
            if (test.at("base").is_string()) {
                auto base = Url::parse(test.at("base").get<std::string>());
                if (!base) continue;
                input.base = std::move(*base);
            }
            out.push_back(std::move(input));
        }
        return out;
    }();
    return inputs;
}

void run(benchmark::State& state, const std::vector<Input>& inputs) {
    std::size_t bytes = 0;
    for (const auto& input : inputs)
        bytes += input.text.size();
    for (auto _ : state) {
        for (const auto& input : inputs) {
            auto url = Url::parse(input.text, input.base ? &*input.base : nullptr);
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ConformanceInputs(benchmark::State& state) {
    const auto& inputs = conformance_inputs();
    if (inputs.empty()) {
        state.SkipWithError("conformance data missing");
        return;
    }
    run(state, inputs);
}
BENCHMARK(BM_ConformanceInputs);

void BM_EverydayUrls(benchmark::State& state) {
    static const std::vector<Input> inputs = {
        {"https://www.example.com/", std::nullopt},
        {"https://user:secret@api.example.com:8443/v1/items/42?fields=name,price&sort=asc#details",
         std::nullopt},
        {"http://localhost:5173/index.html", std::nullopt},
        {"http://127.0.0.1:8080/app/", std::nullopt},
        {"https://cdn.example.net/assets/js/app.3f9a1c.min.js", std::nullopt},
        {"teskan://localhost/index.html", std::nullopt},
        {"data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==", std::nullopt},
        {"file:///home/user/Documents/report%202024.pdf", std::nullopt},
    };
    run(state, inputs);
}
BENCHMARK(BM_EverydayUrls);

void BM_RelativeUrls(benchmark::State& state) {
    static const Url base = *Url::parse("https://www.example.com/docs/guide/intro.html?lang=en");
    static const std::vector<Input> inputs = {
        {"../api/reference.html", base},
        {"/static/style.css", base},
        {"?lang=fr", base},
        {"#section-2", base},
        {"//other.example.com/x", base},
        {"images/./logo.png", base},
    };
    run(state, inputs);
}
BENCHMARK(BM_RelativeUrls);

void BM_InternationalDomain(benchmark::State& state) {
    static const std::vector<Input> inputs = {
        {"https://b\xC3\xBC"
         "cher.example/",
         std::nullopt},
        {"https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/", std::nullopt},
    };
    run(state, inputs);
}
BENCHMARK(BM_InternationalDomain);

} // namespace

BENCHMARK_MAIN();
