// libFuzzer target for the terminal input decoder. It checks, for any input: no read past the
// input (AddressSanitizer), a code in 0-255, progress (in the keys state a key or a skip takes
// at least one byte and need_more comes only below the fixed bound; a skip that takes nothing
// changes the state), and that the outcome never depends on how the input is split into reads:
// the stream decoded as one read, a byte at a time and in two reads at any point gives the same
// keys at the same places and ends in the same state.
#include "console/console.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using console::InputState;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

console::DecodedKey decode_copy(InputState state, const std::vector<unsigned char> &pending,
                                bool input_ended) {
    // A copy of exactly the pending bytes, so that a read past them is caught.
    const std::vector<unsigned char> bytes(pending);
    return console::decode_key(state, bytes.data(), bytes.size(), input_ended);
}

void check_outcome(const console::DecodedKey &decoded, InputState state, std::size_t length,
                   bool input_ended) {
    require(decoded.consumed <= length);
    switch (decoded.status) {
    case console::KeyStatus::key:
        require(decoded.code >= 0 && decoded.code <= 255);
        require(decoded.next_state == InputState::keys);
        require(decoded.consumed >= 1 || state != InputState::keys);
        break;
    case console::KeyStatus::skip:
        require(decoded.consumed >= 1 || decoded.next_state != state);
        require(decoded.consumed >= 1 || state != InputState::keys);
        break;
    case console::KeyStatus::need_more:
        require(!input_ended || (length == 0 && state == InputState::keys));
        require(length < console::max_sequence_length);
        require(decoded.consumed == 0);
        require(decoded.next_state == state);
        break;
    }
}

struct StreamOutcome {
    std::vector<std::pair<int, std::size_t>> keys;  // each key's code and where it ends
    InputState final_state = InputState::keys;
};

// Feeds the input through the decoder as the reader does: `first_read` bytes, then `chunk` at a
// time, then the end of input. After a key it goes on in the keys state, to check what follows.
StreamOutcome decode_stream(const std::uint8_t *data, std::size_t size, std::size_t first_read,
                            std::size_t chunk) {
    StreamOutcome outcome;
    std::vector<unsigned char> pending(data, data + first_read);
    std::size_t received = first_read;
    std::size_t offset = 0;  // where the pending bytes start in the input
    InputState state = InputState::keys;
    // Each step takes a byte, changes the state out of a string or paste, or reads more.
    const std::size_t step_limit = 4 * size + 8;
    for (std::size_t step = 0; step < step_limit; ++step) {
        const bool input_ended = received == size;
        const console::DecodedKey decoded = decode_copy(state, pending, input_ended);
        check_outcome(decoded, state, pending.size(), input_ended);
        if (decoded.status == console::KeyStatus::need_more) {
            if (input_ended) {
                outcome.final_state = state;
                return outcome;
            }
            const std::size_t count = chunk < size - received ? chunk : size - received;
            pending.insert(pending.end(), data + received, data + received + count);
            received += count;
            continue;
        }
        if (decoded.status == console::KeyStatus::key) {
            outcome.keys.emplace_back(decoded.code, offset + decoded.consumed);
        }
        pending.erase(pending.begin(),
                      pending.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
        offset += decoded.consumed;
        state = decoded.next_state;
    }
    require(false);  // no progress
    return outcome;
}

bool same(const StreamOutcome &left, const StreamOutcome &right) {
    return left.keys == right.keys && left.final_state == right.final_state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    constexpr std::size_t longest_input = 4 * console::max_sequence_length;
    if (size > longest_input) {
        size = longest_input;
    }
    const StreamOutcome whole = decode_stream(data, size, size, size);
    require(same(decode_stream(data, size, 0, 1), whole));
    for (std::size_t split = 1; split < size; ++split) {
        require(same(decode_stream(data, size, split, size), whole));
    }
    return 0;
}
