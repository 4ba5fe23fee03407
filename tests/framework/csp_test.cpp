/*
 * Tests assemble_csp. It takes the configured policy text, a list of script and style hashes and a
 * nonce, and returns the policy with the hashes added to script-src or style-src and the nonce
 * added to style-src. Further cases cover policies that lack those directives, where the sources
 * of default-src are copied in. They also cover the spacing, letter case and repeated directives
 * of hand-written policies.
 */
#include "framework/csp.h"

#include <gtest/gtest.h>

#include <vector>

namespace teskan::framework {
namespace {

// The application's configured policy, byte for byte.
const std::string policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src "
    "'self' data:; connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* http://127.0.0.1:* "
    "http://10.0.2.2:*; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'; frame-src 'none'";

// Opaque source expressions; the tests only check that they are copied into the policy verbatim.
const std::string script_hash = "'sha256-LCa0a2j/xo/5m0U8HTBBNBNCLXBkg7+g+YpeiGJm564='";
const std::string style_hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

// Returns a copy of text with the first occurrence of from replaced by to; the EXPECT names the
// piece if it is not in text at all.
std::string with(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(AssembleCsp, AddsThePageHashesAndNonceToTheConfiguredPolicy) {
    // Pins the policy's length, because every expected text below is derived from this exact
    // string by with(), so an edit to it shows here first.
    ASSERT_EQ(policy.size(), 348u);
    struct Case {
        const char* name;
        std::vector<CspHash> hashes;
        std::string nonce;
        std::string expected;
    };
    // Expected texts are spliced into the policy: with nonce R4nd0m, "style-src 'self'
    // 'unsafe-inline';" gains " 'nonce-R4nd0m'" before the semicolon. Style hashes come before the
    // nonce, script hashes keep the order given, and a repeated hash is added only once.
    const std::vector<Case> cases = {
        {"nothing to add", {}, "", policy},
        {"launcher: script hash and style nonce",
         {{CspHash::Script, script_hash}},
         "R4nd0m",
         with(with(policy, "script-src 'self';", "script-src 'self' " + script_hash + ";"),
              "style-src 'self' 'unsafe-inline';", "style-src 'self' 'unsafe-inline' 'nonce-R4nd0m';")},
        {"script hash only",
         {{CspHash::Script, script_hash}},
         "",
         with(policy, "script-src 'self';", "script-src 'self' " + script_hash + ";")},
        {"style hash before the nonce, script hashes in order",
         {{CspHash::Style, style_hash}, {CspHash::Script, "'sha256-a'"}, {CspHash::Script, "'sha256-b'"}},
         "n",
         with(with(policy, "script-src 'self';", "script-src 'self' 'sha256-a' 'sha256-b';"),
              "style-src 'self' 'unsafe-inline';",
              "style-src 'self' 'unsafe-inline' " + style_hash + " 'nonce-n';")},
        {"a hash named twice is added once",
         {{CspHash::Script, script_hash}, {CspHash::Script, script_hash}},
         "",
         with(policy, "script-src 'self';", "script-src 'self' " + script_hash + ";")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(assemble_csp(policy, c.hashes, c.nonce), c.expected) << c.name;
}

// A missing script-src or style-src is appended at the end, seeded with default-src's sources
// ('self' https:) before the hash and the nonce. Directives are rejoined with "; ", runs of blanks
// collapse, empty directives vanish, names keep their case but match in any case, and only the
// first of repeated directives gains the sources.
TEST(AssembleCsp, MissingDirectivesStartFromDefaultSrc) {
    const std::vector<CspHash> hashes = {{CspHash::Script, "'sha256-s'"}, {CspHash::Style, "'sha256-t'"}};
    struct Case {
        const char* policy;
        const char* expected;
    };
    for (const Case& c : {
             Case{"default-src 'self' https:; img-src data:",
                  "default-src 'self' https:; img-src data:; script-src 'self' https: 'sha256-s'; style-src "
                  "'self' "
                  "https: 'sha256-t' 'nonce-n'"},
             // No default-src: scripts and styles are unrestricted, and stay so.
             Case{"img-src 'self'", "img-src 'self'"},
             Case{"", ""},
             // Spacing, letter case and empty directives of a hand-written policy.
             Case{"  Script-Src  'self'  ;;STYLE-SRC 'none' ; ",
                  "Script-Src 'self' 'sha256-s'; STYLE-SRC 'none' "
                  "'sha256-t' 'nonce-n'"},
             // The first of repeated directives is the one in force.
             Case{"script-src 'self'; script-src 'none'; style-src 'self'",
                  "script-src 'self' 'sha256-s'; script-src 'none'; style-src 'self' 'sha256-t' 'nonce-n'"},
         })
        EXPECT_EQ(assemble_csp(c.policy, hashes, "n"), c.expected) << c.policy;
}

} // namespace
} // namespace teskan::framework
