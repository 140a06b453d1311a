// libFuzzer target for the terminal input decoder. It checks, for any input: no read past the
// input (AddressSanitizer), a code in 0-255, progress (a key or a skip takes at least one byte;
// need_more only below the fixed bound), and that the answer never depends on bytes after the
// key, so that a key split across reads at any point decodes the same.
#include "console/console.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

console::DecodedKey decode_copy(const std::uint8_t *data, std::size_t length, bool input_ended) {
    // A copy of exactly `length` bytes, so that a read past it is caught.
    const std::vector<unsigned char> bytes(data, data + length);
    return console::decode_key(bytes.data(), bytes.size(), input_ended);
}

void check_outcome(const console::DecodedKey &decoded, std::size_t length, bool input_ended) {
    switch (decoded.status) {
    case console::KeyStatus::key:
        require(decoded.code >= 0 && decoded.code <= 255);
        [[fallthrough]];
    case console::KeyStatus::skip:
        require(decoded.consumed >= 1 && decoded.consumed <= length);
        break;
    case console::KeyStatus::need_more:
        require(!input_ended || length == 0);
        require(length < console::max_sequence_length);
        require(decoded.consumed == 0);
        break;
    }
}

bool same(const console::DecodedKey &left, const console::DecodedKey &right) {
    return left.status == right.status && left.code == right.code &&
           left.consumed == right.consumed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    constexpr std::size_t longest_input = 4 * console::max_sequence_length;
    if (size > longest_input) {
        size = longest_input;
    }
    for (const bool input_ended : {false, true}) {
        check_outcome(decode_copy(data, size, input_ended), size, input_ended);
    }
    const console::DecodedKey whole = decode_copy(data, size, false);
    for (std::size_t split = 1; split < size; ++split) {
        const console::DecodedKey first_read = decode_copy(data, split, false);
        if (first_read.status != console::KeyStatus::need_more) {
            require(same(first_read, whole));
            break;
        }
    }
    return 0;
}
