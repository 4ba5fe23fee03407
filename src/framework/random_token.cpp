/*
 * Fills a buffer from getrandom and spells each byte as two lower-case hex digits, so 16 bytes
 * give 32 characters and 0 bytes give an empty string.
 */
#include "framework/random_token.h"

#include "base/os_error.h"
#include "base/panic.h"

#include <cerrno>
#include <sys/random.h>
#include <vector>

namespace teskan::framework {

std::string random_token(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    std::size_t filled = 0;
    while (filled < bytes) {
        // getrandom may return fewer bytes than asked, so the loop continues from the filled
        // offset, and it retries after a signal interrupts the call.
        ssize_t n = getrandom(buffer.data() + filled, bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            panic("the system's random source failed: " + last_os_error_text());
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes * 2);
    for (unsigned char b : buffer) {
        // High nibble first: byte 0xa7 gives "a7".
        token.push_back(hex[b >> 4]);
        token.push_back(hex[b & 0xf]);
    }
    return token;
}

} // namespace teskan::framework
