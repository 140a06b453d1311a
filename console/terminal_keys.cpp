// The decoder of the bytes that a terminal sends: key presses, and the reports, strings and pastes
// that must be read whole so that none of their bytes reach the shell. It follows the xterm control
// sequences document (ctlseqs), ECMA-48, the Linux console's console_codes(4), the key tables of
// rxvt, screen, tmux and the VT100/VT220, and the progressive keyboard protocol. The grammar (where
// a sequence or string ends) is kept apart from the tables of what a complete sequence means.
#include "console/console.h"

#include <algorithm>
#include <iterator>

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
    return byte >= 0x20 && byte <= 0x2f;
}

bool is_final_byte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7e;
}

// < = > ? at the start of the parameters mark a private sequence: the SGR mouse and replies.
bool is_private_marker(unsigned char byte) {
    return byte >= '<' && byte <= '?';
}

bool is_digit(unsigned char byte) {
    return byte >= '0' && byte <= '9';
}

// rxvt ends its Shift-modified keys with '$' (ESC [ 2 $ is Shift+Insert), so '$' is a final byte
// after parameters of digits only; after any other parameters it is an intermediate byte, as in
// the mode report ESC [ ? 2004 ; 2 $ y.
bool is_rxvt_key_form(const unsigned char *parameters, std::size_t parameter_length) {
    for (std::size_t index = 0; index < parameter_length; ++index) {
        if (!is_digit(parameters[index])) {
            return false;
        }
    }
    return true;
}

// A character of one byte, as typed.
int character_code(unsigned char byte) {
    // Most terminals send DEL for the Backspace key; the PC convention gives it 8, as for Ctrl+H.
    return byte == delete_character ? backspace_code : byte;
}

// The code of a character given by its code point: Latin-1 gives itself, anything beyond 0.
int code_point_code(unsigned long code_point) {
    if (code_point < 0x80) {
        return character_code(static_cast<unsigned char>(code_point));
    }
    return code_point <= 0xff ? static_cast<int>(code_point) : extended_key_code;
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
            return key(lead, index);
        }
        code_point = (code_point << 6U) | (bytes[index] & 0x3fU);
    }
    if (!is_valid_utf8(code_point, sequence_length)) {
        return key(lead, sequence_length);
    }
    return key(code_point_code(code_point), sequence_length);
}

// The numbers in a control sequence's parameters: fields separated by ';', each of
// sub-parameters separated by ':'. Only the first few of each are kept; an empty one is 0.
constexpr std::size_t kept_fields = 3;
constexpr std::size_t kept_sub_parameters = 3;
struct Parameters {
    unsigned long numbers[kept_fields][kept_sub_parameters];
    std::size_t field_count;  // all of them, kept or not; 0 when there are no parameters
};

Parameters parse_parameters(const unsigned char *parameters, std::size_t parameter_length) {
    // Beyond any code point, so a huge number can't wrap round into a real one.
    constexpr unsigned long largest_number = 0x1000000;
    Parameters parsed{};
    parsed.field_count = parameter_length > 0 ? 1 : 0;
    std::size_t field = 0;
    std::size_t sub_parameter = 0;
    for (std::size_t index = 0; index < parameter_length; ++index) {
        const unsigned char byte = parameters[index];
        if (byte == ';') {
            ++field;
            ++parsed.field_count;
            sub_parameter = 0;
        } else if (byte == ':') {
            ++sub_parameter;
        } else if (is_digit(byte) && field < kept_fields && sub_parameter < kept_sub_parameters) {
            unsigned long &number = parsed.numbers[field][sub_parameter];
            number = number * 10 + (byte - '0');
            if (number > largest_number) {
                number = largest_number;
            }
        }
    }
    return parsed;
}

// A key as the keyboard protocols report it (the progressive keyboard protocol's
// CSI code[:shifted[:base]] [; modifiers[:event] [; text]] u, and xterm's modifyOtherKeys
// CSI 27 ; modifiers ; code ~): the key, the modifiers held, and what kind of event it is.
struct ReportedKey {
    unsigned long code;       // the key's own (unshifted) code point, or a functional key number
    unsigned long shifted;    // the code point that Shift gives, 0 when not reported
    unsigned long text;       // the first code point of the text the key types, 0 when not reported
    unsigned long modifiers;  // the modifier bits (the parameter less 1)
    unsigned long event;      // press, repeat or release
};

constexpr unsigned long shift_bit = 1;
constexpr unsigned long alt_bit = 2;
constexpr unsigned long ctrl_bit = 4;
constexpr unsigned long caps_lock_bit = 64;
// Super, Hyper, Meta (8, 16, 32) and Num Lock (128) do not change a key's code: a plain terminal
// sends the key as without them.
constexpr unsigned long release_event = 3;  // 1 is a press, 2 a repeat: both are key presses

// The protocol's numbers for keys that have no code point of their own, from its table of
// functional key definitions (Escape 27, Enter 13, Tab 9 and Backspace 127 are code points).
enum class FunctionalKind {
    no_key,     // a modifier or lock key alone, keypad 5 without Num Lock: skipped
    extended,   // a function, cursor or media key: code 0
    character,  // a keypad key with a character: that character, or 0 with Alt
};
struct FunctionalKey {
    unsigned long first;
    unsigned long last;
    FunctionalKind kind;
    int code;
};
constexpr FunctionalKey functional_keys[] = {
    {57358, 57360, FunctionalKind::no_key, 0},              // CAPS_LOCK, SCROLL_LOCK, NUM_LOCK
    {57361, 57363, FunctionalKind::extended, 0},            // PRINT_SCREEN, PAUSE, MENU
    {57376, 57398, FunctionalKind::extended, 0},            // F13 to F35
    {57399, 57399, FunctionalKind::character, '0'},         // KP_0
    {57400, 57400, FunctionalKind::character, '1'},         // KP_1
    {57401, 57401, FunctionalKind::character, '2'},         // KP_2
    {57402, 57402, FunctionalKind::character, '3'},         // KP_3
    {57403, 57403, FunctionalKind::character, '4'},         // KP_4
    {57404, 57404, FunctionalKind::character, '5'},         // KP_5
    {57405, 57405, FunctionalKind::character, '6'},         // KP_6
    {57406, 57406, FunctionalKind::character, '7'},         // KP_7
    {57407, 57407, FunctionalKind::character, '8'},         // KP_8
    {57408, 57408, FunctionalKind::character, '9'},         // KP_9
    {57409, 57409, FunctionalKind::character, '.'},         // KP_DECIMAL
    {57410, 57410, FunctionalKind::character, '/'},         // KP_DIVIDE
    {57411, 57411, FunctionalKind::character, '*'},         // KP_MULTIPLY
    {57412, 57412, FunctionalKind::character, '-'},         // KP_SUBTRACT
    {57413, 57413, FunctionalKind::character, '+'},         // KP_ADD
    {57414, 57414, FunctionalKind::character, enter_code},  // KP_ENTER
    {57415, 57415, FunctionalKind::character, '='},         // KP_EQUAL
    {57416, 57416, FunctionalKind::character, ','},         // KP_SEPARATOR
    {57417, 57426, FunctionalKind::extended, 0},  // KP_LEFT to KP_DELETE: the keypad's cursor keys
    {57427, 57427, FunctionalKind::no_key, 0},    // KP_BEGIN  keypad 5 without Num Lock
    {57428, 57440, FunctionalKind::extended, 0},  // MEDIA_PLAY to MUTE_VOLUME
    {57441, 57454, FunctionalKind::no_key, 0},    // LEFT_SHIFT to ISO_LEVEL5_SHIFT: modifiers alone
};
// The Unicode private use area, where the protocol numbers its functional keys: a number there
// that the table does not know is some other functional key.
constexpr unsigned long private_use_first = 57344;
constexpr unsigned long private_use_last = 63743;

// What Ctrl makes of a key that is not a letter, as a plain xterm sends it.
struct ControlCharacter {
    unsigned long key;
    int code;
};
constexpr ControlCharacter control_characters[] = {
    {'@', 0},    // Ctrl+@
    {'2', 0},    // Ctrl+2, the key of @
    {' ', 0},    // Ctrl+Space
    {'[', 27},   // Ctrl+[
    {'\\', 28},  // Ctrl+Backslash
    {']', 29},   // Ctrl+]
    {'^', 30},   // Ctrl+^
    {'6', 30},   // Ctrl+6, the key of ^
    {'_', 31},   // Ctrl+_
    {'-', 31},   // Ctrl+-, the key of _
    {'/', 31},   // Ctrl+/
};

bool is_lowercase_letter(unsigned long code_point) {
    return code_point >= 'a' && code_point <= 'z';
}

bool is_letter(unsigned long code_point) {
    return is_lowercase_letter(code_point) || (code_point >= 'A' && code_point <= 'Z');
}

// The code of a reported character key by the PC convention: Alt first, then Ctrl, then Shift.
int character_key_code(const ReportedKey &reported) {
    constexpr unsigned long tab = 9;
    constexpr unsigned long to_uppercase = 'a' - 'A';
    const unsigned long code = reported.code;
    if ((reported.modifiers & alt_bit) != 0) {
        return extended_key_code;
    }
    if ((reported.modifiers & ctrl_bit) != 0) {
        if (is_letter(code)) {
            return static_cast<int>(code & 0x1fU);
        }
        for (const ControlCharacter &control : control_characters) {
            if (control.key == code) {
                return control.code;
            }
        }
        // Ctrl+Enter 13, Ctrl+Tab 9, Ctrl+Backspace 8; any other character unchanged.
        return code_point_code(code);
    }
    if ((reported.modifiers & shift_bit) != 0) {
        if (is_lowercase_letter(code)) {
            return static_cast<int>(code - to_uppercase);
        }
        if (code == tab) {
            return extended_key_code;  // Shift+Tab, which a plain terminal sends as ESC [ Z
        }
        // The shifted key where the terminal reports it, else the text the key types, else the
        // key itself: without a layout table nothing better is known.
        if (reported.shifted != 0) {
            return code_point_code(reported.shifted);
        }
        return code_point_code(reported.text != 0 ? reported.text : code);
    }
    // The text is what a plain terminal would have sent for the key (Option+a on a Mac: å).
    if (reported.text != 0) {
        return code_point_code(reported.text);
    }
    if ((reported.modifiers & caps_lock_bit) != 0 && is_lowercase_letter(code)) {
        return static_cast<int>(code - to_uppercase);
    }
    return code_point_code(code);
}

// A reported key: skipped when it is a release or no key of its own, else its code.
DecodedKey decode_reported_key(const ReportedKey &reported, std::size_t consumed) {
    if (reported.event == release_event) {
        return skip(consumed);
    }
    for (const FunctionalKey &functional : functional_keys) {
        if (reported.code < functional.first || reported.code > functional.last) {
            continue;
        }
        switch (functional.kind) {
        case FunctionalKind::no_key:
            return skip(consumed);
        case FunctionalKind::extended:
            return key(extended_key_code, consumed);
        case FunctionalKind::character:
            return key((reported.modifiers & alt_bit) != 0 ? extended_key_code : functional.code,
                       consumed);
        }
    }
    if (reported.code >= private_use_first && reported.code <= private_use_last) {
        return key(extended_key_code, consumed);
    }
    return key(character_key_code(reported), consumed);
}

unsigned long modifier_bits(unsigned long parameter) {
    return parameter > 0 ? parameter - 1 : 0;  // the parameter is 1 + the bits; absent, none
}

// Reports that a terminal sends without a key being pressed, or for a key that has no code, by
// final byte. Apart from these, any control sequence with a private marker in its parameters
// (ESC [ ? 1 ; 2 c) or an intermediate byte (ESC [ 2004 ; 2 $ y) is no key.
enum class ReportWhen {
    always,
    without_parameters,
    unless_key_form,  // unless it is also the old xterm form of a modified F3 (see below)
};
struct ReportFinal {
    unsigned char final_byte;
    ReportWhen when;
};
constexpr ReportFinal report_finals[] = {
    {'I', ReportWhen::without_parameters},  // ESC [ I  focus in
    {'O', ReportWhen::without_parameters},  // ESC [ O  focus out
    {'E', ReportWhen::always},  // ESC [ E, ESC [ 1 ; 5 E  keypad 5 with Num Lock off (xterm)
    {'G', ReportWhen::always},  // ESC [ G  keypad 5 with Num Lock off (Linux console, PuTTY)
    {'M', ReportWhen::always},  // ESC [ 32 ; 10 ; 20 M  urxvt mouse (ESC [ < ... M is SGR mouse)
    {'c', ReportWhen::always},  // ESC [ ? 62 ; 22 c  device attributes
    {'n', ReportWhen::always},  // ESC [ 0 n  device status report
    {'t', ReportWhen::always},  // ESC [ 8 ; 24 ; 80 t  window size report
    {'x', ReportWhen::always},  // ESC [ 2 ; 1 ; 1 ; 112 ; 112 ; 1 ; 0 x  DECREPTPARM
    {'R', ReportWhen::unless_key_form},  // ESC [ 24 ; 80 R  cursor position report
};

bool is_report(const unsigned char *parameters, std::size_t parameter_length,
               std::size_t intermediate_length, unsigned char final_byte,
               const Parameters &parsed) {
    if (intermediate_length > 0) {
        return true;
    }
    for (std::size_t index = 0; index < parameter_length; ++index) {
        if (is_private_marker(parameters[index])) {
            return true;
        }
    }
    for (const ReportFinal &report : report_finals) {
        if (report.final_byte != final_byte) {
            continue;
        }
        switch (report.when) {
        case ReportWhen::always:
            return true;
        case ReportWhen::without_parameters:
            return parameter_length == 0;
        case ReportWhen::unless_key_form:
            // ESC [ 1 ; 5 R is also Ctrl+F3 in xterm's old form: a report at row 1 (or none)
            // with at most two parameters stays a key.
            return parsed.numbers[0][0] > 1 || parsed.field_count > 2;
        }
    }
    return false;
}

// What a complete control sequence means. `consumed` is its length.
DecodedKey decode_complete_control_sequence(const unsigned char *parameters,
                                            std::size_t parameter_length,
                                            std::size_t intermediate_length,
                                            unsigned char final_byte, std::size_t consumed) {
    constexpr unsigned long paste_start = 200;       // ESC [ 200 ~
    constexpr unsigned long modify_other_keys = 27;  // ESC [ 27 ; modifiers ; code ~
    const Parameters parsed = parse_parameters(parameters, parameter_length);
    if (is_report(parameters, parameter_length, intermediate_length, final_byte, parsed)) {
        return skip(consumed);
    }
    const unsigned long first = parsed.numbers[0][0];
    if (final_byte == 'u') {
        return decode_reported_key({first, parsed.numbers[0][1], parsed.numbers[2][0],
                                    modifier_bits(parsed.numbers[1][0]), parsed.numbers[1][1]},
                                   consumed);
    }
    if (final_byte == '~') {
        if (first == paste_start && parsed.field_count == 1 && parameter_length == 3) {
            return skip(consumed, InputState::paste);
        }
        if (first == modify_other_keys && parsed.field_count == 3) {
            return decode_reported_key(
                {parsed.numbers[2][0], 0, 0, modifier_bits(parsed.numbers[1][0]), 0}, consumed);
        }
        if (first >= private_use_first) {
            // ESC [ 57427 ~  keypad 5 without Num Lock in the progressive protocol
            return decode_reported_key(
                {first, 0, 0, modifier_bits(parsed.numbers[1][0]), parsed.numbers[1][1]}, consumed);
        }
    }
    // A cursor, editing or function key; in the progressive protocol's legacy form a release
    // event may follow the modifiers (ESC [ 1 ; 1 : 3 A, the release of Up).
    return parsed.numbers[1][1] == release_event ? skip(consumed)
                                                 : key(extended_key_code, consumed);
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
    if (index < length && bytes[index] == '$' &&
        is_rxvt_key_form(bytes + start, parameter_length)) {
        return key(extended_key_code, index + 1);  // ESC [ 2 $  Shift+Insert (rxvt)
    }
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
    return decode_complete_control_sequence(
        bytes + start, parameter_length, index - start - parameter_length, final_byte, index + 1);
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
    if (!is_final_byte(final_byte)) {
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
// bytes[start - 1]: CSI and SS3 as their 7-bit forms, a string introducer opens a string in
// `string_state`, a stray ST is dropped. Any other C1 control gives its own code.
DecodedKey decode_c1_control(const unsigned char *bytes, std::size_t length, std::size_t start,
                             InputState string_state, bool input_ended) {
    const unsigned char control = bytes[start - 1];
    if (control == control_sequence_introducer) {
        return decode_control_sequence(bytes, length, start, input_ended);
    }
    if (control == single_shift_three) {
        return decode_single_shift(bytes, length, start, input_ended);
    }
    if (control == string_terminator) {
        return skip(start);
    }
    if (is_string_introducer(static_cast<unsigned char>(control - 0x40))) {
        return skip(start, string_state);
    }
    return key(control, start);
}

bool is_c1_control(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9f;
}

// A sequence that starts with ESC: Escape alone, a control sequence, a string, or Alt with a key,
// which terminals send as ESC followed by what the key sends alone.
DecodedKey decode_escape(const unsigned char *bytes, std::size_t length, bool input_ended) {
    if (length == 1) {
        return input_ended ? key(escape, 1) : need_more();
    }
    if (is_string_introducer(bytes[1])) {
        // ESC ] is also Alt+], ESC P Alt+Shift+P, and so on: alone it is Alt with that key;
        // followed at once by a further byte it opens a string.
        return length == 2 ? incomplete(length, input_ended) : skip(2, InputState::terminal_string);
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

// Whether bytes that are the unfinished start of a control sequence are a reply: a private marker
// or an intermediate byte in it, which no key has.
bool is_unfinished_reply(const unsigned char *bytes, std::size_t length) {
    std::size_t start = 0;
    if (bytes[0] == control_sequence_introducer) {
        start = 1;
    } else if ((bytes[0] == escape && bytes[1] == '[') ||
               (bytes[0] == utf8_c1_lead && bytes[1] == control_sequence_introducer)) {
        start = 2;
    } else {
        return false;
    }
    for (std::size_t index = start; index < length; ++index) {
        if (is_private_marker(bytes[index]) || is_intermediate_byte(bytes[index])) {
            return true;
        }
    }
    return false;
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
        decoded =
            decode_c1_control(bytes, length, 1, InputState::terminal_string_8bit, input_ended);
    } else if (bytes[0] == utf8_c1_lead && length > 1 && is_c1_control(bytes[1])) {
        // A terminal with 8-bit controls in a UTF-8 locale sends them as characters U+0080 to
        // U+009F: C2 9B A is Up, as 9B A is.
        decoded =
            decode_c1_control(bytes, length, 2, InputState::terminal_string_utf8, input_ended);
    } else {
        decoded = decode_character(bytes, length, input_ended);
    }
    // An endless sequence must not hold the wait or outgrow the reader's buffer. A reply may be
    // longer than any key (xterm's device attributes list a dozen features): its rest is dropped.
    if (decoded.status == KeyStatus::need_more && length == max_sequence_length) {
        return is_unfinished_reply(bytes, length) ? skip(length, InputState::reply_tail)
                                                  : key(extended_key_code, length);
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
    case InputState::reply_tail:
        return decode_reply_tail(bytes, length, input_ended);
    }
    return decode_keys(bytes, length, input_ended);
}

}  // namespace console
