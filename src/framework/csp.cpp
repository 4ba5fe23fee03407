/*
 * Rewrites a Content-Security-Policy string so that a page's inline script and style hashes and
 * its style nonce are allowed. assemble_csp parses the policy into directives kept in order. It
 * sorts the additions by kind and hands each list to add, which extends the first directive of
 * that name or builds one from default-src. It then writes the directives out again.
 */
#include "framework/csp.h"

#include <algorithm>
#include <vector>

namespace teskan::framework {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Only ASCII letters are lowered and other bytes are kept, so find matches a stored "Script-SRC"
// against the lowercase names passed to it.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Splits on ';' and then on whitespace: the first token is the directive name and the rest are its
// sources. A segment with no token, as in "a; ;b", yields no directive.
std::vector<Directive> parse(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        auto semicolon = policy.find(';');
        std::string_view text = policy.substr(0, semicolon);
        policy = semicolon == std::string_view::npos ? std::string_view() : policy.substr(semicolon + 1);
        Directive directive;
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && is_space(text[i]))
                ++i;
            std::size_t start = i;
            while (i < text.size() && !is_space(text[i]))
                ++i;
            if (i == start) break;
            if (directive.name.empty())
                directive.name = std::string(text.substr(start, i - start));
            else
                directive.sources.emplace_back(text.substr(start, i - start));
        }
        if (!directive.name.empty()) directives.push_back(std::move(directive));
    }
    return directives;
}

Directive* find(std::vector<Directive>& directives, std::string_view name) {
    for (Directive& d : directives)
        if (lower(d.name) == name) return &d;
    return nullptr;
}

void add(std::vector<Directive>& directives, std::string_view name,
         const std::vector<std::string>& additions) {
    if (additions.empty()) return;
    Directive* directive = find(directives, name);
    if (!directive) {
        const Directive* fallback = find(directives, "default-src");
        if (!fallback) return;
        // The made directive starts as a copy of default-src's sources, so the additions only
        // widen it: "default-src 'self'" plus one script hash appends "script-src 'self' <hash>"
        // as the last directive.
        Directive made{std::string(name), fallback->sources};
        directives.push_back(std::move(made));
        directive = &directives.back();
    }
    // Each addition is checked against the sources so far, earlier additions included, so a hash
    // repeated in the list or already in the policy appears once.
    for (const std::string& source : additions)
        if (std::find(directive->sources.begin(), directive->sources.end(), source) ==
            directive->sources.end())
            directive->sources.push_back(source);
}

} // namespace

std::string assemble_csp(std::string_view policy, std::span<const CspHash> hashes,
                         std::string_view style_nonce) {
    std::vector<Directive> directives = parse(policy);
    std::vector<std::string> scripts, styles;
    for (const CspHash& hash : hashes)
        (hash.kind == CspHash::Script ? scripts : styles).push_back(hash.text);
    // The nonce is pushed after the style hashes, so it follows them in style-src.
    if (!style_nonce.empty()) styles.push_back("'nonce-" + std::string(style_nonce) + "'");
    add(directives, "script-src", scripts);
    add(directives, "style-src", styles);

    std::string out;
    for (const Directive& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const std::string& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

} // namespace teskan::framework
