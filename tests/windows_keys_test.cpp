// Tests of the mapping from Windows console key events to key codes. The virtual-key codes and
// state bits are the documented values of the console's KEY_EVENT_RECORD.
#include "console/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using console::ConsoleKeyEvent;
using console::no_key;

constexpr unsigned long right_alt = 0x0001;
constexpr unsigned long left_alt = 0x0002;
constexpr unsigned long right_ctrl = 0x0004;
constexpr unsigned long left_ctrl = 0x0008;
constexpr unsigned long shift = 0x0010;
constexpr unsigned long num_lock = 0x0020;
constexpr unsigned long caps_lock = 0x0080;
constexpr unsigned long enhanced = 0x0100;

struct Case {
    const char *name;
    ConsoleKeyEvent event;
    int code;
};

void PrintTo(const Case &test_case, std::ostream *out) {
    *out << test_case.name;
}

// A key event by its virtual key, the character it carries (0: none) and the state of the
// modifier and lock keys.
ConsoleKeyEvent down(unsigned virtual_key, unsigned character, unsigned long state = 0) {
    return {true, virtual_key, character, state};
}

ConsoleKeyEvent up(unsigned virtual_key, unsigned character, unsigned long state = 0) {
    return {false, virtual_key, character, state};
}

Case press(const char *name, unsigned virtual_key, unsigned character, unsigned long state,
           int code) {
    return {name, down(virtual_key, character, state), code};
}

Case release(const char *name, unsigned virtual_key, unsigned character, unsigned long state,
             int code) {
    return {name, up(virtual_key, character, state), code};
}

class KeyFromVirtualKey : public testing::TestWithParam<Case> {};

TEST_P(KeyFromVirtualKey, GivesTheExpectedCode) {
    EXPECT_EQ(console::key_from_virtual_key(GetParam().event), GetParam().code);
}

std::string case_name(const testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

std::vector<Case> character_cases() {
    return {
        press("Letter", 'A', 'a', 0, 'a'),
        press("LetterWithCapsLock", 'A', 'A', caps_lock, 'A'),
        press("LetterWithoutCharacter", 'K', 0, 0, 'k'),
        press("LetterWithoutCharacterCapsLock", 'K', 0, caps_lock, 'K'),
        press("LetterBeyondLatin1", 'A', 0x0444, 0, 'a'),
        press("ShiftLetter", 'Q', 'Q', shift, 'Q'),
        press("ShiftLetterWithCapsLock", 'Q', 'q', shift | caps_lock, 'Q'),
        press("CtrlA", 'A', 1, left_ctrl, 1),
        press("CtrlC", 'C', 3, left_ctrl, 3),
        press("RightCtrlC", 'C', 3, right_ctrl, 3),
        press("CtrlZ", 'Z', 26, left_ctrl, 26),
        press("CtrlShiftC", 'C', 3, left_ctrl | shift, 3),
        press("Enter", 0x0d, '\r', 0, 13),
        press("KeypadEnter", 0x0d, '\r', enhanced, 13),
        press("CtrlEnter", 0x0d, '\n', left_ctrl, 10),
        press("RightCtrlEnter", 0x0d, '\n', right_ctrl | enhanced, 10),
        press("EscapeWithoutCharacter", 0x1b, 0, 0, 27),
        press("Tab", 0x09, '\t', 0, 9),
        press("ShiftTab", 0x09, '\t', shift, 0),
        press("Backspace", 0x08, '\b', 0, 8),
        press("CtrlBackspace", 0x08, 0x7f, left_ctrl, 127),
        press("Space", 0x20, ' ', 0, ' '),
        press("Digit", '1', '1', 0, '1'),
        press("ShiftDigit", '1', '!', shift, '!'),
        press("ShiftTwo", '2', '@', shift, '@'),
        press("CtrlSix", '6', 0, left_ctrl, 30),
        press("CtrlDigitWithoutControlCharacter", '1', 0, left_ctrl, 0),
        press("DigitOnAnotherLayout", '2', 0xe9, 0, '2'),
        press("Semicolon", 0xba, ';', 0, ';'),
        press("ShiftSemicolon", 0xba, ':', shift, ':'),
        press("Quote", 0xde, '\'', 0, '\''),
        press("ShiftQuote", 0xde, '"', shift, '"'),
        press("Backslash", 0xdc, '\\', 0, '\\'),
        press("CtrlLeftBracket", 0xdb, 0x1b, left_ctrl, 27),
        press("CtrlMinus", 0xbd, 0x1f, left_ctrl, 31),
        press("ShiftBackquote", 0xc0, '~', shift, '~'),
        press("Comma", 0xbc, ',', 0, ','),
        press("Minus", 0xbd, '-', 0, '-'),
        press("Slash", 0xbf, '/', 0, '/'),
        press("RightBracket", 0xdd, ']', 0, ']'),
        press("BackquoteKeyOnAGermanLayout", 0xc0, 0xf6, 0, '`'),  // ö
        press("QuoteKeyOnAGermanLayout", 0xde, 0xe4, 0, '\''),     // ä
        press("ShiftEnter", 0x0d, '\r', shift, 13),
        press("ShiftEscape", 0x1b, 0x1b, shift, 27),
        press("ShiftBackspace", 0x08, '\b', shift, 8),
        press("CtrlEscape", 0x1b, 0x1b, left_ctrl, 27),
        press("CtrlSpace", 0x20, ' ', left_ctrl, ' '),
        press("CtrlTab", 0x09, '\t', left_ctrl, 0),
        press("CtrlBackslash", 0xdc, 0x1c, left_ctrl, 28),
        press("CtrlRightBracket", 0xdd, 0x1d, left_ctrl, 29),
        press("CtrlSemicolon", 0xba, 0, left_ctrl, 0),
    };
}

INSTANTIATE_TEST_SUITE_P(Characters, KeyFromVirtualKey, testing::ValuesIn(character_cases()),
                         case_name);

std::vector<Case> extended_key_cases() {
    return {
        press("F1", 0x70, 0, 0, 0),
        press("ShiftF1", 0x70, 0, shift, 0),
        press("CtrlF12", 0x7b, 0, left_ctrl, 0),
        press("AltF4", 0x73, 0, left_alt, 0),
        press("F24", 0x87, 0, 0, 0),
        press("Up", 0x26, 0, enhanced, 0),
        press("CtrlHome", 0x24, 0, left_ctrl | enhanced, 0),
        press("PageDown", 0x22, 0, enhanced, 0),
        press("Insert", 0x2d, 0, enhanced, 0),
        press("Delete", 0x2e, 0, enhanced, 0),
        press("KeypadHomeWithoutNumLock", 0x24, 0, 0, 0),
        press("AltLetter", 'X', 'x', left_alt, 0),
        press("RightAltDigit", '3', '3', right_alt, 0),
        press("AltPunctuation", 0xba, ';', left_alt, 0),
        press("AltEnter", 0x0d, '\r', left_alt, 0),
        press("AltEscape", 0x1b, 0x1b, left_alt, 0),
    };
}

INSTANTIATE_TEST_SUITE_P(ExtendedKeys, KeyFromVirtualKey, testing::ValuesIn(extended_key_cases()),
                         case_name);

std::vector<Case> keypad_cases() {
    return {
        press("Zero", 0x60, '0', num_lock, '0'),
        press("Seven", 0x67, '7', num_lock, '7'),
        press("SevenWithoutCharacter", 0x67, 0, num_lock, '7'),
        press("Multiply", 0x6a, '*', num_lock, '*'),
        press("Add", 0x6b, '+', 0, '+'),
        press("Subtract", 0x6d, '-', 0, '-'),
        press("Decimal", 0x6e, '.', num_lock, '.'),
        press("Divide", 0x6f, '/', enhanced, '/'),
        press("CtrlDigit", 0x65, 0, num_lock | left_ctrl, 0),
        press("DecimalWithoutCharacter", 0x6e, 0, num_lock, '.'),
        press("DecimalOnAGermanLayout", 0x6e, ',', num_lock, '.'),
        // The character decides, whatever the state says of Num Lock.
        press("SevenWithCharacterWithoutNumLock", 0x67, '7', 0, '7'),
        // With Num Lock off, a terminal in win32 input mode may report the keys as the keypad's,
        // with no character: they are the cursor and editing keys printed on them, and keypad 5
        // is none (below).
        press("HomeOnSevenWithoutNumLock", 0x67, 0, 0, 0),
        press("UpOnEightWithoutNumLock", 0x68, 0, 0, 0),
        press("PageDownOnThreeWithoutNumLock", 0x63, 0, 0, 0),
        press("InsertOnZeroWithoutNumLock", 0x60, 0, 0, 0),
        press("DeleteOnDecimalWithoutNumLock", 0x6e, 0, 0, 0),
        press("ShiftHomeOnSevenWithoutNumLock", 0x67, 0, shift, 0),
        press("AltHomeOnSevenWithoutNumLock", 0x67, 0, left_alt, 0),
    };
}

INSTANTIATE_TEST_SUITE_P(Keypad, KeyFromVirtualKey, testing::ValuesIn(keypad_cases()), case_name);

std::vector<Case> other_cases() {
    return {
        press("CharacterWithoutVirtualKey", 0, 'x', 0, 'x'),
        press("UnicodePacket", 0xe7, 0xe9, 0, 0xe9),
        press("LayoutKey", 0xe2, '<', 0, '<'),
        press("CharacterBeyondLatin1", 0xe2, 0x20ac, 0, 0),
        press("HighSurrogatePacket", 0xe7, 0xd83d, 0, 0),
        press("HighSurrogateWithoutVirtualKey", 0, 0xd83d, 0, 0),
        press("LowSurrogatePacket", 0xe7, 0xde00, 0, 0),
        press("MediaKey", 0xaf, 0, 0, 0),
        press("BrowserBack", 0xa6, 0, 0, 0),
    };
}

INSTANTIATE_TEST_SUITE_P(Others, KeyFromVirtualKey, testing::ValuesIn(other_cases()), case_name);

// A character composed with Alt and the keypad digits comes as the release of Alt carrying it,
// Alt's state bits cleared or not.
Case composed(const char *name, unsigned character, unsigned long state, int code) {
    return {name, up(0x12, character, state), code};
}

std::vector<Case> composed_cases() {
    return {
        composed("Latin1", 0xe9, num_lock, 0xe9),
        composed("Ascii", 'A', num_lock, 'A'),
        composed("ControlCharacter", '\r', num_lock, 13),
        composed("LastLatin1", 0xff, num_lock, 0xff),
        composed("AltStillReported", 0xe9, left_alt, 0xe9),
        composed("RightAlt", 0xe9, right_alt | left_ctrl, 0xe9),
        composed("FirstBeyondLatin1", 0x100, num_lock, 0),
        composed("Euro", 0x20ac, num_lock, 0),
        composed("HighSurrogate", 0xd83d, num_lock, 0),
        composed("LowSurrogate", 0xde00, num_lock, 0),
        composed("AltReleasedAlone", 0, num_lock, no_key),
        composed("AltReleasedAloneWithAlt", 0, left_alt, no_key),
    };
}

INSTANTIATE_TEST_SUITE_P(Composed, KeyFromVirtualKey, testing::ValuesIn(composed_cases()),
                         case_name);

std::vector<Case> no_key_cases() {
    return {
        release("Release", 0x0d, '\r', 0, no_key),
        release("LetterRelease", 'A', 'a', 0, no_key),
        press("Shift", 0x10, 0, shift, no_key),
        press("Ctrl", 0x11, 0, left_ctrl, no_key),
        press("Alt", 0x12, 0, left_alt, no_key),
        press("LeftShift", 0xa0, 0, shift, no_key),
        press("RightAlt", 0xa5, 0, right_alt, no_key),
        press("CapsLock", 0x14, 0, caps_lock, no_key),
        press("NumLock", 0x90, 0, num_lock, no_key),
        press("ScrollLock", 0x91, 0, 0, no_key),
        press("WindowsKey", 0x5b, 0, 0, no_key),
        press("RightWindowsKey", 0x5c, 0, 0, no_key),
        press("KeypadFiveWithoutNumLock", 0x0c, 0, 0, no_key),
        press("KeypadFiveAsTheKeypadsKeyWithoutNumLock", 0x65, 0, 0, no_key),
        press("AltKeypadFiveAsTheKeypadsKeyWithoutNumLock", 0x65, 0, left_alt, no_key),
        press("AltKeypadDigit", 0x61, 0, num_lock | left_alt, no_key),
        press("AltKeypadNine", 0x69, 0, num_lock | left_alt, no_key),
    };
}

INSTANTIATE_TEST_SUITE_P(NoKey, KeyFromVirtualKey, testing::ValuesIn(no_key_cases()), case_name);

// The halves of a character beyond the Basic Multilingual Plane: whether an event starts a
// pair, and what it does to one whose high half came just before it.
struct PairCase {
    const char *name;
    ConsoleKeyEvent event;
    bool starts_pair;
    console::PairStep step;
};

constexpr bool starts_a_pair = true;
constexpr bool starts_no_pair = false;

void PrintTo(const PairCase &pair_case, std::ostream *out) {
    *out << pair_case.name;
}

class SurrogatePair : public testing::TestWithParam<PairCase> {};

TEST_P(SurrogatePair, StartsOrStepsThePair) {
    EXPECT_EQ(console::starts_surrogate_pair(GetParam().event), GetParam().starts_pair);
    EXPECT_EQ(console::pair_step(GetParam().event), GetParam().step);
}

std::string pair_case_name(const testing::TestParamInfo<PairCase> &info) {
    return info.param.name;
}

constexpr unsigned packet = 0xe7;
using console::PairStep;
constexpr PairStep breaks = PairStep::breaks;
constexpr PairStep completes = PairStep::completes;
constexpr PairStep look_past = PairStep::look_past;

std::vector<PairCase> half_cases() {
    return {
        {"HighHalf", down(packet, 0xd83d), starts_a_pair, breaks},
        {"FirstHighHalf", down(packet, 0xd800), starts_a_pair, breaks},
        {"LastHighHalf", down(0, 0xdbff), starts_a_pair, breaks},
        {"HighHalfRelease", up(packet, 0xd83d), starts_no_pair, look_past},
        {"LowHalf", down(packet, 0xde00), starts_no_pair, completes},
        {"FirstLowHalf", down(packet, 0xdc00), starts_no_pair, completes},
        {"LastLowHalf", down(0, 0xdfff), starts_no_pair, completes},
        {"LowHalfRelease", up(packet, 0xde00), starts_no_pair, look_past},
        {"BelowTheHalves", down(packet, 0xd7ff), starts_no_pair, breaks},
        {"AboveTheHalves", down(packet, 0xe000), starts_no_pair, breaks},
        {"Letter", down('S', 's'), starts_no_pair, breaks},
        {"LetterRelease", up('S', 's'), starts_no_pair, look_past},
        {"ShiftAlone", down(0x10, 0, shift), starts_no_pair, breaks},
    };
}

INSTANTIATE_TEST_SUITE_P(Halves, SurrogatePair, testing::ValuesIn(half_cases()), pair_case_name);

// Either half may come composed, on the release of Alt after the keypad digits that compose it.
std::vector<PairCase> composed_half_cases() {
    return {
        {"HighHalf", up(0x12, 0xd83d, num_lock), starts_a_pair, breaks},
        {"LowHalf", up(0x12, 0xde00, num_lock), starts_no_pair, completes},
        {"AltPressed", down(0x12, 0, left_alt), starts_no_pair, look_past},
        {"KeypadDigitWithAlt", down(0x61, 0, left_alt | num_lock), starts_no_pair, look_past},
        {"KeypadDigitWithAltReleased", up(0x61, 0, left_alt | num_lock), starts_no_pair, look_past},
        {"AltReleasedAlone", up(0x12, 0), starts_no_pair, look_past},
        {"CharacterInTheBasicPlane", up(0x12, 0xe9, num_lock), starts_no_pair, breaks},
        {"KeypadDigitWithoutAlt", down(0x61, '1', num_lock), starts_no_pair, breaks},
        // With Num Lock off the key is End, which Alt does not compose with.
        {"KeypadEndWithAlt", down(0x61, 0, left_alt), starts_no_pair, breaks},
    };
}

INSTANTIATE_TEST_SUITE_P(Composed, SurrogatePair, testing::ValuesIn(composed_half_cases()),
                         pair_case_name);

}  // namespace
