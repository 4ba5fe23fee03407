#pragma once
// Glob patterns for window and web-view labels.
//
// Syntax, with "/" as the component separator:
//   "*"      any run of characters within one component (never "/")
//   "**"     any number of whole components, zero included; it must be a component of its own
//            ("a/**/b", "**/x", "x/**", "**"), so "a/**/b" matches "a/b" and "x/**" matches "x";
//            "a**" is a compile error
//   "?"      one character other than "/"
//   "[abc]"  one character of the class; "[a-z]" ranges; "[!abc]" one character outside the class;
//            a "]" right after "[" or "[!" is a member; a class cannot hold "/"
// Every other character matches itself, byte for byte (letter case matters). Characters are Unicode
// scalar values of the UTF-8 text, so "?" matches "é" whole. There is no escape character: use a
// class ("[*]") to match a metacharacter literally.

#include "base/result.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::framework::acl {

class Glob {
  public:
    // The error text names the pattern and what is wrong with it.
    static Result<Glob> compile(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& pattern() const { return m_pattern; }

    friend bool operator==(const Glob& a, const Glob& b) { return a.m_pattern == b.m_pattern; }

  private:
    struct Token {
        enum Kind { Literal, AnyChar, Star, Class } kind;
        char32_t ch = 0;                                   // Literal
        std::vector<std::pair<char32_t, char32_t>> ranges; // Class, inclusive
        bool negated = false;                              // Class
    };
    struct Component {
        bool any_components = false; // "**"
        std::vector<Token> tokens;
    };

    static bool match_components(std::span<const Component> pattern,
                                 std::span<const std::u32string_view> text);
    static bool match_component(std::span<const Token> tokens, std::u32string_view text);

    std::string m_pattern;
    // Never changes once compiled, so copies (every admitted call copies its rules) share it.
    std::shared_ptr<const std::vector<Component>> m_components;
    // Only literal characters: the pattern matches its own bytes and nothing else.
    bool m_literal = false;
};

} // namespace teskan::framework::acl
