// The rule for terminals left in a keyboard protocol (the progressive keyboard protocol,
// https://sw.kovidgoyal.net/kitty/keyboard-protocol/, and xterm's modifyOtherKeys and
// formatOtherKeys): every key with every modifier gives the code that the same key gives in the
// plain mode. The plain mode is modelled as xterm on X11 sends it, with a US layout; the cases are
// the cross product of keys, modifiers and protocol forms, each read through the real reader. The
// application keypad's keys follow one rule in the plain mode's modified form and the protocol's.
#include "console/console.h"
#include "tests/scripted_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Special { none, tab, enter, backspace, escape };

struct KeyboardKey {
    const char *name;
    unsigned long base;     // the code point the protocol reports for the key
    unsigned long shifted;  // what the key types with Shift on a US layout
    Special special;
};

std::vector<KeyboardKey> keyboard() {
    std::vector<KeyboardKey> keys;
    static const char *const letters = "abcdefghijklmnopqrstuvwxyz";
    static const char *const unshifted = "1234567890`-=[]\\;',./ ";
    static const char *const shifted = "!@#$%^&*()~_+{}|:\"<>? ";
    for (const char *letter = letters; *letter != '\0'; ++letter) {
        keys.push_back({"letter", static_cast<unsigned long>(*letter),
                        static_cast<unsigned long>(*letter - 'a' + 'A'), Special::none});
    }
    for (std::size_t index = 0; unshifted[index] != '\0'; ++index) {
        keys.push_back({"character", static_cast<unsigned char>(unshifted[index]),
                        static_cast<unsigned char>(shifted[index]), Special::none});
    }
    keys.push_back({"Tab", 9, 9, Special::tab});
    keys.push_back({"Enter", 13, 13, Special::enter});
    keys.push_back({"Backspace", 127, 127, Special::backspace});
    keys.push_back({"Escape", 27, 27, Special::escape});
    return keys;
}

constexpr unsigned shift = 1;
constexpr unsigned alt = 2;
constexpr unsigned ctrl = 4;
constexpr unsigned super = 8;       // changes no code
constexpr unsigned num_lock = 128;  // changes no code
constexpr unsigned modifier_sets[] = {
    0,
    shift,
    alt,
    alt | shift,
    ctrl,
    ctrl | shift,
    ctrl | alt,
    ctrl | alt | shift,
    super,
    ctrl | super,
    ctrl | num_lock,
    shift | num_lock,
};

// What Ctrl does to a character in X11 (XLookupString), the plain mode of these terminals.
unsigned long x11_control(unsigned long character) {
    if ((character >= '@' && character < 0x7f) || character == ' ') {
        return character & 0x1f;
    }
    switch (character) {
    case '2':
        return 0;
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
        return character - '3' + 0x1b;
    case '8':
        return 0x7f;
    case '/':
        return 0x1f;
    default:
        return character;
    }
}

// The bytes that xterm in its default mode sends for the key.
std::string plain_bytes(const KeyboardKey &key, unsigned modifiers) {
    std::string bytes;
    switch (key.special) {
    case Special::tab:
        bytes = (modifiers & shift) != 0 ? "\x1b[Z" : "\t";
        break;
    case Special::enter:
        bytes = "\r";
        break;
    case Special::backspace:
        bytes = (modifiers & ctrl) != 0 ? "\b" : "\x7f";
        break;
    case Special::escape:
        bytes = "\x1b";
        break;
    case Special::none: {
        unsigned long character = (modifiers & shift) != 0 ? key.shifted : key.base;
        if ((modifiers & ctrl) != 0) {
            character = x11_control(character);
        }
        bytes = std::string(1, static_cast<char>(character));
        break;
    }
    }
    return (modifiers & alt) != 0 ? "\x1b" + bytes : bytes;
}

std::string modifier_field(unsigned modifiers) {
    return std::to_string(modifiers + 1);
}

// The character that xterm reports under modifyOtherKeys and formatOtherKeys: the shifted one.
unsigned long reported_character(const KeyboardKey &key, unsigned modifiers) {
    return (modifiers & shift) != 0 ? key.shifted : key.base;
}

// The progressive protocol reporting all keys, with the shifted key as an alternate.
std::string progressive_with_alternates(const KeyboardKey &key, unsigned modifiers) {
    std::string bytes = "\x1b[" + std::to_string(key.base);
    if ((modifiers & shift) != 0 && key.shifted != key.base) {
        bytes += ":" + std::to_string(key.shifted);
    }
    if (modifiers != 0) {
        bytes += ";" + modifier_field(modifiers);
    }
    return bytes + "u";
}

std::string modify_other_keys(const KeyboardKey &key, unsigned modifiers) {
    return "\x1b[27;" + modifier_field(modifiers) + ";" +
           std::to_string(reported_character(key, modifiers)) + "~";
}

std::string format_other_keys(const KeyboardKey &key, unsigned modifiers) {
    return "\x1b[" + std::to_string(reported_character(key, modifiers)) + ";" +
           modifier_field(modifiers) + "u";
}

int read_code(const std::string &bytes) {
    scripted::ScriptedInput input({{0, bytes}, {scripted::pause_ms, "typed later"}});
    const int code = console::read_key(input);
    return input.taken() == bytes.size() ? code : -2;  // -2: not read exactly whole
}

std::string visible(const std::string &bytes) {
    std::string shown;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || value >= 0x7f) {
            static const char digits[] = "0123456789abcdef";
            shown += "\\x";
            shown += digits[value >> 4U];
            shown += digits[value & 0xfU];
        } else {
            shown += byte;
        }
    }
    return shown;
}

using Form = std::string (*)(const KeyboardKey &, unsigned);

void expect_plain_codes(Form form) {
    for (const KeyboardKey &key : keyboard()) {
        for (const unsigned modifiers : modifier_sets) {
            const std::string plain = plain_bytes(key, modifiers & (shift | alt | ctrl));
            const std::string reported = form(key, modifiers);
            EXPECT_EQ(read_code(reported), read_code(plain))
                << key.name << " " << key.base << " with modifiers " << modifiers << ": "
                << visible(reported) << " against plain " << visible(plain);
        }
    }
}

TEST(KeyboardProtocols, ProgressiveProtocolGivesThePlainCodes) {
    expect_plain_codes(progressive_with_alternates);
}

TEST(KeyboardProtocols, ModifyOtherKeysGivesThePlainCodes) {
    expect_plain_codes(modify_other_keys);
}

TEST(KeyboardProtocols, FormatOtherKeysGivesThePlainCodes) {
    expect_plain_codes(format_other_keys);
}

// With "report all keys" but without "alternate keys" the progressive protocol reports Shift+1 as
// the key 1 with Shift, and says nothing of the layout that makes it !: the key's own character
// is all there is, while Shift with a letter is known to give the capital.
TEST(KeyboardProtocols, ProgressiveWithoutAlternatesGivesTheUnshiftedCharacter) {
    EXPECT_EQ(read_code("\x1b[49;2u"), '1');
    EXPECT_EQ(read_code("\x1b[97;2u"), 'A');
}

// The numeric keypad in application keypad mode, in both forms a terminal sends it with
// modifiers: the single shift with the modifier parameter (ESC O 3 p), and the progressive
// protocol's keypad keys (ESC [ 57399 ; 3 u). Either gives the key's character, with Shift or
// Ctrl too, and 0 when Alt is held, as Alt with any key does.
struct KeypadKey {
    unsigned long protocol_number;
    int character;
    char single_shift_final;
};
constexpr KeypadKey keypad[] = {
    {57399, '0', 'p'}, {57400, '1', 'q'}, {57401, '2', 'r'}, {57402, '3', 's'}, {57403, '4', 't'},
    {57404, '5', 'u'}, {57405, '6', 'v'}, {57406, '7', 'w'}, {57407, '8', 'x'}, {57408, '9', 'y'},
    {57409, '.', 'n'}, {57410, '/', 'o'}, {57411, '*', 'j'}, {57412, '-', 'm'}, {57413, '+', 'k'},
    {57414, 13, 'M'},  {57415, '=', 'X'},
};

// ESC O, the parameters, the final byte.
std::string single_shift(const std::string &parameters, char final_byte) {
    std::string bytes = "\x1bO";
    bytes += parameters;
    bytes += final_byte;
    return bytes;
}

TEST(KeyboardProtocols, KeypadKeysGiveTheirCharacterButWithAlt) {
    for (const KeypadKey &key : keypad) {
        for (const unsigned modifiers : modifier_sets) {
            const int expected = (modifiers & alt) != 0 ? 0 : key.character;
            const std::string forms[] = {
                single_shift(modifiers != 0 ? modifier_field(modifiers) : "",
                             key.single_shift_final),
                single_shift("1;" + modifier_field(modifiers), key.single_shift_final),
                "\x1b[" + std::to_string(key.protocol_number) + ";" + modifier_field(modifiers) +
                    "u",
            };
            for (const std::string &bytes : forms) {
                EXPECT_EQ(read_code(bytes), expected)
                    << "keypad " << static_cast<char>(key.character) << " with modifiers "
                    << modifiers << ": " << visible(bytes);
            }
        }
    }
}

// win32 input mode: every key event a record ESC [ Vk ; Sc ; Uc ; Kd ; Cs ; Rc _, read by the
// rules of the Windows console's key events. Each case is typed at once, what it takes and then
// what it leaves, and a later key after a pause; the key takes all it should and no more.
constexpr unsigned left_alt_state = 0x02;
constexpr unsigned left_ctrl_state = 0x08;
constexpr unsigned shift_state = 0x10;
constexpr unsigned num_lock_state = 0x20;

std::string record(unsigned virtual_key, unsigned scan_code, unsigned character, unsigned key_down,
                   unsigned control_state, unsigned repeat_count = 1) {
    return "\x1b[" + std::to_string(virtual_key) + ";" + std::to_string(scan_code) + ";" +
           std::to_string(character) + ";" + std::to_string(key_down) + ";" +
           std::to_string(control_state) + ";" + std::to_string(repeat_count) + "_";
}

// A key's press and release.
std::string stroke(unsigned virtual_key, unsigned scan_code, unsigned character,
                   unsigned control_state) {
    return record(virtual_key, scan_code, character, 1, control_state) +
           record(virtual_key, scan_code, character, 0, control_state);
}

const std::string a_press = record(0x41, 30, 'a', 1, 0);
const std::string a_release = record(0x41, 30, 'a', 0, 0);
const std::string shift_press = record(0x10, 42, 0, 1, shift_state);
const std::string alt_press = record(0x12, 56, 0, 1, left_alt_state | num_lock_state);
// Alt and keypad 0 2 3 3, the Alt's release carrying the character: é.
const std::string alt_0233 = alt_press + stroke(0x60, 82, 0, left_alt_state | num_lock_state) +
                             stroke(0x62, 80, 0, left_alt_state | num_lock_state) +
                             stroke(0x63, 81, 0, left_alt_state | num_lock_state) +
                             stroke(0x63, 81, 0, left_alt_state | num_lock_state) +
                             record(0x12, 56, 0xe9, 0, num_lock_state);
// U+1F600 as its two UTF-16 halves, each pressed and released, with no key of its own.
const std::string high_half = record(0, 0, 0xd83d, 1, 0);
const std::string low_half = record(0, 0, 0xde00, 1, 0);

struct RecordCase {
    const char *name;
    std::string taken;
    std::string left;
    int code;
};

std::vector<RecordCase> record_cases() {
    return {
        {"Letter", "\x1b[65;30;97;1;0;1_", "", 'a'},
        {"ReleaseLeftAfterTheKey", a_press, a_release, 'a'},
        {"TypedNextIsLeft", a_press, "b", 'a'},
        {"ShiftAloneDoesNotEndIt", shift_press + record(0x41, 30, 'A', 1, shift_state), "", 'A'},
        {"ReleaseAloneDoesNotEndIt", a_release + a_press, "", 'a'},
        {"CtrlC", record(0x11, 29, 0, 1, left_ctrl_state) + record(0x43, 46, 3, 1, left_ctrl_state),
         "", 3},
        {"AltFirst", alt_press + record(0x41, 30, 'a', 1, left_alt_state), "", 0},
        {"UsLayout", record(0xba, 39, 0xf6, 1, 0), "", ';'},  // ö on a German layout's ; key
        {"KeypadFiveWithoutNumLockIsNoKey", stroke(0x0c, 76, 0, 0) + a_press, "", 'a'},
        // With Num Lock off, xterm.js reports the keypad's keys by their own virtual keys with no
        // character: the cursor and editing keys printed on them, and keypad 5 none.
        {"KeypadHomeWithoutNumLock", record(0x67, 71, 0, 1, 0), "", 0},
        {"KeypadUpWithoutNumLock", record(0x68, 72, 0, 1, 0), "", 0},
        {"KeypadPageDownWithoutNumLock", record(0x63, 81, 0, 1, 0), "", 0},
        {"KeypadInsertWithoutNumLock", record(0x60, 82, 0, 1, 0), "", 0},
        {"KeypadDeleteWithoutNumLock", record(0x6e, 83, 0, 1, 0), "", 0},
        {"KeypadFiveAsTheKeypadsKeyIsNoKey", stroke(0x65, 76, 0, 0) + a_press, "", 'a'},
        // With Num Lock on it sends the digit, and no Num Lock in the state.
        {"KeypadSevenWithNumLock", record(0x67, 71, '7', 1, 0), "", '7'},
        {"AltKeypadComposition", alt_0233, "", 0xe9},
        {"RepeatCountAboveOneIsOneKey", record(0x41, 30, 'a', 1, 0, 5), "b", 'a'},
        {"MissingFieldsAreZeroAndRepeatOne", "\x1b[65;;97;1_", "", 'a'},
        {"MissingKeyDownIsARelease", "\x1b[65;30;97_" + a_press, "", 'a'},
        {"EightBitForm",
         "\x9b"
         "65;30;97;1;0;1_",
         "", 'a'},
        {"SurrogatePair", high_half + record(0, 0, 0xd83d, 0, 0) + low_half, "", 0},
        {"SurrogatePairWithoutReleases", high_half + low_half, "b", 0},
        {"ComposedSurrogatePair",
         record(0x12, 56, 0xd83d, 0, num_lock_state) + alt_press +
             stroke(0x62, 80, 0, left_alt_state | num_lock_state) +
             record(0x12, 56, 0xde00, 0, num_lock_state),
         "", 0},
        // A record that breaks the pair is read whole and dropped: no terminal takes it back.
        {"PairBrokenByARecord", high_half + a_press, "b", 0},
        // So is any other control sequence; any other byte ends the pair, and is lost with it.
        {"PairEndedByASequence", high_half + "\x1b[A", "b", 0},
        {"PairEndedByAByte", high_half + "x", "y", 0},
        {"HighHalfAloneEndsAtTheQuietGap", high_half, "", 0},
        // ESC [ _ has no parameters: no record, but a key (F46 on the FreeBSD console).
        {"WithoutParametersAKey", "\x1b[_", "", 0},
    };
}

TEST(Win32InputMode, ARecordIsAWindowsKeyEvent) {
    for (const RecordCase &record_case : record_cases()) {
        scripted::ScriptedInput input(
            {{0, record_case.taken + record_case.left}, {scripted::pause_ms, "typed later"}});
        EXPECT_EQ(console::read_key(input), record_case.code) << record_case.name;
        EXPECT_EQ(input.taken(), record_case.taken.size()) << record_case.name;
    }
}

}  // namespace
