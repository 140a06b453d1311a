// Tests of the terminal input decoder: byte sequences from real terminals and the codes they give.
// References for the sequences: the xterm control sequences document
// (https://invisible-island.net/xterm/ctlseqs/ctlseqs.html), the Linux console_codes(4) manual
// page, and the rxvt-unicode manual page urxvt(7), section "Key Codes".
#include "console/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using console::DecodedKey;
using console::KeyStatus;

struct Case {
    const char *name;
    std::string bytes;
    bool input_ended;
    KeyStatus status;
    int code;
    std::size_t consumed;
};

void PrintTo(const Case &test_case, std::ostream *out) {
    *out << test_case.name;
}

constexpr bool more = false;  // more bytes may still come
constexpr bool ended = true;  // nothing came in time

Case key(const char *name, std::string bytes, int code, bool input_ended = more) {
    const std::size_t consumed = bytes.size();
    return {name, std::move(bytes), input_ended, KeyStatus::key, code, consumed};
}

Case key_of_part(const char *name, std::string bytes, int code, std::size_t consumed,
                 bool input_ended = more) {
    return {name, std::move(bytes), input_ended, KeyStatus::key, code, consumed};
}

Case skipped(const char *name, std::string bytes) {
    const std::size_t consumed = bytes.size();
    return {name, std::move(bytes), more, KeyStatus::skip, 0, consumed};
}

Case partial(const char *name, std::string bytes) {
    return {name, std::move(bytes), more, KeyStatus::need_more, 0, 0};
}

DecodedKey decode(const std::string &bytes, bool input_ended) {
    return console::decode_key(console::InputState::keys,
                               reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                               input_ended);
}

class DecodeKey : public testing::TestWithParam<Case> {};

TEST_P(DecodeKey, GivesTheExpectedOutcome) {
    const Case &test_case = GetParam();
    const DecodedKey decoded = decode(test_case.bytes, test_case.input_ended);
    EXPECT_EQ(decoded.status, test_case.status);
    EXPECT_EQ(decoded.code, test_case.code);
    EXPECT_EQ(decoded.consumed, test_case.consumed);

    // The wait reads one byte at a time: every shorter start of a complete sequence must ask for
    // more, or the rest of the sequence would be left for the shell.
    if (!test_case.input_ended && test_case.status != KeyStatus::need_more) {
        for (std::size_t length = 1; length < test_case.consumed; ++length) {
            EXPECT_EQ(decode(test_case.bytes.substr(0, length), more).status, KeyStatus::need_more)
                << "after " << length << " bytes";
        }
    }
}

std::string case_name(const testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Characters, DecodeKey,
    testing::Values(key("LowercaseLetter", "a", 'a'), key("UppercaseLetter", "Z", 'Z'),
                    key("Digit", "7", '7'), key("Punctuation", "~", '~'), key("Space", " ", ' '),
                    key("Enter", "\r", 13), key("CtrlJ", "\n", 10), key("Tab", "\t", 9),
                    key("BackspaceAsDelete", "\x7f", 8), key("BackspaceAsCtrlH", "\b", 8),
                    key("CtrlC", "\x03", 3), key("CtrlS", "\x13", 19), key("CtrlZ", "\x1a", 26),
                    key("CtrlBackslash", "\x1c", 28), key("CtrlSpace", std::string(1, '\0'), 0),
                    key("EscapeAlone", "\x1b", 27, ended), key("Utf8Latin1", "\xc3\xa9", 0xe9),
                    key("Utf8BeyondLatin1", "\xe2\x82\xac", 0),
                    key("Utf8FourBytes", "\xf0\x9f\x98\x80", 0),
                    key("Latin1Byte", "\xe9", 0xe9, ended), key("InvalidLeadByte", "\xff", 0xff),
                    key_of_part("OnlyTheFirstKey", "ab", 'a', 1)),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Alt, DecodeKey,
    testing::Values(key("AltLetter",
                        "\x1b"
                        "a",
                        0),
                    key("AltShiftO", "\x1bO", 0, ended), key("AltLeftBracket", "\x1b[", 0, ended),
                    key("AltCtrlC", "\x1b\x03", 0), key("AltUtf8", "\x1b\xc3\xa9", 0),
                    key("AltEscape", "\x1b\x1b", 0, ended), key("AltUpRxvt", "\x1b\x1b[A", 0),
                    key("AltF1Rxvt", "\x1b\x1bOP", 0),
                    key_of_part("AltEscapeThenLetter", "\x1b\x1bx", 0, 2)),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Xterm, DecodeKey,
    testing::Values(key("Up", "\x1b[A", 0), key("DownApplicationMode", "\x1bOB", 0),
                    key("CtrlRight", "\x1b[1;5C", 0), key("ShiftAltLeft", "\x1b[1;4D", 0),
                    key("Home", "\x1b[H", 0), key("EndApplicationMode", "\x1bOF", 0),
                    key("Insert", "\x1b[2~", 0), key("Delete", "\x1b[3~", 0),
                    key("PageUp", "\x1b[5~", 0), key("CtrlPageDown", "\x1b[6;5~", 0),
                    key("F1", "\x1bOP", 0), key("ShiftF1", "\x1b[1;2P", 0), key("F4", "\x1bOS", 0),
                    key("F5", "\x1b[15~", 0), key("ShiftF5", "\x1b[15;2~", 0),
                    key("F12", "\x1b[24~", 0), key("CtrlAltF12", "\x1b[24;7~", 0),
                    key("F13", "\x1b[25~", 0), key("ShiftTab", "\x1b[Z", 0),
                    key("OldModifiedF1", "\x1bO5P", 0), key("ModifyOtherKeys", "\x1b[27;5;13~", 0),
                    key("UnknownSequence", "\x1b[99x", 0),
                    key_of_part("OnlyTheFirstSequence", "\x1b[Ab", 0, 3)),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    OtherTerminals, DecodeKey,
    testing::Values(key("LinuxF1", "\x1b[[A", 0), key("LinuxF5", "\x1b[[E", 0),
                    key("LinuxHome", "\x1b[1~", 0), key("LinuxEnd", "\x1b[4~", 0),
                    key("RxvtF1", "\x1b[11~", 0), key("RxvtHome", "\x1b[7~", 0),
                    key("RxvtShiftInsert", "\x1b[2$", 0), key("RxvtCtrlInsert", "\x1b[2^", 0),
                    key("RxvtCtrlShiftInsert", "\x1b[2@", 0), key("RxvtShiftUp", "\x1b[a", 0),
                    key("RxvtCtrlUp", "\x1bOa", 0),
                    key("Vt220EightBitUp",
                        "\x9b"
                        "A",
                        0),
                    key("Vt220EightBitF1", "\x8fP", 0), key("KeypadZero", "\x1bOp", '0'),
                    key("KeypadNine", "\x1bOy", '9'), key("KeypadEnter", "\x1bOM", 13),
                    key("KeypadPlusXterm", "\x1bOk", '+'), key("KeypadPlusLinux", "\x1bOl", '+'),
                    key("KeypadDivide", "\x1bOo", '/')),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Skipped, DecodeKey,
    testing::Values(
        skipped("FocusIn", "\x1b[I"), skipped("FocusOut", "\x1b[O"),
        skipped("KeypadFiveXterm", "\x1b[E"), skipped("KeypadFiveXtermApplication", "\x1bOE"),
        skipped("KeypadFiveWithCtrl", "\x1b[1;5E"), skipped("KeypadFiveLinux", "\x1b[G"),
        skipped("KeypadFiveLinuxApplication", "\x1bOG"), skipped("MouseX10", "\x1b[M !!"),
        skipped("MouseSgrPress", "\x1b[<0;10;20M"), skipped("MouseSgrRelease", "\x1b[<0;10;20m"),
        skipped("MouseUrxvt", "\x1b[32;10;20M"), skipped("AltFocusIn", "\x1b\x1b[I")),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Incomplete, DecodeKey,
    testing::Values(partial("Escape", "\x1b"), partial("ControlSequenceStart", "\x1b["),
                    partial("ControlSequenceParameters", "\x1b[1;5"),
                    partial("SingleShiftStart", "\x1bO"), partial("LinuxFunctionStart", "\x1b[["),
                    partial("MouseX10Start", "\x1b[M !"), partial("Utf8Start", "\xe2\x82"),
                    partial("DoubleEscape", "\x1b\x1b"), partial("AltUtf8Start", "\x1b\xc3"),
                    partial("EightBitIntroducer", "\x9b"), partial("Nothing", "")),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    CutShortOrMalformed, DecodeKey,
    testing::Values(key("ControlSequenceCutShort", "\x1b[1;5", 0, ended),
                    key("LinuxFunctionCutShort", "\x1b[[", 0, ended),
                    key_of_part("Utf8CutShortIsLatin1", "\xe2\x82", 0xe2, 2, ended),
                    key_of_part("ControlCharacterInSequence", "\x1b[1\x01", 0, 3),
                    key_of_part("EscapeInSequence", "\x1b[1\x1b[A", 0, 3),
                    key_of_part("Utf8WithoutContinuation",
                                "\xc3"
                                "A",
                                0xc3, 1),
                    key("FloodOfParameters",
                        "\x1b[" + std::string(console::max_sequence_length - 2, '1'), 0),
                    key_of_part("FloodBeyondTheBound", "\x1b[" + std::string(100, '1') + "A", 0,
                                console::max_sequence_length),
                    partial("ParametersBelowTheBound",
                            "\x1b[" + std::string(console::max_sequence_length - 3, '1'))),
    case_name);

TEST(DecodeKey, MouseReportCutShortIsSkippedWhole) {
    const DecodedKey decoded = decode("\x1b[M !", ended);
    EXPECT_EQ(decoded.status, KeyStatus::skip);
    EXPECT_EQ(decoded.consumed, 5U);
}

}  // namespace
