// The reader of terminal input: the loop that feeds the grammar, with the quiet-gap timeouts that
// tell a lone Escape from a sequence and end an unfinished string or paste. The key wait, the
// decoder's tests and its fuzzer all drive it, each through its own TerminalInput.
#include "console/console.h"

#include <algorithm>
#include <cstring>

namespace console {

// A key press and a string are read one byte at a time, so that nothing after them is taken from
// the terminal; a paste as many bytes at a time as the terminal holds. Strings and pastes pass
// through the buffer as they come, and the wait with a timeout comes only when a read finds
// nothing: they drain at the terminal's pace. The grammar keeps its place in them in `state`.
//
// After a paste's end the grammar's state is the paste window, which its own quiet gap closes. A
// terminal reporting mouse motion may never go quiet, so the reader also closes it
// string_timeout_ms after the last paste's end, by the input's clock, as a quiet gap would: the
// window takes no piece that begins later, and a piece begun in it is read to its end at its own
// pace, so that none of it reaches the shell.
int read_key(TerminalInput &input) {
    unsigned char bytes[paste_read_size];
    std::size_t length = 0;
    GrammarState state;
    DecodedKey key;  // the key, once read, while the bytes that belong to it are still read
    long long paste_ended_ms = 0;
    for (;;) {
        // Between two pieces in the paste window, the time it has left; anywhere else the string
        // timeout, which no quiet gap is longer than, so that the quiet gap alone ends a wait.
        long long window_left_ms = string_timeout_ms;
        if (state == paste_window && length == 0) {
            window_left_ms -= input.now_ms() - paste_ended_ms;
        }
        bool input_ended = window_left_ms <= 0;
        if (!input_ended) {
            // The grammar asks for more only below max_sequence_length outside a paste.
            const std::size_t wanted =
                std::min(properties_of(state.input).read_size, sizeof bytes - length);
            const long count = input.read_available(bytes + length, wanted);
            if (count < 0) {
                return -1;  // hang-up or I/O error
            }
            if (count == 0) {
                const bool idle = length == 0 && state == InputState::keys;
                const int timeout_ms =
                    idle ? no_timeout
                         : static_cast<int>(std::min(
                               static_cast<long long>(properties_of(state.input).quiet_gap_ms),
                               window_left_ms));
                const int readable = input.wait_readable(timeout_ms);
                if (readable < 0) {
                    return -1;
                }
                if (readable > 0) {
                    continue;
                }
                input_ended = true;
            }
            length += static_cast<std::size_t>(count);
        }
        // Decode until more input is needed: a skip may leave bytes that are complete already
        // (the ESC that ended a string, and its key), or a string that the quiet gap ends.
        for (;;) {
            const DecodedKey decoded = decode_key(state, bytes, length, input_ended);
            if (decoded.status == KeyStatus::need_more) {
                break;
            }
            if (decoded.status == KeyStatus::key && key.status != KeyStatus::key) {
                key = decoded;
            }
            length -= decoded.consumed;
            std::memmove(bytes, bytes + decoded.consumed, length);
            const bool paste_ended =
                properties_of(state.input).kind == StateKind::paste &&
                properties_of(decoded.next_state.input).kind != StateKind::paste;
            state = decoded.next_state;
            if (paste_ended) {
                paste_ended_ms = input.now_ms();
            }
            if (key.status == KeyStatus::key && state == InputState::keys) {
                return key.code;
            }
        }
    }
}

}  // namespace console
