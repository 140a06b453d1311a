// The reader of terminal input: the loop that feeds the grammar, with the quiet-gap timeouts that
// tell a lone Escape from a sequence and end an unfinished string or paste. The key wait, the
// decoder's tests and its fuzzer all drive it, each through its own TerminalInput.
#include "console/console.h"

#include <cstring>

namespace console {

// A key press and a string are read one byte at a time, so that nothing after them is taken from
// the terminal; a paste as many bytes at a time as the terminal holds. Strings and pastes pass
// through the buffer as they come, and the wait with a timeout comes only when a read finds
// nothing: they drain at the terminal's pace. The grammar keeps its place in them in `state`.
//
// After a paste's end the grammar's state is the paste window, which its own quiet gap closes. A
// terminal reporting mouse motion may never go quiet, so the reader also closes it
// string_timeout_ms after the last paste's end, by the input's clock, as a quiet gap would.
int read_key(TerminalInput &input) {
    unsigned char bytes[paste_read_size];
    std::size_t length = 0;
    GrammarState state;
    int code = -1;  // the key, once known, while the bytes that belong to it are still read
    long long paste_ended_ms = 0;
    for (;;) {
        bool input_ended = false;
        long long window_left_ms = string_timeout_ms;
        if (state == paste_window) {
            window_left_ms = string_timeout_ms - (input.now_ms() - paste_ended_ms);
        }
        if (length == 0 && window_left_ms <= 0) {
            input_ended = true;
        } else {
            // The grammar asks for more only below max_sequence_length outside a paste.
            std::size_t wanted = properties_of(state.input).read_size;
            if (wanted > sizeof bytes - length) {
                wanted = sizeof bytes - length;
            }
            const long count = input.read_available(bytes + length, wanted);
            if (count < 0) {
                return -1;  // hang-up or I/O error
            }
            if (count == 0) {
                const bool idle = length == 0 && state == InputState::keys;
                int timeout_ms = idle ? no_timeout : properties_of(state.input).quiet_gap_ms;
                if (window_left_ms < timeout_ms) {
                    timeout_ms = window_left_ms > 0 ? static_cast<int>(window_left_ms) : 0;
                }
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
            if (decoded.status == KeyStatus::key && code < 0) {
                code = decoded.code;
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
            if (code >= 0 && state == InputState::keys) {
                return code;
            }
            if (length == 0 && (!input_ended || state == InputState::keys)) {
                break;
            }
        }
    }
}

}  // namespace console
