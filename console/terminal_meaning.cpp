// What a complete control sequence from a terminal means: one table keyed on the sequence's whole
// shape, and the keyboard protocols' reports of keys mapped to the codes of the plain mode (win32
// input mode's to those of the Windows console). It follows the xterm control sequences document
// (ctlseqs), the key tables of rxvt, the Linux console, screen, tmux and the VT100/VT220, the
// progressive keyboard protocol and win32 input mode.
#include "console/console.h"

namespace console {
namespace {

constexpr int backspace_code = 8;
constexpr int enter_code = 13;
constexpr unsigned long delete_character = 0x7f;

// In a table row: any final byte.
constexpr const char *any_final = nullptr;

// What else a row asks of the sequence.
enum class Condition {
    always,
    no_parameters,
    with_parameters,
    with_intermediates,
    modify_other_keys,  // the first number 27: ESC [ 27 ; modifiers ; code ~
    keypad_begin,       // the progressive protocol's keypad 5 without Num Lock, its one key with ~
    release_event,      // the progressive protocol's legacy form of a key release (1 ; 1 : 3)
    // A cursor position report (ESC [ 24 ; 80 R) always has two fields: ESC [ 2 R is xterm's
    // Shift+F3 under modifyFunctionKeys 1. At row 1 and a column of 2 to 16 (ESC [ 1 ; 5 R) the
    // key wins, for that is also the old form of Ctrl+F3; any other column there (ESC [ 1 ; 80 R,
    // ESC [ 1 ; 17 R, ESC [ 1 ; 1 R) is no modifier parameter, so a report.
    cursor_position,
    win32_input_record,  // is_win32_input_record: the grammar asks the same of a pair's records
};

enum class Outcome {
    single_shift,       // ESC O: a keypad key's character (0 with Alt, ESC O 3 p), any other key 0
    extended,           // a key with code 0
    no_key,             // a report, or a key that yields no code: skipped
    protocol_key,       // the progressive protocol: code[:shifted] ; modifiers[:event] ; text
    modify_other_keys,  // xterm's modifyOtherKeys: 27 ; modifiers ; code
    win32_record,       // win32 input mode: a key event of the Windows console
};

struct SequenceRow {
    SequenceForm form;
    unsigned char private_marker;  // 0 for none
    const char *final_bytes;       // the row fits any one of them; any_final for any
    Condition condition;
    Outcome outcome;
};

constexpr SequenceForm csi = SequenceForm::csi;
constexpr SequenceForm ss3 = SequenceForm::ss3;

// The kinds of row, each short enough to leave room on its line for the comment that names the
// sequence.

// A reply or report known by its private marker, whatever its final byte.
constexpr SequenceRow reply(unsigned char marker) {
    return {csi, marker, any_final, Condition::always, Outcome::no_key};
}

// A sequence with an intermediate byte and no marker: a reply or report. Those with a marker are
// replies by their marker's row.
constexpr SequenceRow reply_with_intermediates() {
    return {csi, 0, any_final, Condition::with_intermediates, Outcome::no_key};
}

// No key when `condition` holds: a report known by its parameters, or a key without a code.
constexpr SequenceRow no_key_if(SequenceForm form, const char *finals, Condition condition) {
    return {form, 0, finals, condition, Outcome::no_key};
}

// A key with code 0: a cursor, editing or function key that a reply's row would take otherwise.
constexpr SequenceRow extended_key(unsigned char marker, const char *finals) {
    return {csi, marker, finals, Condition::always, Outcome::extended};
}

// A key as the progressive protocol reports it.
constexpr SequenceRow protocol_key(const char *finals) {
    return {csi, 0, finals, Condition::always, Outcome::protocol_key};
}

// A key under xterm's modifyOtherKeys: ESC [ 27 ; modifiers ; code ~.
constexpr SequenceRow modify_other_keys() {
    return {csi, 0, "~", Condition::modify_other_keys, Outcome::modify_other_keys};
}

// A record of win32 input mode: ESC [ Vk ; Sc ; Uc ; Kd ; Cs ; Rc _.
constexpr SequenceRow win32_input_record() {
    return {csi, 0, "_", Condition::win32_input_record, Outcome::win32_record};
}

// A key in the single-shift form: the numeric keypad in application keypad mode, which a
// terminal left in that mode sends even with Num Lock on (each key gives the character printed
// on it, with Shift or Ctrl too, and 0 with Alt), or a cursor or function key (ESC O A, ESC O P).
constexpr SequenceRow single_shift_key() {
    return {ss3, 0, any_final, Condition::always, Outcome::single_shift};
}

// The first row that fits a sequence says what it means; one that fits none is an unknown key
// (0). Where a key and a report share their bytes, the row above wins: a key press must end the
// wait, and a report that the terminal sends unasked (focus, mouse) must not.
constexpr SequenceRow sequence_rows[] = {
    // Reports and replies, known by an intermediate byte or a private marker.
    reply_with_intermediates(),        // ESC [ 4 ; 2 $ y  mode report
    extended_key('>', "ABCDFHPQRS~"),  // ESC [ > 1 ; 2 A, ESC [ > 15 ; 2 ~  modify*Keys 3
    reply('>'),  // ESC [ > 41 ; 354 ; 0 c  secondary device attributes, any other reply with >
    reply('?'),  // ESC [ ? 62 ; 22 c  device attributes; ESC [ ? 10 n; ESC [ ? 1 u  flags
    reply('<'),  // ESC [ < 0 ; 10 ; 20 M  SGR mouse report (m for a release)
    reply('='),  // ESC [ = ... c  tertiary device attributes
    no_key_if(SequenceForm::x10_mouse, "M", Condition::always),  // ESC [ M b x y  X10 mouse

    // Keyboard protocols.
    protocol_key("u"),                                    // ESC [ 99 ; 5 u
    no_key_if(csi, "~", Condition::keypad_begin),         // ESC [ 57427 ~  keypad 5, no Num Lock
    no_key_if(csi, any_final, Condition::release_event),  // ESC [ 1 ; 1 : 3 A  release of Up
    modify_other_keys(),                                  // ESC [ 27 ; 5 ; 99 ~  Ctrl+C
    win32_input_record(),                                 // ESC [ 65 ; 30 ; 97 ; 1 ; 0 ; 1 _  a

    // Reports without a marker, known by their parameters; without parameters these bytes are
    // keys (rxvt's ESC [ c is Shift+Right), but for focus, whose report has none.
    no_key_if(csi, "IO", Condition::no_parameters),   // ESC [ I  focus in, ESC [ O  out
    no_key_if(csi, "M", Condition::with_parameters),  // ESC [ 32 ; 10 ; 20 M  urxvt mouse
    no_key_if(csi, "c", Condition::with_parameters),  // ESC [ 0 c  device attributes
    no_key_if(csi, "n", Condition::with_parameters),  // ESC [ 0 n  device status report
    no_key_if(csi, "t", Condition::with_parameters),  // ESC [ 8 ; 24 ; 80 t  window size
    no_key_if(csi, "x", Condition::with_parameters),  // ESC [ 2 ; 1 ; ... x  DECREPTPARM
    no_key_if(csi, "R", Condition::cursor_position),  // ESC [ 24 ; 80 R  cursor position

    // Keys that yield no code: keypad 5 with Num Lock off.
    no_key_if(csi, "EG", Condition::always),  // ESC [ E, ESC [ 1 ; 5 E; ESC [ G  Linux, PuTTY
    no_key_if(ss3, "EG", Condition::always),  // ESC O E, ESC O G

    single_shift_key(),  // ESC O p  keypad 0; ESC O P  F1
};

// The numeric keypad's keys in application keypad mode, by the final byte of their single-shift
// form, and the characters printed on them.
struct ApplicationKeypadKey {
    unsigned char final_byte;
    int character;
};
constexpr ApplicationKeypadKey application_keypad[] = {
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
    {'l', '+'},         // ESC O l  keypad + on the Linux console (a PC keypad has no ,)
    {'X', '='},         // ESC O X  keypad =
    {'M', enter_code},  // ESC O M  keypad Enter
};

// The progressive protocol's numbers for keys that have no code point of their own, from its
// table of functional key definitions (Escape 27, Enter 13, Tab 9 and Backspace 127 are code
// points). Tables of their own, for these are key numbers, not sequences. Any other such number
// (F13 to F35, Print Screen, the keypad's cursor keys, the media keys) is beyond Latin-1 and gives
// 0, as a character beyond Latin-1 does.
constexpr unsigned long keypad_begin = 57427;  // KP_BEGIN: keypad 5 without Num Lock

// The keys that yield no code: a modifier or lock key alone, keypad 5 without Num Lock.
struct KeyNumbers {
    unsigned long first;
    unsigned long last;
};
constexpr KeyNumbers keys_without_a_code[] = {
    {57358, 57360},                // CAPS_LOCK, SCROLL_LOCK, NUM_LOCK
    {keypad_begin, keypad_begin},  // KP_BEGIN
    {57441, 57454},                // LEFT_SHIFT to ISO_LEVEL5_SHIFT: modifiers alone
};

// The keypad's keys with a character: that character, or 0 with Alt.
struct ProtocolKeypadKey {
    unsigned long number;
    int character;
};
constexpr ProtocolKeypadKey protocol_keypad[] = {
    {57399, '0'},         // KP_0
    {57400, '1'},         // KP_1
    {57401, '2'},         // KP_2
    {57402, '3'},         // KP_3
    {57403, '4'},         // KP_4
    {57404, '5'},         // KP_5
    {57405, '6'},         // KP_6
    {57406, '7'},         // KP_7
    {57407, '8'},         // KP_8
    {57408, '9'},         // KP_9
    {57409, '.'},         // KP_DECIMAL
    {57410, '/'},         // KP_DIVIDE
    {57411, '*'},         // KP_MULTIPLY
    {57412, '-'},         // KP_SUBTRACT
    {57413, '+'},         // KP_ADD
    {57414, enter_code},  // KP_ENTER
    {57415, '='},         // KP_EQUAL
    {57416, ','},         // KP_SEPARATOR
};

// A key as the keyboard protocols report it: the key, the modifiers held, whether it was let go.
struct ReportedKey {
    unsigned long code;       // the key's own (unshifted) code point, or a functional key number
    unsigned long shifted;    // the code point that Shift gives, 0 when not reported
    unsigned long text;       // the first code point of the text the key types, 0 when not reported
    unsigned long modifiers;  // the modifier bits (the parameter less 1)
    bool released;            // a release, not a press or repeat
};

// The modifier bits, by their place in the parameter less 1. Super, Hyper, Meta (places 3, 4, 5)
// and Num Lock (7) do not change a key's code: a plain terminal sends the key as without them.
constexpr unsigned long shift_bit = 1UL << 0U;
constexpr unsigned long alt_bit = 1UL << 1U;
constexpr unsigned long ctrl_bit = 1UL << 2U;
constexpr unsigned long caps_lock_bit = 1UL << 6U;
constexpr unsigned long release_event = 3;  // 1 is a press, 2 a repeat: both are key presses

constexpr unsigned long tab = 9;
constexpr unsigned long to_uppercase = 'a' - 'A';

// A sequence that is no key press, whose code no one reads.
constexpr SequenceMeaning no_key_meaning{Meaning::no_key, no_key};

bool is_lowercase_letter(unsigned long code_point) {
    return code_point >= 'a' && code_point <= 'z';
}

// What Ctrl makes of a character in X11, whose mapping is the plain mode of the terminals that
// report keys: @ to ~ (letters, [ \ ] ^ _ and the rest) and Space become their control codes;
// 2 is NUL, 3 to 7 are ESC to US, 8 is DEL and / is US; anything else stays as it is.
unsigned long with_control(unsigned long character) {
    if ((character >= '@' && character <= '~') || character == ' ') {
        return character & 0x1fU;
    }
    if (character == '2') {
        return 0;
    }
    if (character >= '3' && character <= '7') {
        return character - '3' + 0x1b;
    }
    if (character == '8') {
        return delete_character;
    }
    return character == '/' ? 0x1f : character;
}

// The code of a reported character key: the code that the same key gives in the plain mode, where
// Alt sends ESC first (0), Shift picks the shifted character and Ctrl maps that as X11 does.
int character_key_code(const ReportedKey &reported) {
    if ((reported.modifiers & alt_bit) != 0) {
        return extended_key_code;
    }
    const bool shift = (reported.modifiers & shift_bit) != 0;
    if (reported.code == tab) {
        return shift ? extended_key_code : static_cast<int>(tab);  // Shift+Tab is ESC [ Z
    }
    // The shifted key where the terminal reports it, else the text the key types, else the key
    // itself: without a layout table nothing better is known but for the letters.
    unsigned long character = reported.code;
    if (shift && reported.shifted != 0) {
        character = reported.shifted;
    } else if (reported.text != 0) {
        character = reported.text;  // Option+a on a Mac: å, as a plain terminal would send it
    } else if (is_lowercase_letter(character) &&
               (shift || (reported.modifiers & caps_lock_bit) != 0)) {
        character -= to_uppercase;
    }
    if ((reported.modifiers & ctrl_bit) != 0) {
        character = with_control(character);
    }
    return character_code(character);
}

// A keypad key gives the character printed on it, with Shift or Ctrl too, and 0 with Alt, as Alt
// with any key does: one rule for the single-shift form and the progressive protocol.
int keypad_key_code(int character, unsigned long modifiers) {
    return (modifiers & alt_bit) != 0 ? extended_key_code : character;
}

// A reported key: no key when it is a release or no key of its own, else its code.
SequenceMeaning reported_key_meaning(const ReportedKey &reported) {
    if (reported.released) {
        return no_key_meaning;
    }
    for (const KeyNumbers &numbers : keys_without_a_code) {
        if (reported.code >= numbers.first && reported.code <= numbers.last) {
            return no_key_meaning;
        }
    }
    for (const ProtocolKeypadKey &keypad_key : protocol_keypad) {
        if (reported.code == keypad_key.number) {
            return {Meaning::key, keypad_key_code(keypad_key.character, reported.modifiers)};
        }
    }
    return {Meaning::key, character_key_code(reported)};
}

unsigned long modifier_bits(unsigned long parameter) {
    return parameter == 0 ? 0 : parameter - 1;  // the parameter is 1 + the bits; absent, none
}

// A modifier parameter of the plain mode's keys: 1 + the bits of Shift, Alt, Ctrl and Meta.
constexpr unsigned long first_modifier_parameter = 2;
constexpr unsigned long last_modifier_parameter = 16;

bool is_modifier_parameter(unsigned long parameter) {
    return parameter >= first_modifier_parameter && parameter <= last_modifier_parameter;
}

// The modifier parameter of a single-shift key: its only number (ESC O 3 p) or, after the key's
// own 1, its second (ESC O 1 ; 3 p).
unsigned long single_shift_modifier_bits(const ControlSequence &sequence) {
    return modifier_bits(sequence.field_count >= 2 ? sequence.numbers[1][0]
                                                   : sequence.numbers[0][0]);
}

SequenceMeaning single_shift_meaning(const ControlSequence &sequence) {
    for (const ApplicationKeypadKey &keypad_key : application_keypad) {
        if (sequence.final_byte == keypad_key.final_byte) {
            return {Meaning::key,
                    keypad_key_code(keypad_key.character, single_shift_modifier_bits(sequence))};
        }
    }
    return {Meaning::key, extended_key_code};
}

constexpr unsigned long modify_other_keys_number = 27;

bool holds(Condition condition, const ControlSequence &sequence) {
    switch (condition) {
    case Condition::always:
        return true;
    case Condition::no_parameters:
        return sequence.field_count == 0;
    case Condition::with_parameters:
        return sequence.field_count > 0;
    case Condition::with_intermediates:
        return sequence.intermediate != 0;
    case Condition::modify_other_keys:
        return sequence.numbers[0][0] == modify_other_keys_number;
    case Condition::keypad_begin:
        return sequence.numbers[0][0] == keypad_begin;
    case Condition::release_event:
        return sequence.numbers[1][1] == release_event;
    case Condition::cursor_position:
        return sequence.field_count > 2 ||
               (sequence.field_count == 2 &&
                (sequence.numbers[0][0] > 1 || !is_modifier_parameter(sequence.numbers[1][0])));
    case Condition::win32_input_record:
        break;  // answered after the switch, where the function must end in a return
    }
    return is_win32_input_record(sequence);
}

bool is_one_of(unsigned char byte, const char *bytes) {
    for (; *bytes != '\0'; ++bytes) {
        if (static_cast<unsigned char>(*bytes) == byte) {
            return true;
        }
    }
    return false;
}

bool fits(const SequenceRow &row, const ControlSequence &sequence) {
    return row.form == sequence.form && row.private_marker == sequence.private_marker &&
           (row.final_bytes == any_final || is_one_of(sequence.final_byte, row.final_bytes)) &&
           holds(row.condition, sequence);
}

SequenceMeaning outcome_meaning(const SequenceRow &row, const ControlSequence &sequence) {
    const auto &numbers = sequence.numbers;
    switch (row.outcome) {
    case Outcome::single_shift:
        return single_shift_meaning(sequence);
    case Outcome::extended:
        return {Meaning::key, extended_key_code};
    case Outcome::no_key:
        return no_key_meaning;
    case Outcome::protocol_key:
        return reported_key_meaning({numbers[0][0], numbers[0][1], numbers[2][0],
                                     modifier_bits(numbers[1][0]), numbers[1][1] == release_event});
    case Outcome::modify_other_keys:
        return reported_key_meaning({numbers[2][0], 0, 0, modifier_bits(numbers[1][0]), false});
    case Outcome::win32_record: {
        const int code = key_from_virtual_key(win32_key_event(sequence));
        return code == no_key ? no_key_meaning : SequenceMeaning{Meaning::key, code};
    }
    }
    return {Meaning::key, extended_key_code};
}

}  // namespace

SequenceMeaning meaning_of(const ControlSequence &sequence) {
    for (const SequenceRow &row : sequence_rows) {
        if (fits(row, sequence)) {
            return outcome_meaning(row, sequence);
        }
    }
    // A cursor, editing or function key (ESC [ 1 ; 5 C, ESC [ 15 ~, ESC O P, rxvt's ESC [ 2 $),
    // or a sequence that no row knows.
    return {Meaning::key, extended_key_code};
}

// ESC [ _ without parameters is no record but a key: F46 on the FreeBSD console, F21 on some AT&T
// terminals. A terminal in win32 input mode sends every field.
bool is_win32_input_record(const ControlSequence &sequence) {
    return sequence.form == SequenceForm::csi && sequence.private_marker == 0 &&
           sequence.intermediate == 0 && sequence.field_count != 0 && sequence.final_byte == '_';
}

// The repeat count (the sixth field) does not matter: a key held down ends the wait once.
ConsoleKeyEvent win32_key_event(const ControlSequence &record) {
    const auto &numbers = record.numbers;
    return {numbers[3][0] != 0, static_cast<unsigned>(numbers[0][0]),
            static_cast<unsigned>(numbers[2][0]), numbers[4][0]};
}

int character_code(unsigned long code_point) {
    if (code_point == delete_character) {
        return backspace_code;  // Most terminals send DEL for Backspace; the PC convention gives 8.
    }
    return code_point <= 0xff ? static_cast<int>(code_point) : extended_key_code;
}

}  // namespace console
