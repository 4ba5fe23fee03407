// Any bytes: parsing must not crash, and whatever parses must hold together.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using teskan::url::Url;

// Prints the property that failed and the input, then aborts, so the fuzzing engine records the
// input as a crashing case.
void require(bool condition, const char* what, std::string_view input) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

// Checks two properties: parsing href again yields the same href, and href can be rebuilt from the
// accessors alone.
void check(const Url& url, std::string_view input) {
    const std::string& href = url.href();
    // The serialisation is a fixed point of parsing.
    auto again = Url::parse(href);
    require(again.has_value(), "href does not parse", input);
    require(again->href() == href, "href changes when parsed again", input);

    // The components, put back together, are the serialisation.
    std::string joined(url.protocol());
    if (url.host()) {
        joined += "//";
        if (url.includes_credentials()) {
            joined += url.username();
            if (!url.password().empty()) joined += ":" + std::string(url.password());
            joined += "@";
        }
        joined += url.host_with_port();
    } else if (!url.has_opaque_path() && url.path().substr(0, 2) == "//") {
        joined += "/.";
    }
    joined += url.path();
    if (url.query()) joined += "?" + std::string(*url.query());
    if (url.fragment()) joined += "#" + std::string(*url.fragment());
    require(joined == href, "components do not make up href", input);

    // host_string must agree with the Host's own serialisation, and must be empty when there is no
    // host.
    require(url.host_string() == (url.host() ? url.host()->serialization() : ""), "host text", input);
    require(!url.is_special() || url.host(), "special URL without host", input);
    auto origin = url.origin();
    // A second origin() call is only comparable for a tuple origin, since each computation of an
    // opaque origin is new and unequal.
    require(origin.is_opaque() || origin == url.origin(), "tuple origin unequal to itself", input);
    require(!origin.serialize().empty(), "empty origin", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Parsed once and dereferenced without a check, so each of these must parse. Between them they
    // cover credentials, a port, a query and a fragment, a file URL with a drive letter, a
    // non-special host and an opaque path.
    static const Url bases[] = {
        *Url::parse("http://user:pw@example.test:8080/a/b/c?q#f"),
        *Url::parse("file:///C:/dir/file"),
        *Url::parse("sc://host/p/q"),
        *Url::parse("mailto:someone@example.test"),
    };
    auto url = Url::parse(input);
    // A failed parse must still describe its error in text.
    if (url)
        check(*url, input);
    else
        require(!teskan::url::describe(url.error()).empty(), "error without text", input);
    // Each base resolves the same input as a relative reference. Only successes are checked.
    for (const Url& base : bases) {
        auto relative = Url::parse(input, &base);
        if (relative) check(*relative, input);
    }
    return 0;
}
