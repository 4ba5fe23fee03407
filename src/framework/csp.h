#pragma once
// The Content-Security-Policy header of an embedded page.

#include <span>
#include <string>
#include <string_view>

namespace teskan::framework {

// A page's content-security hash: a source expression such as "'sha256-...'".
struct CspHash {
    enum Kind { Script, Style } kind = Script;
    std::string text;
};

// The configured policy with the page's additions: script hashes appended to "script-src", style
// hashes and then "'nonce-<style_nonce>'" (when the nonce is not empty) appended to "style-src".
// Directives keep their order and are joined with "; "; sources within one by a single space; a
// source already present is not added twice. When the policy has no such directive, one is made
// at the end from the sources of "default-src" followed by the additions, so the page stays as
// restricted as before; when it has no "default-src" either, that kind of resource is unrestricted
// and nothing is added for it (a directive made of hashes alone would only block the page). An
// empty policy stays empty. Directive names compare without regard to letter case; of repeated
// directives the first is the one in force and the one extended.
std::string assemble_csp(std::string_view policy, std::span<const CspHash> hashes,
                         std::string_view style_nonce);

} // namespace teskan::framework
