// Build-time program that turns inputs into C++ sources the config library compiles.
//
//   embed_assets pages OUTPUT.cpp /request/path=FILE ...
//       the pages compressed, with the content-security hashes of their inline scripts
//   embed_assets bytes OUTPUT.cpp FUNCTION FILE
//       a file's bytes behind teskan::config::embedded::FUNCTION()

#include "tools/asset_embedding.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(buffer).str();
}

// Writes through a temporary file so that an interrupted build never leaves half a source behind.
bool write_file(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int fail(const std::string& message) {
    std::cerr << "embed_assets: " << message << '\n';
    return 1;
}

int usage() {
    return fail("usage: embed_assets pages OUTPUT /path=FILE ... | embed_assets bytes OUTPUT FUNCTION FILE");
}

int run_pages(const std::string& output, const std::vector<std::string>& specs) {
    std::vector<teskan::tools::PreparedPage> pages;
    for (const std::string& spec : specs) {
        auto equals = spec.find('=');
        if (equals == std::string::npos || equals == 0 || spec[0] != '/')
            return fail("expected /request/path=FILE, got " + spec);
        std::string file = spec.substr(equals + 1);
        auto html = read_file(file);
        if (!html) return fail("cannot read " + file);
        auto page = teskan::tools::prepare_page(spec.substr(0, equals), *html);
        if (!page) return fail(page.error());
        pages.push_back(std::move(*page));
    }
    auto source = teskan::tools::pages_source(std::move(pages));
    if (!source) return fail(source.error());
    if (!write_file(output, *source)) return fail("cannot write " + output);
    return 0;
}

int run_bytes(const std::string& output, const std::string& function, const std::string& file) {
    auto bytes = read_file(file);
    if (!bytes) return fail("cannot read " + file);
    if (!write_file(output, teskan::tools::bytes_source(function, *bytes)))
        return fail("cannot write " + output);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "pages")
        return run_pages(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (args.size() == 4 && args[0] == "bytes") return run_bytes(args[1], args[2], args[3]);
    return usage();
}
