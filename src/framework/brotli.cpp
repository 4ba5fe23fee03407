/*
 * Decodes one complete Brotli stream into a string with the library's streaming decoder, growing
 * the output buffer until the stream ends. Truncation, corruption, or input left after the end is
 * returned as an error.
 */
#include "framework/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace teskan::framework {

Result<std::string> brotli_decode(std::string_view compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return Err(std::string("cannot create a Brotli decoder"));

    std::string out;
    // The first guess is four times the input plus 4096 bytes; 1000 input bytes give 8096. The
    // buffer doubles on each NEEDS_MORE_OUTPUT.
    out.resize(compressed.size() * 4 + 4096);
    auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    std::size_t available_in = compressed.size();
    std::size_t written = 0;
    for (;;) {
        // Recomputed on each pass because resizing may move out's storage.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        std::size_t available_out = out.size() - written;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                                   &available_out, &next_out, nullptr);
        // available_out counts what is left of the buffer, so this is the total decoded so far.
        written = out.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0) return Err(std::string("bytes after the end of the Brotli stream"));
            out.resize(written);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            out.resize(out.size() * 2);
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return Err(std::string("truncated Brotli stream"));
        case BROTLI_DECODER_RESULT_ERROR:
            return Err(std::string("corrupt Brotli stream: ") +
                       BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

} // namespace teskan::framework
