// The reader of terminal input: the loop that feeds the grammar, with the quiet-gap timeouts that
// tell a lone Escape from a sequence and end an unfinished string or paste. The key wait, the
// decoder's tests and its fuzzer all drive it, each through its own TerminalInput.
#include "console/console.h"

#include <cstring>

namespace console {
namespace {

// How long the input may pause in `state` before what is pending counts as complete.
int quiet_gap_ms(InputState state) {
    switch (state) {
    case InputState::keys:
    case InputState::string_escape:
    case InputState::discard:
    case InputState::key_tail:
    case InputState::paste_window:
    case InputState::win32_pair:
        return escape_timeout_ms;
    case InputState::terminal_string:
    case InputState::terminal_string_8bit:
    case InputState::terminal_string_utf8:
    case InputState::paste:
    case InputState::paste_8bit:
    case InputState::paste_utf8:
    case InputState::reply_tail:
        break;
    }
    return string_timeout_ms;
}

bool is_paste(InputState state) {
    return state == InputState::paste || state == InputState::paste_8bit ||
           state == InputState::paste_utf8;
}

}  // namespace

// A key press is read one byte at a time, so that nothing after it is taken from the terminal.
// Strings and pastes pass through the buffer as they come, as many bytes at a time as can't reach
// past their end, and the wait with a timeout comes only when a read finds nothing: they drain
// at the terminal's pace. The grammar keeps its place in them in `state`.
//
// After a paste's end the grammar opens the paste window; the reader keeps it open across a
// report or string read in it, until the input has been quiet for the escape timeout. A terminal
// reporting mouse motion may never go quiet, so the window also closes string_timeout_ms after
// the last paste's end, by the input's clock.
int read_key(TerminalInput &input) {
    unsigned char bytes[max_sequence_length];
    std::size_t length = 0;
    InputState state = InputState::keys;
    int code = -1;  // the key, once known, while the bytes that belong to it are still read
    bool in_paste_window = false;
    long long window_opened_ms = 0;  // when the last paste ended
    for (;;) {
        std::size_t wanted = bytes_to_read(state, bytes, length);
        if (wanted > max_sequence_length - length) {
            wanted = max_sequence_length - length;
        }
        const long count = input.read_available(bytes + length, wanted);
        if (count < 0) {
            return -1;  // hang-up or I/O error
        }
        bool input_ended = false;
        if (count == 0) {
            const bool idle = length == 0 && state == InputState::keys;
            int timeout_ms = idle ? no_timeout : quiet_gap_ms(state);
            if (in_paste_window && state == InputState::paste_window) {
                const long long window_left_ms =
                    string_timeout_ms - (input.now_ms() - window_opened_ms);
                if (window_left_ms < timeout_ms) {
                    timeout_ms = window_left_ms > 0 ? static_cast<int>(window_left_ms) : 0;
                }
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
            const InputState previous = state;
            state = decoded.next_state;
            if (state == InputState::paste_window && is_paste(previous)) {
                in_paste_window = true;
                window_opened_ms = input.now_ms();
            } else if (in_paste_window && state == InputState::keys) {
                // The window's own quiet gap closes it; the end of a report or string read in it
                // goes back to it.
                in_paste_window = previous != InputState::paste_window;
                if (in_paste_window) {
                    state = InputState::paste_window;
                }
            }
            if (in_paste_window && state == InputState::paste_window && length == 0 &&
                input.now_ms() - window_opened_ms >= string_timeout_ms) {
                in_paste_window = false;
                state = InputState::keys;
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
