// The web platform's URL test data, kept in tests/url/data.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "url/url.h"

namespace teskan::url {
namespace {

using nlohmann::json;

std::filesystem::path data_dir() {
    const char* source = std::getenv("TESKAN_SOURCE_DIR");
    if (!source) {
        ADD_FAILURE() << "TESKAN_SOURCE_DIR is not set; run the tests through ctest";
        return {};
    }
    return std::filesystem::path(source) / "tests" / "url" / "data";
}

// Fails the test (and returns null) when the file is not there or not JSON.
json load(const std::string& name) {
    auto path = data_dir() / name;
    std::ifstream file(path);
    if (!file) {
        ADD_FAILURE() << "conformance data missing: " << path
                      << " (TESKAN_SOURCE_DIR must point at the project's root)";
        return nullptr;
    }
    try {
        return json::parse(file);
    } catch (const json::exception& e) {
        ADD_FAILURE() << "conformance data unreadable: " << path << ": " << e.what();
        return nullptr;
    }
}

std::string port_text(const Url& url) {
    return url.port() ? std::to_string(*url.port()) : "";
}

struct Tally {
    int passed = 0;
    int failed = 0;
};

// One case of urltestdata.json's form. Returns true when everything matched.
bool run_url_case(const json& test) {
    const std::string input = test.at("input");
    const json base_text = test.value("base", json());
    const bool should_fail = test.value("failure", false);
    std::optional<Url> base;
    if (!base_text.is_null()) {
        auto parsed = Url::parse(base_text.get<std::string>());
        // A base that is no URL makes the case a failure of its own.
        if (!parsed) {
            if (!should_fail) ADD_FAILURE() << "base does not parse: " << test.dump();
            return should_fail;
        }
        base = std::move(*parsed);
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (should_fail) {
        if (url) ADD_FAILURE() << "parsed but should fail: " << test.dump() << "\n  got " << url->href();
        return !url;
    }
    if (!url) {
        ADD_FAILURE() << "failed (" << describe(url.error()) << ") but should parse: " << test.dump();
        return false;
    }

    bool ok = true;
    auto check = [&](const char* key, std::string_view actual) {
        if (!test.contains(key) || !test.at(key).is_string()) return;
        const std::string expected = test.at(key);
        if (actual != expected) {
            ADD_FAILURE() << key << " of " << json(input) << " (base " << base_text << "): got \"" << actual
                          << "\", want \"" << expected << "\"";
            ok = false;
        }
    };
    check("href", url->href());
    check("origin", url->origin().serialize());
    check("protocol", url->protocol());
    check("username", url->username());
    check("password", url->password());
    check("host", url->host_with_port());
    check("hostname", url->hostname());
    check("port", port_text(*url));
    check("pathname", url->pathname());
    check("search", url->search());
    check("hash", url->hash());

    // A serialisation must parse back to itself.
    auto again = Url::parse(url->href());
    if (!again || again->href() != url->href()) {
        ADD_FAILURE() << "href of " << json(input) << " does not parse back to itself: " << url->href();
        ok = false;
    }
    return ok;
}

Tally run_url_file(const std::string& name) {
    Tally tally;
    json cases = load(name);
    if (!cases.is_array()) return tally;
    for (const json& test : cases) {
        if (!test.is_object()) continue; // comments
        run_url_case(test) ? ++tally.passed : ++tally.failed;
    }
    std::cout << name << ": " << tally.passed << " passed, " << tally.failed << " failed\n";
    return tally;
}

TEST(UrlConformance, UrlTestData) {
    Tally tally = run_url_file("urltestdata.json");
    EXPECT_GT(tally.passed, 0) << "no case ran";
}

// Further cases in the same form, collected by another parser's project.
TEST(UrlConformance, ExtraUrlTestData) {
    Tally tally = run_url_file("ada_extra_urltestdata.json");
    EXPECT_GT(tally.passed, 0) << "no case ran";
}

// Each input is put as the host of a special URL; the host that comes out must be the expected
// ASCII form, or the URL must fail when none is expected.
TEST(UrlConformance, ToAscii) {
    json cases = load("toascii.json");
    if (!cases.is_array()) return;
    Tally tally;
    for (const json& test : cases) {
        if (!test.is_object()) continue;
        const std::string input = test.at("input");
        auto url = Url::parse("https://" + input + "/x");
        bool ok;
        if (test.at("output").is_null()) {
            ok = !url;
            if (!ok) ADD_FAILURE() << "toascii " << json(input) << " should fail, got " << url->href();
        } else {
            const std::string output = test.at("output");
            ok = url && url->host_with_port() == output && url->hostname() == output &&
                 url->pathname() == "/x" && url->href() == "https://" + output + "/x";
            if (!ok)
                ADD_FAILURE() << "toascii " << json(input) << ": want " << output << ", got "
                              << (url ? url->href()
                                      : std::string("failure: ") + std::string(describe(url.error())));
        }
        ok ? ++tally.passed : ++tally.failed;
    }
    std::cout << "toascii.json: " << tally.passed << " passed, " << tally.failed << " failed\n";
    EXPECT_GT(tally.passed, 0) << "no case ran";
}

} // namespace
} // namespace teskan::url
