// Decoding one whole Brotli stream of the embedded assets into a buffer of its own.
#include <algorithm>
#include <memory>

#include <brotli/decode.h>

#include "host/assets.hpp"

namespace host {

std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stream,
                                                              std::size_t size_hint) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::vector<std::uint8_t> out;
    out.resize(size_hint > 0 ? size_hint : std::max<std::size_t>(stream.size() * 4, 256));
    const std::uint8_t* next_in = stream.data();
    std::size_t avail_in = stream.size();
    std::size_t produced = 0;
    for (;;) {
        std::uint8_t* next_out = out.data() + produced;
        std::size_t avail_out = out.size() - produced;
        const auto result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
        produced = out.size() - avail_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not what the build stored.
            if (avail_in != 0)
                return std::nullopt;
            out.resize(produced);
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        // An error, or a stream that ends before its last block: never hand out partial bytes.
        return std::nullopt;
    }
}

}  // namespace host
