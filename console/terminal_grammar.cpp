// The grammar of the bytes that a terminal sends: where a key, a control sequence, a terminal
// string, a bracketed paste or a UTF-8 character ends, in the 7-bit and 8-bit forms and in C1
// controls sent as UTF-8 (ECMA-48, the xterm control sequences document). It knows bytes and
// lengths only: a control sequence is handed to meaning_of as one parsed value.
#include "console/console.h"

#include <algorithm>
#include <iterator>
#include <string_view>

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

DecodedKey key(int code, std::size_t consumed, GrammarState next_state = InputState::keys) {
    return {KeyStatus::key, code, consumed, next_state};
}

// Bytes dropped; what follows them is decoded in `next_state`.
DecodedKey skip(std::size_t consumed, GrammarState next_state = InputState::keys) {
    return {KeyStatus::skip, 0, consumed, next_state};
}

DecodedKey need_more(GrammarState state = InputState::keys) {
    return {KeyStatus::need_more, 0, 0, state};
}

// Where the bytes that key input is decoded from stop: more may still come, nothing came in time
// (the quiet gap), or at max_sequence_length with the input going on past them.
enum class InputEnd { open, quiet_gap, bound };

bool ended(InputEnd end) {
    return end == InputEnd::quiet_gap;
}

// What to answer when the input stops short of a complete sequence: wait for the rest while it
// may still come, otherwise take what there is as one unknown key.
DecodedKey incomplete(std::size_t length, InputEnd end) {
    return ended(end) ? key(extended_key_code, length) : need_more();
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

bool is_continuation_byte(unsigned char byte) {
    return (byte & 0xc0U) == 0x80U;
}

// The length that a lead byte claims: that of UTF-8 (two bytes for C2 to DF, three for E0 to EF,
// four for F0 to F4); C0 and C1 (only ever overlong) and F5 to F7 (only ever beyond U+10FFFF) as
// their bits say, and the five bytes of F8 to FB and the six of FC and FD, which UTF-8 once had,
// so that such a malformed character is taken whole and none of it reaches the shell. A byte
// that claims none (ASCII, a continuation byte, FE, FF) is a character alone.
std::size_t claimed_length(unsigned char lead) {
    if (lead >= 0xc0 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf7) {
        return 4;
    }
    if (lead >= 0xf8 && lead <= 0xfb) {
        return 5;
    }
    if (lead == 0xfc || lead == 0xfd) {
        return 6;
    }
    return 0;
}

// Whether a lead byte starts valid characters (RFC 3629): C0 and C1 start only overlong forms,
// F5 and up only code points past U+10FFFF.
bool leads_valid_characters(unsigned char lead) {
    return lead >= 0xc2 && lead < 0xf5;
}

// Whether a valid character (not overlong, not a surrogate, not past U+10FFFF) has `second`
// after `lead`, its bytes after the lead being continuation bytes: the two tell it all. After E0
// and F0 a low second byte makes the form overlong, after ED a high one a surrogate, after F4 a
// high one a code point past U+10FFFF.
bool is_valid_start(unsigned char lead, unsigned char second) {
    switch (lead) {
    case 0xe0:
        return second >= 0xa0;
    case 0xed:
        return second < 0xa0;
    case 0xf0:
        return second >= 0x90;
    case 0xf4:
        return second < 0x90;
    default:
        return leads_valid_characters(lead);
    }
}

// ---- Text in a string or paste opened by a raw 8-bit introducer ----

// There the 8-bit ST (9C) ends a string and the 8-bit CSI (9B) starts the paste's end marker, but
// both bytes are also UTF-8 continuation bytes (U+011C is C4 9C, U+00DB is C3 9B). One rule for
// both: such a byte is text only within a valid UTF-8 character whose lead byte came before it;
// otherwise it is the terminator or the marker. A character cut short (by another byte, or by the
// quiet gap) is no character. Where no valid character can hold the byte after the bytes before
// it (F4 9C: after F4 only 80 to 8F may follow), it is the terminator at once, so that the byte
// after it, which may be the user's next key, is not read to tell. Latin-1 text that ends in one
// of C2 to DF just before the terminator reads as UTF-8: its bytes are the same.
enum class ByteRole {
    text,       // within a valid character
    control,    // the 8-bit control
    undecided,  // within a character whose rest has not come yet, which may still be valid
};

// The character of the text that a continuation byte may belong to: from the last byte so far
// that is no continuation byte to the end that its claim gives. Before the first such byte it is
// empty ({0, 0}), and a continuation byte there belongs to none.
struct TextCharacter {
    std::size_t start;
    std::size_t end;
};

// Follows bytes[index] with `character`, as a loop over the text goes on.
void follow_text(TextCharacter &character, const unsigned char *bytes, std::size_t index) {
    if (!is_continuation_byte(bytes[index])) {
        character = {index, index + claimed_length(bytes[index])};
    }
}

// The role of bytes[index], a 9C or 9B, in `character`.
ByteRole role_in_text(const unsigned char *bytes, std::size_t length,
                      const TextCharacter &character, std::size_t index, bool input_ended) {
    if (character.end <= index ||
        !is_valid_start(bytes[character.start], bytes[character.start + 1])) {
        return ByteRole::control;  // no lead, its character ended before, or it can't be valid
    }
    for (std::size_t next = index + 1; next < character.end; ++next) {
        if (next == length) {
            return input_ended ? ByteRole::control : ByteRole::undecided;
        }
        if (!is_continuation_byte(bytes[next])) {
            return ByteRole::control;
        }
    }
    return ByteRole::text;
}

// Where a character that bytes still to come may complete as a valid one (the last `character`,
// its lead saying that it goes on) starts among the last of `length` bytes, else `length`: those
// bytes are kept for the next read, so that the rule above sees the lead of a 9C or 9B that
// follows. One that can't be valid is dropped with the rest: it makes no 9C or 9B text.
std::size_t unfinished_character_start(const unsigned char *bytes, std::size_t length,
                                       const TextCharacter &character) {
    if (character.end <= length) {
        return length;  // no character, or it is whole
    }
    const unsigned char lead = bytes[character.start];
    const bool may_be_valid = character.start + 1 == length
                                  ? leads_valid_characters(lead)
                                  : is_valid_start(lead, bytes[character.start + 1]);
    return may_be_valid ? character.start : length;
}

// A character of one or more bytes starting at bytes[0], which is not Escape. UTF-8 is taken whole
// and gives its code point when that is below 256 (Latin-1), 0 beyond. A byte that does not start
// valid UTF-8 gives itself as a Latin-1 character: taken alone when no continuation byte follows
// it, otherwise with the continuation bytes it claims, as far as they are there.
DecodedKey decode_character(const unsigned char *bytes, std::size_t length, InputEnd end) {
    const unsigned char lead = bytes[0];
    const std::size_t sequence_length = claimed_length(lead);
    if (sequence_length == 0) {
        return key(character_code(lead), 1);
    }
    unsigned long code_point = lead & (0x7fU >> sequence_length);
    for (std::size_t index = 1; index < sequence_length; ++index) {
        if (index == length) {
            return ended(end) ? key(lead, length) : need_more();
        }
        if (!is_continuation_byte(bytes[index])) {
            return key(lead, index);
        }
        code_point = (code_point << 6U) | (bytes[index] & 0x3fU);
    }
    if (!is_valid_start(lead, bytes[1])) {
        return key(lead, sequence_length);
    }
    return key(character_code(code_point), sequence_length);
}

// A control sequence of `form` with nothing parsed yet.
ControlSequence sequence_of(SequenceForm form) {
    ControlSequence sequence{};
    sequence.form = form;
    return sequence;
}

// The parameters of a control sequence, from bytes[start] up to `end`, into `sequence`. The
// first private marker among them marks the sequence; a terminal sends one only at their start.
void parse_parameters(const unsigned char *bytes, std::size_t start, std::size_t end,
                      ControlSequence &sequence) {
    // Beyond any code point, so a huge number can't wrap round into a real one.
    constexpr unsigned long largest_number = 0x1000000;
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
            number = std::min(number * 10 + (byte - '0'), largest_number);
        } else if (sequence.private_marker == 0 && is_private_marker(byte)) {
            sequence.private_marker = byte;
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

DecodedKey decode_keys(const unsigned char *bytes, std::size_t length, InputEnd end);
DecodedKey decode_escape(const unsigned char *bytes, std::size_t length, InputEnd end);

// Whether a sequence is the key press of a high surrogate in win32 input mode, whose low half's
// records follow (win32_pair).
bool starts_win32_pair(const ControlSequence &sequence) {
    return is_win32_input_record(sequence) && starts_surrogate_pair(win32_key_event(sequence));
}

// A complete control sequence, `consumed` bytes long, as its meaning says: a key or no key.
DecodedKey decode_meaning(const ControlSequence &sequence, std::size_t consumed) {
    const SequenceMeaning meaning = meaning_of(sequence);
    switch (meaning.meaning) {
    case Meaning::key:
        return key(meaning.code, consumed,
                   starts_win32_pair(sequence) ? InputState::win32_pair : InputState::keys);
    case Meaning::no_key:
        break;
    }
    return skip(consumed);
}

// ESC [ 200 ~, in any form of CSI: the start of a bracketed paste.
bool is_paste_start(const ControlSequence &sequence) {
    return sequence.final_byte == '~' && sequence.private_marker == 0 &&
           sequence.intermediate == 0 && sequence.field_count == 1 && sequence.numbers[0][0] == 200;
}

// A control sequence still going on at max_sequence_length, known from its parse so far: a reply
// (a private marker or an intermediate byte), whose rest is dropped up to its final byte, or else
// a key, whose rest is read the same way and dropped with it. Glued onto an Escape key, the reply
// is dropped with the key (escape_before).
DecodedKey cut_off_sequence(const ControlSequence &sequence, std::size_t length) {
    if (sequence.private_marker != 0 || sequence.intermediate != 0) {
        return skip(length, InputState::reply_tail);
    }
    return key(extended_key_code, length, InputState::key_tail);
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

// Whether a byte is a string introducer's 8-bit form. Below 0x40 the subtraction wraps round to
// C0 and up, which holds no introducer.
bool is_eight_bit_string_introducer(unsigned char byte) {
    return is_string_introducer(static_cast<unsigned char>(byte - 0x40));
}

// Whether a byte is a C1 control (80 to 9F) that the grammar reads, in its 8-bit form: CSI, SS3,
// ST or a string introducer. Any other C1 control starts nothing: it is a character, as any
// Latin-1 byte is, and gives its own code (85, or C2 85 sent as UTF-8, gives 133).
bool is_c1_function(unsigned char byte) {
    return byte == control_sequence_introducer || byte == single_shift_three ||
           byte == string_terminator || is_eight_bit_string_introducer(byte);
}

// Whether a byte that breaks a sequence starts another one: ESC, a C1 introducer in its 8-bit form
// (CSI, SS3, OSC, DCS, APC, PM, SOS), or C2, which may start one sent as UTF-8. What it starts is
// read whole and dropped with the broken sequence, so that nothing of it reaches the shell: a
// paste to its end, a string to its end, a key to its final byte. After a C2 that is no such
// introducer, the key's piece is the C2 and the byte after it, if one comes within the escape
// timeout; both are dropped, as a byte that starts nothing is.
bool starts_a_sequence(unsigned char byte) {
    return byte == escape || byte == utf8_c1_lead || byte == control_sequence_introducer ||
           byte == single_shift_three || is_eight_bit_string_introducer(byte);
}

// A sequence broken off by a byte that can't stand in it, at bytes[index]: the bytes so far are
// an unknown key, and the breaking byte is taken with what it starts, if anything.
DecodedKey broken_sequence(const unsigned char *bytes, std::size_t index) {
    return starts_a_sequence(bytes[index]) ? key(extended_key_code, index, InputState::discard)
                                           : key(extended_key_code, index);
}

// ESC and the piece after it, decoded as `inner`: Alt with that key (0), taken whole; or, when
// the piece is no key (a reply, a string), the Escape key, typed just before it arrived, taken
// with the reply or string, which goes on in the state the piece left (a string's body, an
// over-long reply's tail at a reply's pace).
DecodedKey escape_before(const DecodedKey &inner) {
    if (inner.status == KeyStatus::need_more) {
        return inner;
    }
    const int code = inner.status == KeyStatus::skip ? escape_code : extended_key_code;
    return key(code, inner.consumed + 1, inner.next_state);
}

// ---- Framings that are not ECMA-48 ----

// ESC [ [ and a letter: F1 to F5 on the Linux console (A to E). `start` is the index of the second
// [. Any byte but a final byte breaks it.
DecodedKey linux_function_key(const unsigned char *bytes, std::size_t length, std::size_t start,
                              InputEnd end) {
    if (length == start + 1) {
        return incomplete(length, end);
    }
    if (!is_final_byte(bytes[start + 1])) {
        return broken_sequence(bytes, start + 1);
    }
    // Every letter is a key with code 0: the letter is not kept.
    return decode_meaning(sequence_of(SequenceForm::linux_function_key), start + 2);
}

// ESC [ M and three values, button, column and row, each 32 more than the number. With UTF-8
// coordinates (mode 1005) a value past 95 is sent as a UTF-8 character of two bytes: a value is
// taken as one such character when its bytes form one, else as one byte. A plain X10 report at
// column or row 162 or more (a byte of C2 or more, followed by one of 80 to BF) is misread so and
// takes one byte more. `start` is the index of the M. A report cut short is dropped as it is.
DecodedKey x10_mouse_report(const unsigned char *bytes, std::size_t length, std::size_t start,
                            InputEnd end) {
    constexpr std::size_t value_count = 3;
    constexpr unsigned char two_byte_lead_first = 0xc2;
    constexpr unsigned char two_byte_lead_last = 0xdf;
    std::size_t index = start + 1;
    if (index == length && ended(end)) {
        // A terminal writes a report whole: ESC [ M alone is a key (Delete Line, or F1 on the
        // FreeBSD console), as ESC [ L is.
        return key(extended_key_code, length);
    }
    for (std::size_t value = 0; value < value_count; ++value) {
        if (index >= length) {
            return ended(end) ? skip(length) : need_more();
        }
        const unsigned char byte = bytes[index];
        ++index;
        if (byte < two_byte_lead_first || byte > two_byte_lead_last) {
            continue;
        }
        if (index == length) {
            return ended(end) ? skip(length) : need_more();
        }
        if (is_continuation_byte(bytes[index])) {
            ++index;
        }
    }
    ControlSequence sequence = sequence_of(SequenceForm::x10_mouse);
    sequence.final_byte = 'M';
    return decode_meaning(sequence, index);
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
DecodedKey rxvt_alt_escape(const unsigned char *bytes, std::size_t length, InputEnd end) {
    if (length == 2) {
        return incomplete(length, end);  // Alt+Escape at the quiet gap
    }
    return escape_before(decode_escape(bytes + 1, length - 1, end));
}

// ---- ECMA-48 control sequences ----

// A control sequence: its introducer, parameters, intermediates and a final byte. `start` is the
// index of the first byte after the introducer.
DecodedKey decode_control_sequence(const unsigned char *bytes, std::size_t length,
                                   std::size_t start, Encoding encoding, InputEnd end) {
    if (start == length) {
        return incomplete(length, end);
    }
    if (bytes[start] == '[') {
        return linux_function_key(bytes, length, start, end);
    }
    if (bytes[start] == 'M') {
        return x10_mouse_report(bytes, length, start, end);
    }
    ControlSequence sequence = sequence_of(SequenceForm::csi);
    std::size_t index = scan_parameters(bytes, length, start, sequence);
    if (index < length && sequence.private_marker == 0 && is_rxvt_dollar_key(bytes, start, index)) {
        sequence.final_byte = '$';
        return decode_meaning(sequence, index + 1);
    }
    index = scan_intermediates(bytes, length, index, sequence);
    if (index == length) {
        return end == InputEnd::bound ? cut_off_sequence(sequence, length)
                                      : incomplete(length, end);
    }
    if (!is_final_byte(bytes[index])) {
        return broken_sequence(bytes, index);
    }
    sequence.final_byte = bytes[index];
    if (is_paste_start(sequence)) {
        return skip(index + 1, state_of(StateKind::paste, encoding));
    }
    return decode_meaning(sequence, index + 1);
}

// ESC O (or its 8-bit form), optional modifier parameters as some terminals send them
// (ESC O 5 P), and a final byte: F1 to F4, cursor keys and the keypad in application mode.
DecodedKey decode_single_shift(const unsigned char *bytes, std::size_t length, std::size_t start,
                               InputEnd end) {
    ControlSequence sequence = sequence_of(SequenceForm::ss3);
    std::size_t index = start;
    while (index < length && is_parameter_byte(bytes[index])) {
        ++index;
    }
    if (index == length) {
        return end == InputEnd::bound ? key(extended_key_code, length, InputState::key_tail)
                                      : incomplete(length, end);
    }
    if (!is_final_byte(bytes[index])) {
        return broken_sequence(bytes, index);
    }
    parse_parameters(bytes, start, index, sequence);
    sequence.final_byte = bytes[index];
    return decode_meaning(sequence, index + 1);
}

// A C1 control that the grammar reads (is_c1_function), in 8-bit form (one byte) or sent as UTF-8
// (C2 and that byte), at bytes[start - 1]: CSI and SS3 as their 7-bit forms, a stray ST (the late
// end of a string given up on) is dropped, and a string introducer opens a string.
DecodedKey decode_c1_control(const unsigned char *bytes, std::size_t length, std::size_t start,
                             Encoding encoding, InputEnd end) {
    const unsigned char control = bytes[start - 1];
    if (control == control_sequence_introducer) {
        return decode_control_sequence(bytes, length, start, encoding, end);
    }
    if (control == single_shift_three) {
        return decode_single_shift(bytes, length, start, end);
    }
    if (control == string_terminator) {
        return skip(start);
    }
    return skip(start, state_of(StateKind::terminal_string, encoding));
}

// A sequence that starts with ESC: Escape alone, a control sequence, a string, or Alt with a key,
// which terminals send as ESC followed by what the key sends alone.
DecodedKey decode_escape(const unsigned char *bytes, std::size_t length, InputEnd end) {
    if (length == 1) {
        return ended(end) ? key(escape_code, 1) : need_more();
    }
    if (is_string_introducer(bytes[1])) {
        // ESC ] is also Alt+], ESC P Alt+Shift+P, and so on: alone it is Alt with that key;
        // followed at once by a further byte it opens a string.
        return length == 2 ? incomplete(length, end) : skip(2, InputState::terminal_string);
    }
    switch (bytes[1]) {
    case '[':
        return decode_control_sequence(bytes, length, 2, Encoding::seven_bit, end);
    case 'O':
        return decode_single_shift(bytes, length, 2, end);
    case escape:
        return rxvt_alt_escape(bytes, length, end);
    default:
        break;
    }
    // Alt with a character, or ESC and an 8-bit sequence; a reply or string glued onto an Escape
    // key is read whole and dropped with it.
    return escape_before(decode_keys(bytes + 1, length - 1, end));
}

// Plain key input: a character, an escape sequence, or the start of a string or paste.
DecodedKey decode_keys(const unsigned char *bytes, std::size_t length, InputEnd end) {
    if (length == 0) {
        return need_more();
    }
    // Only the first max_sequence_length bytes are looked at, so the answer for a longer input
    // is the one the reader gets when its buffer is full, before it waits for any further byte.
    if (length >= max_sequence_length) {
        length = max_sequence_length;
        end = InputEnd::bound;
    }
    DecodedKey decoded{};
    if (bytes[0] == escape) {
        decoded = decode_escape(bytes, length, end);
    } else if (is_c1_function(bytes[0])) {
        decoded = decode_c1_control(bytes, length, 1, Encoding::eight_bit, end);
    } else if (bytes[0] == utf8_c1_lead && length > 1 && is_c1_function(bytes[1])) {
        // A terminal with 8-bit controls in a UTF-8 locale sends them as characters U+0080 to
        // U+009F: C2 9B A is Up, as 9B A is.
        decoded = decode_c1_control(bytes, length, 2, Encoding::utf8, end);
    } else {
        decoded = decode_character(bytes, length, end);
    }
    if (decoded.status == KeyStatus::need_more && end == InputEnd::bound) {
        return key(extended_key_code, length);  // a run of ESC ESC ESC ..., Alt with nothing
    }
    return decoded;
}

// Bytes of a tail, string or paste that are dropped as they come, its state going on; with none
// to drop yet, more are needed.
DecodedKey drop_and_go_on(std::size_t count, InputState state) {
    return count > 0 ? skip(count, state) : need_more(state);
}

// The rest of a reply or a key too long for the keys state (`state` says which): dropped up to
// its final byte. A byte that can't stand in a control sequence ends it, and is not part of it,
// as in any broken sequence: after a key, an ESC or C1 introducer there starts a sequence that is
// read whole and dropped with the key; after a reply it starts the next key.
DecodedKey decode_sequence_tail(InputState state, const unsigned char *bytes, std::size_t length,
                                bool input_ended) {
    for (std::size_t index = 0; index < length; ++index) {
        if (is_final_byte(bytes[index])) {
            return skip(index + 1);
        }
        if (!is_parameter_byte(bytes[index]) && !is_intermediate_byte(bytes[index])) {
            return starts_a_sequence(bytes[index]) && state == InputState::key_tail
                       ? skip(index, InputState::discard)
                       : skip(index);
        }
    }
    if (input_ended) {
        return skip(length);
    }
    return drop_and_go_on(length, state);
}

// The body of a terminal string: dropped up to its end, ST (ESC \, and in the 8-bit and UTF-8
// forms the C1 ST that matches them) or BEL; CAN and SUB abort it. ESC followed by anything but a
// backslash ends the string too, and starts a new sequence: a terminal never puts ESC inside one. A
// last ESC goes to string_escape, where the next byte tells ST from a new key; a last C2 in the
// UTF-8 form, which may start the end, and an unfinished character in the 8-bit form, which a 9C
// may complete, are kept for the next read.
DecodedKey decode_terminal_string(InputState state, const unsigned char *bytes, std::size_t length,
                                  bool input_ended) {
    const Encoding encoding = properties_of(state).encoding;
    TextCharacter character{};
    for (std::size_t index = 0; index < length; ++index) {
        const unsigned char byte = bytes[index];
        follow_text(character, bytes, index);
        if (byte == string_terminator && encoding == Encoding::eight_bit) {
            const ByteRole role = role_in_text(bytes, length, character, index, input_ended);
            if (role == ByteRole::control) {
                return skip(index + 1);
            }
            if (role == ByteRole::undecided) {
                return drop_and_go_on(character.start, state);
            }
            continue;
        }
        if (byte == bell || byte == cancel || byte == substitute) {
            return skip(index + 1);
        }
        if (byte == escape) {
            if (index + 1 == length) {
                return skip(index, InputState::string_escape);
            }
            return bytes[index + 1] == '\\' ? skip(index + 2) : skip(index);
        }
        if (byte != utf8_c1_lead || encoding != Encoding::utf8) {
            continue;
        }
        if (index + 1 == length) {
            if (input_ended) {
                break;
            }
            return drop_and_go_on(index, state);
        }
        if (bytes[index + 1] == string_terminator) {
            return skip(index + 2);  // C2 9C
        }
    }
    // An unterminated string ends at the quiet gap; nothing of it is a key.
    if (input_ended) {
        return skip(length);
    }
    const std::size_t dropped = encoding == Encoding::eight_bit
                                    ? unfinished_character_start(bytes, length, character)
                                    : length;
    return drop_and_go_on(dropped, state);
}

// An ESC inside a string, at bytes[0]: the string's body leaves it unread when it goes to this
// state, so the bytes always start with it. A terminal writes ST whole: ESC \ ends the string,
// and an ESC with nothing after it within the escape timeout is the Escape key, typed after a
// string that never ended. ESC followed by anything else ends the string and starts the next key.
DecodedKey decode_string_escape(const unsigned char *bytes, std::size_t length, bool input_ended) {
    if (length == 1) {
        return input_ended ? key(escape_code, 1) : need_more(InputState::string_escape);
    }
    return bytes[1] == '\\' ? skip(2) : skip(0);
}

// How many of the bytes match the start of `end`.
std::size_t matching_length(const unsigned char *bytes, std::size_t length, std::string_view end) {
    const std::size_t compared = std::min(length, end.size());
    const auto same = [](unsigned char byte, char expected) {
        return byte == static_cast<unsigned char>(expected);
    };
    return static_cast<std::size_t>(
        std::mismatch(bytes, bytes + compared, end.begin(), same).first - bytes);
}

// The body of a bracketed paste: everything up to its end marker, in the form of its start, is
// pasted text, other escape sequences and strings included. A paste ends the wait as one key with
// code 0 (the user acted, and a paste has no code of its own), when its end arrives or when it
// goes quiet; what follows then in the paste window belongs to it.
DecodedKey decode_paste(InputState state, const unsigned char *bytes, std::size_t length,
                        bool input_ended) {
    const InputStateProperties &paste = properties_of(state);
    const std::string_view end = paste.end_marker;
    std::size_t index = 0;
    const bool eight_bit = paste.encoding == Encoding::eight_bit;
    TextCharacter character{};
    while (index < length) {
        follow_text(character, bytes, index);
        if (eight_bit && bytes[index] == control_sequence_introducer) {
            const ByteRole role = role_in_text(bytes, length, character, index, input_ended);
            if (role == ByteRole::undecided) {
                index = character.start;
                break;  // the character and its 9B are kept for the next read
            }
            if (role == ByteRole::text) {
                ++index;
                continue;
            }
        }
        const std::size_t matched = matching_length(bytes + index, length - index, end);
        if (matched == end.size()) {
            return key(extended_key_code, index + matched, paste_window);
        }
        if (matched == length - index) {
            break;  // a possible start of the end marker, kept for the next read
        }
        ++index;
    }
    if (input_ended) {
        return key(extended_key_code, length, paste_window);
    }
    if (eight_bit) {
        index = std::min(index, unfinished_character_start(bytes, length, character));
    }
    return drop_and_go_on(index, state);
}

// After a key whose following piece belongs to it, that piece is read whole and dropped: the
// sequence that the ESC or C1 introducer which broke a sequence starts.
DecodedKey decode_discarded(const unsigned char *bytes, std::size_t length, bool input_ended) {
    const DecodedKey decoded =
        decode_keys(bytes, length, input_ended ? InputEnd::quiet_gap : InputEnd::open);
    if (decoded.status == KeyStatus::need_more) {
        // At the quiet gap, only when no byte is left.
        return input_ended ? skip(0) : need_more(InputState::discard);
    }
    return skip(decoded.consumed, decoded.next_state);
}

// After a paste's end, everything until the input has been quiet for the escape timeout belongs
// to the paste: a terminal may hand a large selection over as several pastes, with a report (a
// focus change) between them, and no person types that fast. A further paste continues it; a
// report, string or over-long sequence is read to its own end under its own rules, and back in
// the window after it; anything else is dropped piece by piece, so none of it reaches the shell
// half read. The quiet gap closes the window.
DecodedKey decode_paste_window(const unsigned char *bytes, std::size_t length, bool input_ended) {
    const DecodedKey decoded =
        decode_keys(bytes, length, input_ended ? InputEnd::quiet_gap : InputEnd::open);
    if (decoded.status == KeyStatus::need_more) {
        // At the quiet gap, only when no byte is left: the gap closes the window.
        return input_ended ? skip(0) : need_more(paste_window);
    }
    // A piece that a following one belongs to (discard) needs nothing more: the window reads that
    // one whole anyway.
    const InputState next = decoded.next_state.input;
    if (next == InputState::keys || next == InputState::discard) {
        return skip(decoded.consumed, paste_window);
    }
    return skip(decoded.consumed, {next, true});
}

// The introducer of a record in a pair, in each form of CSI, as the keys state reads a record in
// each: win32 input mode sends the 7-bit one.
constexpr std::string_view record_introducers[] = {"\033[", "\233", "\302\233"};

// A piece in a pair that starts with a record's introducer, or with as much of one as there is:
// the parameters start at bytes[start].
DecodedKey decode_pair_record(const unsigned char *bytes, std::size_t length, std::size_t start,
                              bool input_ended) {
    ControlSequence sequence = sequence_of(SequenceForm::csi);
    const std::size_t index = scan_intermediates(
        bytes, length, scan_parameters(bytes, length, start, sequence), sequence);
    if (index == length) {
        if (length == max_sequence_length) {
            return skip(length, InputState::key_tail);  // no record is that long
        }
        return input_ended ? skip(length) : need_more(InputState::win32_pair);
    }
    if (!is_final_byte(bytes[index])) {
        return skip(index);  // a broken sequence, dropped up to the byte that broke it
    }
    sequence.final_byte = bytes[index];
    if (!is_win32_input_record(sequence)) {
        return skip(index + 1);
    }
    const PairStep step = pair_step(win32_key_event(sequence));
    return skip(index + 1, step == PairStep::look_past ? InputState::win32_pair : InputState::keys);
}

// After the record of a high surrogate's key press in win32 input mode, the records up to the low
// half's key press belong to the pair and are dropped: releases, and the Alt and keypad digits
// that compose the low half. Any other record breaks the pair; a terminal can't take it back, so
// it is read whole and dropped too, as is any other control sequence there. Any other byte, or
// the quiet gap, ends the pair without taking a byte.
DecodedKey decode_win32_pair(const unsigned char *bytes, std::size_t length, bool input_ended) {
    length = std::min(length, max_sequence_length);  // as in the keys state: a full buffer's answer
    for (const std::string_view introducer : record_introducers) {
        const std::size_t start = std::min(length, introducer.size());
        if (matching_length(bytes, length, introducer) == start) {
            return decode_pair_record(bytes, length, start, input_ended);
        }
    }
    return skip(0);
}

// A piece in `state`, which is not the paste window.
DecodedKey decode_in(InputState state, const unsigned char *bytes, std::size_t length,
                     bool input_ended) {
    switch (properties_of(state).kind) {
    case StateKind::keys:
        break;
    case StateKind::terminal_string:
        return decode_terminal_string(state, bytes, length, input_ended);
    case StateKind::string_escape:
        return decode_string_escape(bytes, length, input_ended);
    case StateKind::paste:
        return decode_paste(state, bytes, length, input_ended);
    case StateKind::reply_tail:
    case StateKind::key_tail:
        return decode_sequence_tail(state, bytes, length, input_ended);
    case StateKind::discard:
        return decode_discarded(bytes, length, input_ended);
    case StateKind::win32_pair:
        return decode_win32_pair(bytes, length, input_ended);
    }
    return decode_keys(bytes, length, input_ended ? InputEnd::quiet_gap : InputEnd::open);
}

}  // namespace

DecodedKey decode_key(GrammarState state, const unsigned char *bytes, std::size_t length,
                      bool input_ended) {
    if (state == paste_window) {
        return decode_paste_window(bytes, length, input_ended);
    }
    DecodedKey decoded = decode_in(state.input, bytes, length, input_ended);
    // What is read in the window goes back to it.
    decoded.next_state.after_paste = decoded.next_state.after_paste || state.after_paste;
    return decoded;
}

}  // namespace console
