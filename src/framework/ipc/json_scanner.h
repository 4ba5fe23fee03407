#pragma once
// A strict, streaming JSON scanner over one text: it walks values without building them.

#include <string_view>

namespace teskan::framework::ipc {

class JsonScanner {
public:
    explicit JsonScanner(std::string_view text) : m_text(text) {}

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace teskan::framework::ipc
