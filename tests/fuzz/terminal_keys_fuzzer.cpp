// libFuzzer target for the terminal input decoder and its reader. It checks, for any input, the
// invariants of decode_key listed in console/console.h (a read past the input by AddressSanitizer),
// a code in 0-255, and that the outcome never depends on how the input is split into reads: the
// stream decoded as one read, a byte at a time and in two reads at any point gives the same keys
// at the same places and ends in the same state. The real reader, fed the input at once and in
// pieces with pauses, gives the first key of that stream, takes every byte up to the end of the
// wait (where the grammar's state first returns to plain keys after it, a paste's window closed
// included) and at most the two bytes after it that showed the wait had ended (an ESC that ends a
// string being drained, and the byte after it), and fails only when the input ran out with no key.
#include "console/console.h"
#include "tests/scripted_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using console::GrammarState;
using console::InputState;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

console::DecodedKey decode_copy(GrammarState state, const std::vector<unsigned char> &pending,
                                bool input_ended) {
    // A copy of exactly the pending bytes, so that a read past them is caught.
    const std::vector<unsigned char> bytes(pending);
    return console::decode_key(state, bytes.data(), bytes.size(), input_ended);
}

void check_outcome(const console::DecodedKey &decoded, GrammarState state, std::size_t length,
                   bool input_ended) {
    require(decoded.consumed <= length);
    switch (decoded.status) {
    case console::KeyStatus::key:
        require(decoded.code >= 0 && decoded.code <= 255);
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
    GrammarState final_state = InputState::keys;
    std::size_t wait_end = 0;  // where the state first returns to keys after the first key
};

// Feeds the input through the decoder as the reader does: `first_read` bytes, then `chunk` at a
// time, then the end of input. After a key it goes on in the keys state, to check what follows.
StreamOutcome decode_stream(const std::uint8_t *data, std::size_t size, std::size_t first_read,
                            std::size_t chunk) {
    StreamOutcome outcome;
    std::vector<unsigned char> pending(data, data + first_read);
    std::size_t received = first_read;
    std::size_t offset = 0;  // where the pending bytes start in the input
    GrammarState state = InputState::keys;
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
        if (!outcome.keys.empty() && outcome.wait_end == 0 && state == InputState::keys) {
            outcome.wait_end = offset;
        }
    }
    require(false);  // no progress
    return outcome;
}

bool same(const StreamOutcome &left, const StreamOutcome &right) {
    return left.keys == right.keys && left.final_state == right.final_state &&
           left.wait_end == right.wait_end;
}

void check_reader(const std::uint8_t *data, std::size_t size, const StreamOutcome &stream) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    scripted::ScriptedInput input({{0, bytes}});
    const int code = console::read_key(input);
    if (stream.keys.empty()) {
        require(code == -1 && input.taken() == size);
        return;
    }
    require(code == stream.keys.front().first);
    require(input.taken() >= stream.wait_end && input.taken() <= stream.wait_end + 2);
}

// The input in pieces, with pauses from a few milliseconds to past every timeout, chosen by the
// input's own bytes: the reader gives a code or, when the input ran out, fails.
void check_reader_with_pauses(const std::uint8_t *data, std::size_t size) {
    constexpr int pauses_ms[] = {0, 1, 29, 31, 499, 501};
    std::vector<scripted::Arrival> arrivals;
    for (std::size_t index = 0; index < size; ++index) {
        const int pause = pauses_ms[(data[index] ^ index) % 6];
        if (arrivals.empty() || pause != 0) {
            arrivals.push_back({pause, ""});
        }
        arrivals.back().bytes += static_cast<char>(data[index]);
    }
    scripted::ScriptedInput input(arrivals);
    const int code = console::read_key(input);
    require((code >= 0 && code <= 255) || (code == -1 && input.taken() == size));
}

// Every check above, on one input.
void check_input(const std::uint8_t *data, std::size_t size) {
    const StreamOutcome whole = decode_stream(data, size, size, size);
    require(same(decode_stream(data, size, 0, 1), whole));
    for (std::size_t split = 1; split < size; ++split) {
        require(same(decode_stream(data, size, split, size), whole));
    }
    check_reader(data, size, whole);
    check_reader_with_pauses(data, size);
}

// The input with each 7-bit introducer (ESC and one of [ O ] P _ ^ X \) in another form: its
// 8-bit C1 control, or that control sent as UTF-8 (C2 and the control), so that the checks reach
// the rules of those forms (a sequence broken by any of them, their strings and pastes) as often
// as the 7-bit ones.
std::vector<std::uint8_t> with_c1_introducers(const std::uint8_t *data, std::size_t size,
                                              bool as_utf8) {
    constexpr unsigned char escape = 0x1b;
    constexpr unsigned char utf8_c1_lead = 0xc2;
    const std::string introducers = "[O]P_^X\\";
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < size; ++index) {
        if (data[index] == escape && index + 1 < size &&
            introducers.find(static_cast<char>(data[index + 1])) != std::string::npos) {
            if (as_utf8) {
                bytes.push_back(utf8_c1_lead);
            }
            bytes.push_back(static_cast<std::uint8_t>(data[index + 1] + 0x40));
            ++index;
        } else {
            bytes.push_back(data[index]);
        }
    }
    return bytes;
}

// A win32 input record, ESC [ Vk ; Sc ; Uc ; Kd ; Cs ; Rc _, its fields made of `record_seed`
// bytes of the input; `unit` in place of its character when not 0.
constexpr std::size_t record_seed = 8;

std::string win32_record(const std::uint8_t *data, unsigned unit) {
    const unsigned virtual_key = data[0];
    const unsigned scan_code = data[1];
    const unsigned character = unit != 0 ? unit : unsigned{data[2]} | (unsigned{data[3]} << 8U);
    const unsigned key_down = data[4] & 1U;
    const unsigned control_state = unsigned{data[5]} | ((data[6] & 1U) << 8U);
    const unsigned repeat_count = data[7] % 3U;
    return "\033[" + std::to_string(virtual_key) + ";" + std::to_string(scan_code) + ";" +
           std::to_string(character) + ";" + std::to_string(key_down) + ";" +
           std::to_string(control_state) + ";" + std::to_string(repeat_count) + "_";
}

// Win32 input records: each is taken whole, never left in part for the shell; two of them (a
// surrogate pair's halves, when the input says so) and the rest of the input pass every check.
void check_win32_records(const std::uint8_t *data, std::size_t size) {
    if (size < 2 * record_seed) {
        return;
    }
    const bool pair = (data[2] & 1U) != 0;
    const std::string first = win32_record(data, pair ? 0xd800U + data[3] : 0);
    const std::string second =
        win32_record(data + record_seed, pair ? 0xdc00U + data[record_seed + 3] : 0);
    const std::vector<unsigned char> record(first.begin(), first.end());
    const console::DecodedKey decoded = decode_copy(InputState::keys, record, false);
    require(decoded.status != console::KeyStatus::need_more);
    require(decoded.consumed == record.size());
    std::string stream = first + second;
    stream.append(reinterpret_cast<const char *>(data + 2 * record_seed), size - 2 * record_seed);
    check_input(reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    constexpr std::size_t longest_input = 4 * console::max_sequence_length;
    if (size > longest_input) {
        size = longest_input;
    }
    check_input(data, size);
    for (const bool as_utf8 : {false, true}) {
        const std::vector<std::uint8_t> other_form = with_c1_introducers(data, size, as_utf8);
        check_input(other_form.data(), other_form.size());
    }
    check_win32_records(data, size);
    return 0;
}
