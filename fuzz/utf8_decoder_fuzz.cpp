// The caller's character set both ways: whatever bytes a caller sends, the
// UTF-8 decoders give code page 437, the same however the bytes are split
// across reads and never more bytes than came, and the door's code page 437
// sent as UTF-8 comes back as it was (every byte, control bytes and all, but
// FFh, the no-break space, which comes back a space).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "host/lines/charset.h"

namespace {

// The decoders over data read in pieces whose lengths come from the data.
std::vector<uint8_t> decoded(const uint8_t* data, size_t size, bool in_only, bool split) {
    host::Utf8Decoder decoder;
    host::Utf8InDecoder in_decoder;
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at < size) {
        size_t piece = split ? std::min<size_t>(size - at, 1 + data[at] % 7) : size - at;
        size_t start = out.size();
        static_assert(host::Utf8InDecoder::kMaxGrowth == host::Utf8Decoder::kMaxGrowth);
        out.resize(start + piece + host::Utf8Decoder::kMaxGrowth);
        size_t made = in_only ? in_decoder.decode(data + at, piece, out.data() + start)
                              : decoder.decode(data + at, piece, out.data() + start);
        quillo_fuzz::require(made <= piece + host::Utf8Decoder::kMaxGrowth,
                             "a decoder wrote past the room it promises");
        out.resize(start + made);
        at += piece;
    }
    if (in_only) {
        uint8_t rest[4];
        out.insert(out.end(), rest, rest + in_decoder.release(rest));
    }
    return out;
}

// The bytes with FFh as the space it comes back as.
std::vector<uint8_t> blank_as_space(std::vector<uint8_t> bytes) {
    for (uint8_t& byte : bytes)
        if (byte == 0xFF) byte = ' ';
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool in_only : {false, true}) {
        std::vector<uint8_t> whole = decoded(data, size, in_only, false);
        quillo_fuzz::require(whole == decoded(data, size, in_only, true),
                             "the decoded text depends on how the bytes were split");
        quillo_fuzz::require(whole.size() <= size, "decoding made more bytes than came");
        // What came out is code page 437 the door can show: sent back to a
        // UTF-8 terminal and read again, it is the same.
        std::vector<uint8_t> again;
        host::append_as_utf8(whole.data(), whole.size(), &again);
        quillo_fuzz::require(decoded(again.data(), again.size(), in_only, false) == blank_as_space(whole),
                             "decoded text did not survive a round trip");
    }
    // The door's bytes, any of them, to UTF-8 and back.
    std::vector<uint8_t> utf8;
    host::append_as_utf8(data, size, &utf8);
    for (bool in_only : {false, true})
        quillo_fuzz::require(decoded(utf8.data(), utf8.size(), in_only, true) ==
                                 blank_as_space(std::vector<uint8_t>(data, data + size)),
                             "code page 437 to UTF-8 and back changed the bytes");
    return 0;
}
