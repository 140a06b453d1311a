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

}  // namespace
