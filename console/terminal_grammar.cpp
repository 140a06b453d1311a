// The grammar of the bytes that a terminal sends: where a key, a control sequence, a terminal
// string, a bracketed paste or a UTF-8 character ends, in the 7-bit and 8-bit forms and in C1
// controls sent as UTF-8 (ECMA-48, the xterm control sequences document). It knows bytes and
// lengths only: a control sequence is handed to meaning_of as one parsed value.
#include "console/console.h"

#include <algorithm>
#include <iterator>

namespace console {
namespace {

constexpr unsigned char bell = 0x07;        // BEL: ends a terminal string, as ST does
constexpr unsigned char cancel = 0x18;      // CAN: aborts a terminal string
constexpr unsigned char substitute = 0x1a;  // SUB: aborts a terminal string
constexpr unsigned char escape = 0x1b;
constexpr unsigned char single_shift_three = 0x8f;           // 8-bit form of ESC O
constexpr unsigned char control_sequence_introducer = 0x9b;  // 8-bit form of ESC [
constexpr unsigned char string_terminator = 0x9c;            // 8-bit form of ESC \ (ST)
// A C1 control (U+0080 to U+009F) sent as UTF-8 is this byte and the control's own byte.
constexpr unsigned char utf8_c1_lead = 0xc2;

constexpr int escape_code = 27;

// The three encodings of a C1 control: ESC and a byte, one 8-bit byte, or that byte as UTF-8.
enum class Encoding { seven_bit, eight_bit, utf8 };

DecodedKey key(int code, std::size_t consumed, InputState next_state = InputState::keys) {
    return {KeyStatus::key, code, consumed, next_state};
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
    return byte >= 0x20 && byte <= 0x2f;
}

bool is_final_byte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7e;
}

// < = > ? at the start of the parameters mark a private sequence.
bool is_private_marker(unsigned char byte) {
    return byte >= '<' && byte <= '?';
}

bool is_digit(unsigned char byte) {
    return byte >= '0' && byte <= '9';
}

bool is_c1_control(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9f;
}

bool is_continuation_byte(unsigned char byte) {
    return (byte & 0xc0U) == 0x80U;
}

// The length that a lead byte claims. C0 and C1 (only ever overlong) and F5 to F7 (only ever
// beyond U+10FFFF) are taken as leads too, so that such a malformed character is taken whole.
std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xc0 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf7) {
        return 4;
    }
    return 0;
}

// Whether a decoded code point is one that UTF-8 allows in that many bytes: not overlong, not a
// surrogate, not past U+10FFFF.
bool is_valid_utf8(unsigned long code_point, std::size_t sequence_length) {
    constexpr unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return code_point >= smallest[sequence_length] &&
           (code_point < 0xd800 || code_point > 0xdfff) && code_point <= 0x10ffff;
}

// A character of one or more bytes starting at bytes[0], which is not Escape. UTF-8 is taken whole
// and gives its code point when that is below 256 (Latin-1), 0 beyond. A byte that does not start
// valid UTF-8 gives itself as a Latin-1 character: taken alone when no continuation byte follows
// it, otherwise with the continuation bytes it claims, as far as they are there.
DecodedKey decode_character(const unsigned char *bytes, std::size_t length, bool input_ended) {
    const unsigned char lead = bytes[0];
    const std::size_t sequence_length = utf8_sequence_length(lead);
    if (sequence_length == 0) {
        return key(character_code(lead), 1);
    }
    unsigned long code_point = lead & (0x7fU >> sequence_length);
    for (std::size_t index = 1; index < sequence_length; ++index) {
        if (index == length) {
            return input_ended ? key(lead, length) : need_more();
        }
        if (!is_continuation_byte(bytes[index])) {
            return key(lead, index);
        }
        code_point = (code_point << 6U) | (bytes[index] & 0x3fU);
    }
    if (!is_valid_utf8(code_point, sequence_length)) {
        return key(lead, sequence_length);
    }
    return key(character_code(code_point), sequence_length);
}

// The parameters of a control sequence, from bytes[start] up to `end`, into `sequence`.
void parse_parameters(const unsigned char *bytes, std::size_t start, std::size_t end,
                      ControlSequence &sequence) {
    // Beyond any code point, so a huge number can't wrap round into a real one.
    constexpr unsigned long largest_number = 0x1000000;
    if (start < end && is_private_marker(bytes[start])) {
        sequence.private_marker = bytes[start];
        ++start;
    }
    sequence.field_count = start < end ? 1 : 0;
    std::size_t field = 0;
    std::size_t sub_parameter = 0;
    for (std::size_t index = start; index < end; ++index) {
        const unsigned char byte = bytes[index];
        if (byte == ';') {
            ++field;
            ++sequence.field_count;
            sub_parameter = 0;
        } else if (byte == ':') {
            ++sub_parameter;
        } else if (is_digit(byte) && field < kept_fields && sub_parameter < kept_sub_parameters) {
            unsigned long &number = sequence.numbers[field][sub_parameter];
            number = number * 10 + (byte - '0');
            if (number > largest_number) {
                number = largest_number;
            }
        } else if (sequence.private_marker == 0 && is_private_marker(byte)) {
            sequence.private_marker = byte;  // a marker later in the parameters marks them too
        }
    }
}

// The parameter bytes from bytes[start], parsed into `sequence`: the index of the byte after them.
std::size_t scan_parameters(const unsigned char *bytes, std::size_t length, std::size_t start,
                            ControlSequence &sequence) {
    std::size_t end = start;
    while (end < length && is_parameter_byte(bytes[end])) {
        ++end;
    }
    parse_parameters(bytes, start, end, sequence);
    return end;
}

// The intermediate bytes from bytes[start], the first of them kept in `sequence`: the index of
// the byte after them.
std::size_t scan_intermediates(const unsigned char *bytes, std::size_t length, std::size_t start,
                               ControlSequence &sequence) {
    std::size_t end = start;
    while (end < length && is_intermediate_byte(bytes[end])) {
        if (sequence.intermediate == 0) {
            sequence.intermediate = bytes[end];
        }
        ++end;
    }
    return end;
}

DecodedKey decode_keys(const unsigned char *bytes, std::size_t length, bool input_ended);
DecodedKey decode_escape(const unsigned char *bytes, std::size_t length, bool input_ended);

// A control sequence whose grammar the meaning has judged, `consumed` bytes long.
DecodedKey decode_meaning(const ControlSequence &sequence, std::size_t consumed,
                          Encoding encoding) {
    const SequenceMeaning meaning = meaning_of(sequence);
    switch (meaning.meaning) {
    case Meaning::key:
        return key(meaning.code, consumed);
    case Meaning::no_key:
        return skip(consumed);
    case Meaning::paste_start:
        break;
    }
    // A paste ends only at the end marker in the form of the start: 9B is also a UTF-8
    // continuation byte (U+00DB is C3 9B), which must not end a paste opened by ESC [.
    switch (encoding) {
    case Encoding::seven_bit:
        return skip(consumed, InputState::paste);
    case Encoding::eight_bit:
        return skip(consumed, InputState::paste_8bit);
    case Encoding::utf8:
        break;
    }
    return skip(consumed, InputState::paste_utf8);
}

// A sequence broken off by a byte that can't stand in it, at bytes[index]: the bytes so far are
// an unknown key. An ESC that broke it starts the next sequence, which is read whole and dropped
// with the key, so that nothing of it reaches the shell.
DecodedKey broken_sequence(const unsigned char *bytes, std::size_t index) {
    return bytes[index] == escape ? key(extended_key_code, index, InputState::discard)
                                  : key(extended_key_code, index);
}

// ESC and the piece after it, decoded as `inner`: Alt with that key (0), taken whole; or, when
// the piece is no key (a reply, a string), the Escape key, typed just before it arrived, whose
// reply or string is then read whole and dropped with it.
DecodedKey escape_before(const DecodedKey &inner) {
    if (inner.status == KeyStatus::need_more) {
        return inner;
    }
    if (inner.status == KeyStatus::skip) {
        return key(escape_code, 1, InputState::discard);
    }
    return key(extended_key_code, inner.consumed + 1, inner.next_state);
}

// ---- Framings that are not ECMA-48 ----

// ESC [ [ and a letter: F1 to F5 on the Linux console. `start` is the index of the second [.
DecodedKey linux_function_key(const unsigned char *bytes, std::size_t length, std::size_t start,
                              bool input_ended) {
    if (length == start + 1) {
        return incomplete(length, input_ended);
    }
    ControlSequence sequence{SequenceForm::linux_function_key, 0, 0, {}, 0, bytes[start + 1]};
    return decode_meaning(sequence, start + 2, Encoding::seven_bit);
}

// ESC [ M and three values, button, column and row, each 32 more than the number. With UTF-8
// coordinates (mode 1005) a value past 95 is sent as a UTF-8 character of two bytes: a value is
// taken as one such character when its bytes form one, else as one byte. A plain X10 report at
// column or row 162 or more (a byte of C2 or more, followed by one of 80 to BF) is misread so and
// takes one byte more. `start` is the index of the M. A report cut short is dropped as it is.
DecodedKey x10_mouse_report(const unsigned char *bytes, std::size_t length, std::size_t start,
                            bool input_ended) {
    constexpr std::size_t value_count = 3;
    constexpr unsigned char two_byte_lead_first = 0xc2;
    constexpr unsigned char two_byte_lead_last = 0xdf;
    std::size_t index = start + 1;
    if (index == length && input_ended) {
        // A terminal writes a report whole: ESC [ M alone is a key (Delete Line, or F1 on the
        // FreeBSD console), as ESC [ L is.
        return key(extended_key_code, length);
    }
    for (std::size_t value = 0; value < value_count; ++value) {
        if (index >= length) {
            return input_ended ? skip(length) : need_more();
        }
        const unsigned char byte = bytes[index];
        ++index;
        if (byte < two_byte_lead_first || byte > two_byte_lead_last) {
            continue;
        }
        if (index == length) {
            return input_ended ? skip(length) : need_more();
        }
        if (is_continuation_byte(bytes[index])) {
            ++index;
        }
    }
    ControlSequence sequence{SequenceForm::x10_mouse, 0, 0, {}, 0, 'M'};
    return decode_meaning(sequence, index, Encoding::seven_bit);
}

// rxvt ends its Shift-modified editing keys with $ (ESC [ 2 $ is Shift+Insert): after parameters
// of digits only, at least one, $ is their final byte; after any other parameters (or none, as in
// ESC [ $ y) it is an intermediate byte, as in the mode report ESC [ ? 2004 ; 2 $ y.
bool is_rxvt_dollar_key(const unsigned char *bytes, std::size_t start, std::size_t end) {
    if (start == end || bytes[end] != '$') {
        return false;
    }
    return std::all_of(bytes + start, bytes + end, is_digit);
}

// rxvt sends Alt with a cursor or function key as ESC and the key's own sequence (ESC ESC [ A);
// ESC and any other key is Alt with it too. ESC followed at once by a reply or a string is no such
// key: that ESC is the Escape key, typed just before the reply arrived, and the reply or string is
// read whole and dropped with it.
DecodedKey rxvt_alt_escape(const unsigned char *bytes, std::size_t length, bool input_ended) {
    if (length == 2) {
        return incomplete(length, input_ended);  // Alt+Escape at the quiet gap
    }
    return escape_before(decode_escape(bytes + 1, length - 1, input_ended));
}

// ---- ECMA-48 control sequences ----

// A control sequence: its introducer, parameters, intermediates and a final byte. `start` is the
// index of the first byte after the introducer.
DecodedKey decode_control_sequence(const unsigned char *bytes, std::size_t length,
                                   std::size_t start, Encoding encoding, bool input_ended) {
    if (start == length) {
        return incomplete(length, input_ended);
    }
    if (bytes[start] == '[') {
        return linux_function_key(bytes, length, start, input_ended);
    }
    if (bytes[start] == 'M') {
        return x10_mouse_report(bytes, length, start, input_ended);
    }
    ControlSequence sequence{SequenceForm::csi, 0, 0, {}, 0, 0};
    std::size_t index = scan_parameters(bytes, length, start, sequence);
    if (index < length && sequence.private_marker == 0 && is_rxvt_dollar_key(bytes, start, index)) {
        sequence.final_byte = '$';
        return decode_meaning(sequence, index + 1, encoding);
    }
    index = scan_intermediates(bytes, length, index, sequence);
    if (index == length) {
        return incomplete(length, input_ended);
    }
    if (!is_final_byte(bytes[index])) {
        return broken_sequence(bytes, index);
    }
    sequence.final_byte = bytes[index];
    return decode_meaning(sequence, index + 1, encoding);
}

// ESC O (or its 8-bit form), optional modifier parameters as some terminals send them
// (ESC O 5 P), and a final byte: F1 to F4, cursor keys and the keypad in application mode.
DecodedKey decode_single_shift(const unsigned char *bytes, std::size_t length, std::size_t start,
                               bool input_ended) {
    ControlSequence sequence{SequenceForm::ss3, 0, 0, {}, 0, 0};
    std::size_t index = start;
    while (index < length && is_parameter_byte(bytes[index])) {
        ++index;
    }
    if (index == length) {
        return incomplete(length, input_ended);
    }
    if (!is_final_byte(bytes[index])) {
        return broken_sequence(bytes, index);
    }
    parse_parameters(bytes, start, index, sequence);
    sequence.final_byte = bytes[index];
    return decode_meaning(sequence, index + 1, Encoding::seven_bit);
}

// The bytes that follow ESC to open a terminal string; each one's 8-bit form (the C1 control)
// is that byte + 0x40.
constexpr unsigned char string_introducers[] = {
    ']',  // ESC ]  OSC, operating system command: colour and clipboard replies
    'P',  // ESC P  DCS, device control string: terminfo and version replies
    '_',  // ESC _  APC, application program command: graphics replies
    '^',  // ESC ^  PM, privacy message
    'X',  // ESC X  SOS, start of string
};

bool is_string_introducer(unsigned char byte_after_escape) {
    return std::any_of(
        std::begin(string_introducers), std::end(string_introducers),
        [byte_after_escape](unsigned char introducer) { return introducer == byte_after_escape; });
}

// A C1 control in 8-bit form (one byte, 0x80 to 0x9f) or sent as UTF-8 (C2 and that byte), at
// bytes[start - 1]: CSI and SS3 as their 7-bit forms, a string introducer opens a string, a stray
// ST (the late end of a string given up on) is dropped. Any other C1 control gives its own code.
DecodedKey decode_c1_control(const unsigned char *bytes, std::size_t length, std::size_t start,
                             Encoding encoding, bool input_ended) {
    const unsigned char control = bytes[start - 1];
    if (control == control_sequence_introducer) {
        return decode_control_sequence(bytes, length, start, encoding, input_ended);
    }
    if (control == single_shift_three) {
        return decode_single_shift(bytes, length, start, input_ended);
    }
    if (control == string_terminator) {
        return skip(start);
    }
    if (is_string_introducer(static_cast<unsigned char>(control - 0x40))) {
        return skip(start, encoding == Encoding::utf8 ? InputState::terminal_string_utf8
                                                      : InputState::terminal_string_8bit);
    }
    return key(control, start);
}

// A sequence that starts with ESC: Escape alone, a control sequence, a string, or Alt with a key,
// which terminals send as ESC followed by what the key sends alone.
DecodedKey decode_escape(const unsigned char *bytes, std::size_t length, bool input_ended) {
    if (length == 1) {
        return input_ended ? key(escape_code, 1) : need_more();
    }
    if (is_string_introducer(bytes[1])) {
        // ESC ] is also Alt+], ESC P Alt+Shift+P, and so on: alone it is Alt with that key;
        // followed at once by a further byte it opens a string.
        return length == 2 ? incomplete(length, input_ended) : skip(2, InputState::terminal_string);
    }
    switch (bytes[1]) {
    case '[':
        return decode_control_sequence(bytes, length, 2, Encoding::seven_bit, input_ended);
    case 'O':
        return decode_single_shift(bytes, length, 2, input_ended);
    case escape:
        return rxvt_alt_escape(bytes, length, input_ended);
    default:
        break;
    }
    // Alt with a character, or ESC and an 8-bit sequence; a reply or string glued onto an Escape
    // key is read whole and dropped with it.
    return escape_before(decode_keys(bytes + 1, length - 1, input_ended));
}

// Whether `bytes`, cut off at max_sequence_length, are the start of a reply: a control sequence
// whose meaning, unfinished, is no key (it has a private marker or an intermediate byte).
bool is_unfinished_reply(const unsigned char *bytes, std::size_t length) {
    std::size_t start = 0;
    if (bytes[0] == control_sequence_introducer) {
        start = 1;
    } else if ((bytes[0] == escape || bytes[0] == utf8_c1_lead) &&
               bytes[1] == (bytes[0] == escape ? '[' : control_sequence_introducer)) {
        start = 2;
    } else {
        return false;
    }
    ControlSequence sequence{SequenceForm::csi, 0, 0, {}, 0, 0};
    scan_intermediates(bytes, length, scan_parameters(bytes, length, start, sequence), sequence);
    return meaning_of(sequence).meaning == Meaning::no_key;
}

// An endless sequence must not hold the wait or outgrow the reader's buffer. A reply may be longer
// than any key (xterm's device attributes list a dozen features): its rest is dropped. Glued onto
// an Escape key, it is dropped with the key.
DecodedKey cut_off_sequence(const unsigned char *bytes, std::size_t length) {
    if (is_unfinished_reply(bytes, length)) {
        return skip(length, InputState::reply_tail);
    }
    if (bytes[0] == escape &&
        (is_unfinished_reply(bytes + 1, length - 1) ||
         (bytes[1] == escape && is_unfinished_reply(bytes + 2, length - 2)))) {
        return key(escape_code, 1, InputState::discard);
    }
    return key(extended_key_code, length);
}

// Plain key input: a character, an escape sequence, or the start of a string or paste.
DecodedKey decode_keys(const unsigned char *bytes, std::size_t length, bool input_ended) {
    if (length == 0) {
        return need_more();
    }
    // Only the first max_sequence_length bytes are looked at, so the answer for a longer input
    // is the one the reader gets when its buffer is full, before it waits for any further byte.
    if (length >= max_sequence_length) {
        length = max_sequence_length;
        input_ended = false;
    }
    DecodedKey decoded{};
    if (bytes[0] == escape) {
        decoded = decode_escape(bytes, length, input_ended);
    } else if (is_c1_control(bytes[0])) {
        decoded = decode_c1_control(bytes, length, 1, Encoding::eight_bit, input_ended);
    } else if (bytes[0] == utf8_c1_lead && length > 1 && is_c1_control(bytes[1])) {
        // A terminal with 8-bit controls in a UTF-8 locale sends them as characters U+0080 to
        // U+009F: C2 9B A is Up, as 9B A is.
        decoded = decode_c1_control(bytes, length, 2, Encoding::utf8, input_ended);
    } else {
        decoded = decode_character(bytes, length, input_ended);
    }
    if (decoded.status == KeyStatus::need_more && length == max_sequence_length) {
        return cut_off_sequence(bytes, length);
    }
    return decoded;
}

// The rest of a reply too long for the keys state: dropped up to its final byte. A byte that
// can't stand in a control sequence ends it, and is not part of it.
DecodedKey decode_reply_tail(const unsigned char *bytes, std::size_t length, bool input_ended) {
    for (std::size_t index = 0; index < length; ++index) {
        if (is_final_byte(bytes[index])) {
            return skip(index + 1);
        }
        if (!is_parameter_byte(bytes[index]) && !is_intermediate_byte(bytes[index])) {
            return skip(index);
        }
    }
    if (input_ended) {
        return skip(length);
    }
    return length > 0 ? skip(length, InputState::reply_tail) : need_more(InputState::reply_tail);
}

// The body of a terminal string: dropped up to its end, ST (ESC \, and in the 8-bit and UTF-8
// forms the C1 ST that matches them) or BEL; CAN and SUB abort it. ESC followed by anything but a
// backslash ends the string too, and starts a new sequence: a terminal never puts ESC inside one. A
// last ESC goes to string_escape, where the next byte tells ST from a new key; a last C2 in the
// UTF-8 form, which may start the end, is kept for the next read.
DecodedKey decode_terminal_string(InputState state, const unsigned char *bytes, std::size_t length,
                                  bool input_ended) {
    for (std::size_t index = 0; index < length; ++index) {
        const unsigned char byte = bytes[index];
        if (byte == bell || byte == cancel || byte == substitute ||
            (byte == string_terminator && state == InputState::terminal_string_8bit)) {
            return skip(index + 1);
        }
        if (byte == escape) {
            if (index + 1 == length) {
                return skip(index, InputState::string_escape);
            }
            return bytes[index + 1] == '\\' ? skip(index + 2) : skip(index);
        }
        if (byte != utf8_c1_lead || state != InputState::terminal_string_utf8) {
            continue;
        }
        if (index + 1 == length) {
            if (input_ended) {
                break;
            }
            return index > 0 ? skip(index, state) : need_more(state);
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

// An ESC inside a string, at bytes[0]. A terminal writes ST whole: ESC \ ends the string, and an
// ESC with nothing after it within the escape timeout is the Escape key, typed after a string
// that never ended. ESC followed by anything else ends the string and starts the next key.
DecodedKey decode_string_escape(const unsigned char *bytes, std::size_t length, bool input_ended) {
    if (length == 0 || bytes[0] != escape) {
        return skip(0);
    }
    if (length == 1) {
        if (!input_ended) {
            return need_more(InputState::string_escape);
        }
        return key(escape_code, 1);
    }
    return bytes[1] == '\\' ? skip(2) : skip(0);
}

// The end of a bracketed paste in each form of CSI.
struct PasteEnd {
    InputState state;
    unsigned char bytes[6];
    std::size_t length;
};
constexpr PasteEnd paste_ends[] = {
    {InputState::paste, {escape, '[', '2', '0', '1', '~'}, 6},                       // ESC [ 201 ~
    {InputState::paste_8bit, {control_sequence_introducer, '2', '0', '1', '~'}, 5},  // 9B 201 ~
    {InputState::paste_utf8, {utf8_c1_lead, control_sequence_introducer, '2', '0', '1', '~'}, 6},
    // C2 9B 201 ~
};

const PasteEnd &paste_end_of(InputState state) {
    for (const PasteEnd &end : paste_ends) {
        if (end.state == state) {
            return end;
        }
    }
    return paste_ends[0];
}

// How many of the bytes match the start of `end`.
std::size_t matching_length(const unsigned char *bytes, std::size_t length, const PasteEnd &end) {
    std::size_t matched = 0;
    while (matched < length && matched < end.length && bytes[matched] == end.bytes[matched]) {
        ++matched;
    }
    return matched;
}

// The index of the character after the one at bytes[index], for an 8-bit paste: a UTF-8
// character is stepped over whole, so that the 9B in it (U+00DB is C3 9B) is no end marker.
// Stops at `length` when the character runs past it.
std::size_t next_character(const unsigned char *bytes, std::size_t length, std::size_t index) {
    const std::size_t sequence_length = utf8_sequence_length(bytes[index]);
    std::size_t next = index + 1;
    while (next < length && next < index + sequence_length && is_continuation_byte(bytes[next])) {
        ++next;
    }
    return next;
}

// The body of a bracketed paste: everything up to its end marker, in the form of its start, is
// pasted text, other escape sequences and strings included. A paste ends the wait as one key with
// code 0 (the user acted, and a paste has no code of its own), when its end arrives or when it
// goes quiet; a further paste that starts at once (a terminal may hand a large selection over as
// several) is read as part of it.
DecodedKey decode_paste(InputState state, const unsigned char *bytes, std::size_t length,
                        bool input_ended) {
    const PasteEnd &end = paste_end_of(state);
    std::size_t index = 0;
    while (index < length) {
        const std::size_t matched = matching_length(bytes + index, length - index, end);
        if (matched == end.length) {
            return key(extended_key_code, index + matched, InputState::discard);
        }
        if (matched > 0 && matched == length - index) {
            break;  // a possible start of the end marker, kept for the next read
        }
        if (state != InputState::paste_8bit) {
            ++index;
            continue;
        }
        const std::size_t next = next_character(bytes, length, index);
        if (next == length && next - index < utf8_sequence_length(bytes[index]) && !input_ended) {
            break;  // a character cut short: its next byte may be a 9B inside it
        }
        index = next;
    }
    if (input_ended) {
        return key(extended_key_code, length, InputState::discard);
    }
    return index > 0 ? skip(index, state) : need_more(state);
}

// After a key whose following piece belongs to it, that piece is read whole and dropped: the
// sequence that the ESC which broke a sequence starts, the reply or string glued onto an Escape
// key, or what comes within the escape timeout after a paste. A paste that starts then continues
// the paste before it (a terminal may hand a large selection over as several pastes back to back);
// anything else that comes that soon is dropped with it: no person types that fast, and none of
// it reaches the shell half read.
DecodedKey decode_discarded(const unsigned char *bytes, std::size_t length, bool input_ended) {
    if (length == 0) {
        return input_ended ? skip(0) : need_more(InputState::discard);
    }
    const DecodedKey decoded = decode_keys(bytes, length, input_ended);
    switch (decoded.status) {
    case KeyStatus::need_more:
        return need_more(InputState::discard);
    case KeyStatus::key:
    case KeyStatus::skip:
        break;
    }
    return skip(decoded.consumed, decoded.next_state);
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
    case InputState::string_escape:
        return decode_string_escape(bytes, length, input_ended);
    case InputState::paste:
    case InputState::paste_8bit:
    case InputState::paste_utf8:
        return decode_paste(state, bytes, length, input_ended);
    case InputState::reply_tail:
        return decode_reply_tail(bytes, length, input_ended);
    case InputState::discard:
        return decode_discarded(bytes, length, input_ended);
    }
    return decode_keys(bytes, length, input_ended);
}

std::size_t bytes_to_read(InputState state, const unsigned char *bytes, std::size_t length) {
    if (state != InputState::paste && state != InputState::paste_8bit &&
        state != InputState::paste_utf8) {
        return 1;
    }
    // The longest end of the pending bytes that starts the end marker: the marker needs the rest.
    const PasteEnd &end = paste_end_of(state);
    for (std::size_t start = 0; start < length; ++start) {
        if (matching_length(bytes + start, length - start, end) == length - start) {
            return end.length - (length - start);
        }
    }
    return end.length;
}

}  // namespace console
