/*
 * compile decodes a pattern to Unicode scalar values, splits it at "/" into components, and turns
 * each one into a list of tokens or marks it as "**". matches decodes and splits the text the same
 * way. Whole components are matched by a reachability pass, and each single component by wildcard
 * matching that backtracks to the last "*". A pattern made only of literals skips all of this and
 * compares bytes. Copies share the compiled components, which are read-only.
 */
#include "framework/acl/glob.h"

#include <algorithm>
#include <vector>

namespace teskan::framework::acl {

namespace {

// Decodes UTF-8 into scalar values. A byte that starts no valid sequence becomes a value outside
// Unicode, so that it matches "?" and "*" but no literal or class.
std::u32string decode(std::string_view text, bool* valid = nullptr) {
    std::u32string out;
    out.reserve(text.size());
    if (valid) *valid = true;
    std::size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        // Lead bytes C2..DF start two-byte sequences and F0..F4 four-byte ones; bytes 80..C1 get
        // length 0 and fail at once.
        int length = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : 0;
        char32_t c = length == 2 ? b0 & 0x1F : length == 3 ? b0 & 0x0F : b0 & 0x07;
        bool ok = length != 0 && i + length <= text.size();
        for (int k = 1; ok && k < length; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            ok = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if (ok)
            ok = !(length == 3 && c < 0x800) && !(length == 4 && (c < 0x10000 || c > 0x10FFFF)) &&
                 !(c >= 0xD800 && c <= 0xDFFF);
        if (!ok) {
            if (valid) *valid = false;
            // Adding the byte to 0x110000 keeps each undecodable byte distinct and outside
            // Unicode, and only that one byte is consumed.
            out.push_back(0x110000 + b0);
            ++i;
            continue;
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// Splits at each "/" and keeps empty parts: "a//b" gives "a", "", "b", and an empty text gives one
// empty part.
std::vector<std::u32string_view> split(std::u32string_view text) {
    std::vector<std::u32string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == U'/') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
    auto fail = [&](std::string_view what) -> Result<Glob> {
        return Err("invalid glob pattern \"" + std::string(pattern) + "\": " + std::string(what));
    };
    bool valid = true;
    std::u32string text = decode(pattern, &valid);
    if (!valid) return fail("not valid UTF-8");

    std::vector<Component> components;
    for (std::u32string_view part : split(text)) {
        Component component;
        // Only a part that is exactly "**" matches whole components; "***" and "a**" fail at the
        // star check below.
        if (part == U"**") {
            component.any_components = true;
            components.push_back(std::move(component));
            continue;
        }
        for (std::size_t i = 0; i < part.size(); ++i) {
            char32_t c = part[i];
            if (c == U'*') {
                if (i + 1 < part.size() && part[i + 1] == U'*')
                    return fail("\"**\" must be a whole path component");
                component.tokens.push_back(Token{Token::Star, 0, {}, false});
            } else if (c == U'?') {
                component.tokens.push_back(Token{Token::AnyChar, 0, {}, false});
            } else if (c == U'[') {
                Token token{Token::Class, 0, {}, false};
                std::size_t j = i + 1;
                if (j < part.size() && part[j] == U'!') {
                    token.negated = true;
                    ++j;
                }
                std::size_t first = j;
                bool closed = false;
                while (j < part.size()) {
                    char32_t lo = part[j];
                    // first marks where members start, so "[]a]" holds "]" and "a".
                    if (lo == U']' && j != first) {
                        closed = true;
                        break;
                    }
                    char32_t hi = lo;
                    // A "-" followed by "]" is a member, not a range: "[a-]" holds "a" and "-".
                    if (j + 2 < part.size() && part[j + 1] == U'-' && part[j + 2] != U']') {
                        hi = part[j + 2];
                        if (hi < lo) return fail("a class range runs backwards");
                        j += 2;
                    }
                    token.ranges.emplace_back(lo, hi);
                    ++j;
                }
                // A "/" ends the component, so a class cut by one is unclosed as well.
                if (!closed) return fail("unclosed character class");
                component.tokens.push_back(std::move(token));
                // i now points at the closing "]", which the loop's ++i steps past.
                i = j;
            } else {
                component.tokens.push_back(Token{Token::Literal, c, {}, false});
            }
        }
        components.push_back(std::move(component));
    }
    Glob glob;
    glob.m_pattern = std::string(pattern);
    // Decoding is one-to-one and a text's undecodable bytes match no literal, so a pattern of
    // literals matches exactly the texts with its bytes.
    glob.m_literal = std::all_of(components.begin(), components.end(), [](const Component& component) {
        return !component.any_components &&
               std::all_of(component.tokens.begin(), component.tokens.end(),
                           [](const Token& token) { return token.kind == Token::Literal; });
    });
    glob.m_components = std::make_shared<const std::vector<Component>>(std::move(components));
    return glob;
}

bool Glob::match_component(std::span<const Token> tokens, std::u32string_view text) {
    // Classic wildcard matching: on a mismatch, let the last "*" take one more character.
    std::size_t t = 0, s = 0;
    // star_token and star_text remember the last "*" and where it began to match, for
    // backtracking.
    std::size_t star_token = std::u32string_view::npos, star_text = 0;
    auto one = [](const Token& token, char32_t c) {
        switch (token.kind) {
        case Token::Literal:
            return token.ch == c;
        case Token::AnyChar:
            return true;
        case Token::Class: {
            // Undecodable bytes decode above U+10FFFF, so no class, negated or not, matches them.
            if (c > 0x10FFFF) return false;
            bool in = false;
            for (auto [lo, hi] : token.ranges)
                in = in || (c >= lo && c <= hi);
            return in != token.negated;
        }
        case Token::Star:
            break;
        }
        return false;
    };
    // Example: "*b" on "abb". The star is recorded; "a" fails against "b", so the star takes it;
    // the first "b" matches. The second "b" finds no token left, so the star grows to two
    // characters, and the last "b" matches with every token used.
    while (s < text.size()) {
        if (t < tokens.size() && tokens[t].kind == Token::Star) {
            star_token = t++;
            star_text = s;
        } else if (t < tokens.size() && one(tokens[t], text[s])) {
            ++t;
            ++s;
        } else if (star_token != std::u32string_view::npos) {
            t = star_token + 1;
            s = ++star_text;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "a*" matches "a".
    while (t < tokens.size() && tokens[t].kind == Token::Star)
        ++t;
    return t == tokens.size();
}

bool Glob::match_components(std::span<const Component> pattern, std::span<const std::u32string_view> text) {
    // reachable[j]: the pattern components seen so far can consume exactly the first j text components.
    std::vector<char> reachable(text.size() + 1, 0);
    reachable[0] = 1;
    for (const Component& component : pattern) {
        std::vector<char> next(text.size() + 1, 0);
        for (std::size_t j = 0; j <= text.size(); ++j) {
            if (!reachable[j]) continue;
            // Once a reachable j is met, "**" makes j and every later count reachable; smaller
            // counts were not reachable, so the scan can stop.
            if (component.any_components) {
                for (std::size_t k = j; k <= text.size(); ++k)
                    next[k] = 1;
                break;
            }
            if (j < text.size() && match_component(component.tokens, text[j])) next[j + 1] = 1;
        }
        reachable = std::move(next);
    }
    return reachable[text.size()];
}

bool Glob::matches(std::string_view text) const {
    // A Glob without components, such as one moved from, matches nothing.
    if (!m_components) return false;
    if (m_literal) return text == m_pattern;
    std::u32string decoded = decode(text);
    std::vector<std::u32string_view> parts = split(decoded);
    return match_components(*m_components, parts);
}

} // namespace teskan::framework::acl
