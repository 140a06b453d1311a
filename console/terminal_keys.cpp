// The decoder of the bytes that a terminal sends for one key press. It follows the xterm control
// sequences document (ctlseqs), the Linux console's console_codes(4), and the key tables of rxvt,
// screen, tmux and the VT100/VT220, which all share the ECMA-48 shape of a control sequence.
#include "console/console.h"

namespace console {
namespace {

constexpr unsigned char bell = 0x07;        // BEL: ends a terminal string, as ST does
constexpr unsigned char cancel = 0x18;      // CAN: aborts a terminal string
constexpr unsigned char substitute = 0x1a;  // SUB: aborts a terminal string
constexpr unsigned char escape = 0x1b;
constexpr unsigned char delete_character = 0x7f;
constexpr unsigned char single_shift_three = 0x8f;           // 8-bit form of ESC O
constexpr unsigned char control_sequence_introducer = 0x9b;  // 8-bit form of ESC [
constexpr unsigned char string_terminator = 0x9c;            // 8-bit form of ESC \ (ST)
// A C1 control (U+0080 to U+009F) sent as UTF-8 is this byte and the control's own byte.
constexpr unsigned char utf8_c1_lead = 0xc2;

constexpr int backspace_code = 8;
constexpr int enter_code = 13;
// The PC convention gives 0 for a key that has no character of its own: function, cursor and
// editing keys, Alt with any key, and any sequence this decoder does not know.
constexpr int extended_key_code = 0;

// Keys of the numeric keypad in application keypad mode (ESC O and one letter), which a terminal
// left in that mode sends even with Num Lock on. Each gives the character printed on it.
struct KeypadKey {
    unsigned char final_byte;
    int code;
};
constexpr KeypadKey keypad_keys[] = {
    {'p', '0'},         // ESC O p  keypad 0
    {'q', '1'},         // ESC O q  keypad 1
    {'r', '2'},         // ESC O r  keypad 2
    {'s', '3'},         // ESC O s  keypad 3
    {'t', '4'},         // ESC O t  keypad 4
    {'u', '5'},         // ESC O u  keypad 5
    {'v', '6'},         // ESC O v  keypad 6
    {'w', '7'},         // ESC O w  keypad 7
    {'x', '8'},         // ESC O x  keypad 8
    {'y', '9'},         // ESC O y  keypad 9
    {'n', '.'},         // ESC O n  keypad .
    {'o', '/'},         // ESC O o  keypad /
    {'j', '*'},         // ESC O j  keypad *
    {'m', '-'},         // ESC O m  keypad -
    {'k', '+'},         // ESC O k  keypad + (xterm)
    {'l', '+'},         // ESC O l  keypad + on the Linux console; a PC keypad has no comma key
    {'X', '='},         // ESC O X  keypad =
    {'M', enter_code},  // ESC O M  keypad Enter
};

DecodedKey key(int code, std::size_t consumed) {
    return {KeyStatus::key, code, consumed, InputState::keys};
}

// Bytes dropped; what follows them is decoded in `next_state`.
DecodedKey skip(std::size_t consumed, InputState next_state = InputState::keys) {
    return {KeyStatus::skip, 0, consumed, next_state};
}

DecodedKey need_more(InputState state = InputState::keys) {
    return {KeyStatus::need_more, 0, 0, state};
}

// What to answer when the input stops short of a complete sequence: wait for the rest while it
// may still come, otherwise take what there is as one unknown key.
DecodedKey incomplete(std::size_t length, bool input_ended) {
    return input_ended ? key(extended_key_code, length) : need_more();
}

bool is_parameter_byte(unsigned char byte) {
    return byte >= 0x30 && byte <= 0x3f;
}

bool is_intermediate_byte(unsigned char byte) {
    // rxvt ends its Shift-modified keys with '$' (ESC [ 2 $ is Shift+Insert), so in key input it
    // is a final byte, not an intermediate one.
    return byte >= 0x20 && byte <= 0x2f && byte != '$';
}

bool is_final_byte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7e) || byte == '$';
}

// A character of one byte, as typed.
int character_code(unsigned char byte) {
    // Most terminals send DEL for the Backspace key; the PC convention gives it 8, as for Ctrl+H.
    return byte == delete_character ? backspace_code : byte;
}

std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 4;
    }
    return 0;
}

// A character of one or more bytes starting at bytes[0], which is not Escape. UTF-8 is taken whole
// and gives its code point when that is below 256 (Latin-1), 0 beyond. A byte that does not start
// valid UTF-8 is taken alone as a Latin-1 character.
DecodedKey decode_character(const unsigned char *bytes, std::size_t length, bool input_ended) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        return key(character_code(lead), 1);
    }
    const std::size_t sequence_length = utf8_sequence_length(lead);
    if (sequence_length == 0) {
        return key(lead, 1);
    }
    unsigned long code_point = lead & (0x7fU >> sequence_length);
    for (std::size_t index = 1; index < sequence_length; ++index) {
        if (index == length) {
            return input_ended ? key(lead, length) : need_more();
        }
        if ((bytes[index] & 0xc0U) != 0x80U) {
            return key(lead, 1);
        }
        code_point = (code_point << 6U) | (bytes[index] & 0x3fU);
    }
    return key(code_point <= 0xff ? static_cast<int>(code_point) : extended_key_code,
               sequence_length);
}

// Reports that a terminal sends without a key being pressed, or for a key that has no code.
bool is_skipped_control_sequence(const unsigned char *parameters, std::size_t parameter_length,
                                 unsigned char final_byte) {
    switch (final_byte) {
    case 'I':  // ESC [ I  focus in
    case 'O':  // ESC [ O  focus out
        return parameter_length == 0;
    case 'E':  // ESC [ E, ESC [ 1 ; 5 E  keypad 5 with Num Lock off (xterm)
    case 'G':  // ESC [ G  keypad 5 with Num Lock off (Linux console, PuTTY)
        return true;
    case 'M':  // ESC [ < b ; x ; y M  SGR mouse press; ESC [ b ; x ; y M  urxvt mouse
    case 'm':  // ESC [ < b ; x ; y m  SGR mouse release
        return parameter_length > 0 && (parameters[0] == '<' || final_byte == 'M');
    default:
        return false;
    }
}

// A control sequence: ESC [ or its 8-bit form, parameters, intermediates and a final byte.
// `start` is the index of the first byte after the introducer.
DecodedKey decode_control_sequence(const unsigned char *bytes, std::size_t length,
                                   std::size_t start, bool input_ended) {
    if (start == length) {
        return incomplete(length, input_ended);
    }
    if (bytes[start] == '[') {
        // ESC [ [ A to ESC [ [ E: F1 to F5 on the Linux console.
        return length > start + 1 ? key(extended_key_code, start + 2)
                                  : incomplete(length, input_ended);
    }
    if (bytes[start] == 'M') {
        // ESC [ M and three bytes of button, column and row: a mouse report in the X10 form.
        constexpr std::size_t report_length = 3;
        if (length > start + report_length) {
            return skip(start + 1 + report_length);
        }
        return input_ended ? skip(length) : need_more();
    }
    std::size_t index = start;
    while (index < length && is_parameter_byte(bytes[index])) {
        ++index;
    }
    const std::size_t parameter_length = index - start;
    while (index < length && is_intermediate_byte(bytes[index])) {
        ++index;
    }
    if (index == length) {
        return incomplete(length, input_ended);
    }
    const unsigned char final_byte = bytes[index];
    if (!is_final_byte(final_byte)) {
        // A byte that can't stand in a control sequence cuts it short; it is not part of the key.
        return key(extended_key_code, index);
    }
    if (is_skipped_control_sequence(bytes + start, parameter_length, final_byte)) {
        return skip(index + 1);
    }
    return key(extended_key_code, index + 1);
}

// ESC O (or its 8-bit form), optional modifier parameters as some terminals send them
// (ESC O 5 P), and a final byte: F1 to F4, cursor keys and the keypad in application mode.
DecodedKey decode_single_shift(const unsigned char *bytes, std::size_t length, std::size_t start,
                               bool input_ended) {
    std::size_t index = start;
    while (index < length && is_parameter_byte(bytes[index])) {
        ++index;
    }
    if (index == length) {
        return incomplete(length, input_ended);
    }
    const unsigned char final_byte = bytes[index];
    if (!is_final_byte(final_byte) || final_byte == '$') {
        return key(extended_key_code, index);
    }
    if (final_byte == 'E' || final_byte == 'G') {
        return skip(index + 1);  // ESC O E, ESC O G  keypad 5 with Num Lock off
    }
    for (const KeypadKey &keypad_key : keypad_keys) {
        if (keypad_key.final_byte == final_byte) {
            return key(keypad_key.code, index + 1);
        }
    }
    return key(extended_key_code, index + 1);
}

// A sequence that starts with ESC: Escape alone, a control sequence, or Alt with a key, which
// terminals send as ESC followed by what the key sends alone.
DecodedKey decode_escape(const unsigned char *bytes, std::size_t length, bool input_ended) {
    if (length == 1) {
        return input_ended ? key(escape, 1) : need_more();
    }
    switch (bytes[1]) {
    case '[':
        return decode_control_sequence(bytes, length, 2, input_ended);
    case 'O':
        return decode_single_shift(bytes, length, 2, input_ended);
    case escape: {
        // rxvt sends Alt with a cursor or function key as ESC and the key's own sequence.
        if (length == 2) {
            return incomplete(length, input_ended);
        }
        DecodedKey inner = key(extended_key_code, 2);  // Alt+Escape
        if (bytes[2] == '[') {
            inner = decode_control_sequence(bytes + 1, length - 1, 2, input_ended);
        } else if (bytes[2] == 'O') {
            inner = decode_single_shift(bytes + 1, length - 1, 2, input_ended);
        } else {
            return inner;
        }
        if (inner.status == KeyStatus::need_more) {
            return inner;
        }
        return inner.status == KeyStatus::skip ? skip(inner.consumed + 1, inner.next_state)
                                               : key(extended_key_code, inner.consumed + 1);
    }
    default: {
        const DecodedKey character = decode_character(bytes + 1, length - 1, input_ended);
        if (character.status == KeyStatus::need_more) {
            return character;
        }
        return key(extended_key_code, character.consumed + 1);
    }
    }
}

// Plain key input: a character, an escape sequence, or the start of a string or paste.
DecodedKey decode_keys(const unsigned char *bytes, std::size_t length, bool input_ended) {
    if (length == 0) {
        return need_more();
    }
    // Only the first max_sequence_length bytes are looked at, so the answer for a longer input
    // is the one the reader gets when its buffer is full.
    if (length > max_sequence_length) {
        length = max_sequence_length;
    }
    DecodedKey decoded{};
    switch (bytes[0]) {
    case escape:
        decoded = decode_escape(bytes, length, input_ended);
        break;
    case control_sequence_introducer:
        decoded = decode_control_sequence(bytes, length, 1, input_ended);
        break;
    case single_shift_three:
        decoded = decode_single_shift(bytes, length, 1, input_ended);
        break;
    default:
        decoded = decode_character(bytes, length, input_ended);
        break;
    }
    // An endless sequence must not hold the wait or outgrow the reader's buffer.
    if (decoded.status == KeyStatus::need_more && length == max_sequence_length) {
        return key(extended_key_code, length);
    }
    return decoded;
}

// The body of a terminal string: dropped up to its end, ST (ESC \, and in the 8-bit and
// UTF-8 forms the C1 ST that matches them) or BEL; CAN and SUB abort it. ESC followed by anything
// but \ ends the string too, and starts a new sequence: a terminal never puts ESC inside one.
// Only a last ESC (or C2 in the UTF-8 form), which may start the end, is kept for the next read.
DecodedKey decode_terminal_string(InputState state, const unsigned char *bytes, std::size_t length,
                                  bool input_ended) {
    for (std::size_t index = 0; index < length; ++index) {
        const unsigned char byte = bytes[index];
        if (byte == bell || byte == cancel || byte == substitute ||
            (byte == string_terminator && state == InputState::terminal_string_8bit)) {
            return skip(index + 1);
        }
        const bool may_start_end =
            byte == escape || (byte == utf8_c1_lead && state == InputState::terminal_string_utf8);
        if (!may_start_end) {
            continue;
        }
        if (index + 1 == length) {
            if (input_ended) {
                break;
            }
            return index > 0 ? skip(index, state) : need_more(state);
        }
        if (byte == escape) {
            return bytes[index + 1] == '\\' ? skip(index + 2) : skip(index);
        }
        if (bytes[index + 1] == string_terminator) {
            return skip(index + 2);  // C2 9C
        }
    }
    // An unterminated string ends at the quiet gap; nothing of it is a key.
    if (input_ended) {
        return skip(length);
    }
    return length > 0 ? skip(length, state) : need_more(state);
}

// The end of a bracketed paste, in each form of CSI that a terminal may use.
struct PasteEnd {
    unsigned char bytes[6];
    std::size_t length;
};
constexpr PasteEnd paste_ends[] = {
    {{escape, '[', '2', '0', '1', '~'}, 6},                                // ESC [ 201 ~
    {{control_sequence_introducer, '2', '0', '1', '~'}, 5},                // CSI 201 ~, 8-bit
    {{utf8_c1_lead, control_sequence_introducer, '2', '0', '1', '~'}, 6},  // C2 9B 201 ~
};

// How many of the bytes match the start of `end`.
std::size_t matching_length(const unsigned char *bytes, std::size_t length, const PasteEnd &end) {
    std::size_t matched = 0;
    while (matched < length && matched < end.length && bytes[matched] == end.bytes[matched]) {
        ++matched;
    }
    return matched;
}

// The body of a bracketed paste: everything up to its end marker is pasted text, other escape
// sequences and strings included. A paste ends the wait as one key with code 0 (the user acted,
// and a paste has no code of its own), when its end arrives or when it goes quiet.
DecodedKey decode_paste(const unsigned char *bytes, std::size_t length, bool input_ended) {
    for (std::size_t index = 0; index < length; ++index) {
        for (const PasteEnd &end : paste_ends) {
            const std::size_t matched = matching_length(bytes + index, length - index, end);
            if (matched == end.length) {
                return key(extended_key_code, index + matched);
            }
            if (matched > 0 && matched == length - index) {
                // A possible start of the end marker, kept for the next read.
                if (input_ended) {
                    return key(extended_key_code, length);
                }
                return index > 0 ? skip(index, InputState::paste) : need_more(InputState::paste);
            }
        }
    }
    if (input_ended) {
        return key(extended_key_code, length);
    }
    return length > 0 ? skip(length, InputState::paste) : need_more(InputState::paste);
}

}  // namespace

DecodedKey decode_key(InputState state, const unsigned char *bytes, std::size_t length,
                      bool input_ended) {
    switch (state) {
    case InputState::keys:
        break;
    case InputState::terminal_string:
    case InputState::terminal_string_8bit:
    case InputState::terminal_string_utf8:
        return decode_terminal_string(state, bytes, length, input_ended);
    case InputState::paste:
        return decode_paste(bytes, length, input_ended);
    }
    return decode_keys(bytes, length, input_ended);
}

}  // namespace console
