#pragma once
// Unguessable tokens from the system's random source.

#include <cstddef>
#include <string>

namespace teskan::framework {

// `bytes` random bytes as lower-case hex. Panics when the system's random source fails, since no
// key or nonce can be made without it.
std::string random_token(std::size_t bytes);

} // namespace teskan::framework
