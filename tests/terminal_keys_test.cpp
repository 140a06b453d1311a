// Tests of the terminal input decoder: byte sequences from real terminals and the codes they give.
// References for the sequences: the xterm control sequences document
// (https://invisible-island.net/xterm/ctlseqs/ctlseqs.html), the Linux console_codes(4) manual
// page, and the rxvt-unicode manual page urxvt(7), section "Key Codes".
#include "console/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using console::DecodedKey;
using console::InputState;
using console::KeyStatus;

struct Case {
    const char *name;
    std::string bytes;
    bool input_ended;
    KeyStatus status;
    int code;
    std::size_t consumed;
    InputState next_state = InputState::keys;
    InputState state = InputState::keys;  // the state the bytes are decoded in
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

// The start of a string or paste: `consumed` bytes dropped, the rest decoded in `next_state`.
Case opens(const char *name, std::string bytes, std::size_t consumed, InputState next_state) {
    return {name, std::move(bytes), more, KeyStatus::skip, 0, consumed, next_state};
}

Case partial(const char *name, std::string bytes) {
    return {name, std::move(bytes), more, KeyStatus::need_more, 0, 0};
}

DecodedKey decode(InputState state, const std::string &bytes, bool input_ended) {
    return console::decode_key(state, reinterpret_cast<const unsigned char *>(bytes.data()),
                               bytes.size(), input_ended);
}

class DecodeKey : public testing::TestWithParam<Case> {};

TEST_P(DecodeKey, GivesTheExpectedOutcome) {
    const Case &test_case = GetParam();
    const DecodedKey decoded = decode(test_case.state, test_case.bytes, test_case.input_ended);
    EXPECT_EQ(decoded.status, test_case.status);
    EXPECT_EQ(decoded.code, test_case.code);
    EXPECT_EQ(decoded.consumed, test_case.consumed);
    EXPECT_EQ(decoded.next_state, test_case.next_state);

    // The wait reads one byte at a time: every shorter start of a complete sequence must ask for
    // more, or the rest of the sequence would be left for the shell.
    if (test_case.state == InputState::keys && !test_case.input_ended &&
        test_case.status != KeyStatus::need_more) {
        for (std::size_t length = 1; length < test_case.consumed; ++length) {
            EXPECT_EQ(decode(InputState::keys, test_case.bytes.substr(0, length), more).status,
                      KeyStatus::need_more)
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
                    key("AltEscapeThenLetterIsOneKey", "\x1b\x1bx", 0)),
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
                    key("OldModifiedF1", "\x1bO5P", 0), key("UnknownSequence", "\x1b[99w", 0),
                    key_of_part("OnlyTheFirstSequence", "\x1b[Ab", 0, 3)),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    OtherTerminals, DecodeKey,
    testing::Values(key("LinuxF1", "\x1b[[A", 0), key("LinuxF5", "\x1b[[E", 0),
                    key("LinuxHome", "\x1b[1~", 0), key("LinuxEnd", "\x1b[4~", 0),
                    key("RxvtF1", "\x1b[11~", 0), key("RxvtHome", "\x1b[7~", 0),
                    key("RxvtShiftInsert", "\x1b[2$", 0), key("RxvtCtrlInsert", "\x1b[2^", 0),
                    key("RxvtCtrlShiftInsert", "\x1b[2@", 0), key("RxvtShiftUp", "\x1b[a", 0),
                    key("RxvtShiftDown", "\x1b[b", 0), key("RxvtShiftRight", "\x1b[c", 0),
                    key("RxvtShiftLeft", "\x1b[d", 0),
                    key("RxvtEightBitShiftRight",
                        "\x9b"
                        "c",
                        0),
                    key("XtermModifyCursorKeysThree", "\x1b[>1;5A", 0),
                    key("XtermModifyCursorKeysThreeHome", "\x1b[>1;2H", 0),
                    key("XtermModifyFunctionKeysThree", "\x1b[>15;2~", 0),
                    key("XtermModifyFunctionKeysThreeF1", "\x1b[>1;3P", 0),
                    key("XtermModifyFunctionKeysOneShiftF3", "\x1b[2R", 0),
                    key("XtermModifyFunctionKeysOneCtrlF3", "\x1b[5R", 0),
                    key("XtermModifyFunctionKeysOneAltF3", "\x1b[3R", 0),
                    key("DeleteLineAlone", "\x1b[M", 0, ended),
                    key("UnknownWithoutParametersIsAKey", "\x1b[n", 0),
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
        skipped("MouseUrxvt", "\x1b[32;10;20M"),
        skipped("MouseUtf8Coordinates", "\x1b[M \xc3\x80!"),
        skipped("MouseUtf8AllThree", "\x1b[M\xc2\xa0\xc3\x80\xdf\xbf"),
        skipped("MouseX10ByteBeforeAnAsciiOne", "\x1b[M \xc3!"),
        Case{"EscapeThenFocusInIsEscape", "\x1b\x1b[I", more, KeyStatus::key, 27, 1,
             InputState::discard}),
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
    testing::Values(
        key("ControlSequenceCutShort", "\x1b[1;5", 0, ended),
        key("LinuxFunctionCutShort", "\x1b[[", 0, ended),
        key_of_part("Utf8CutShortIsLatin1", "\xe2\x82", 0xe2, 2, ended),
        key_of_part("ControlCharacterInSequence", "\x1b[1\x01", 0, 3),
        Case{"EscapeInSequence", "\x1b[1\x1b[A", more, KeyStatus::key, 0, 3, InputState::discard},
        Case{"EscapeInSingleShift", "\x1bO1\x1bOP", more, KeyStatus::key, 0, 3,
             InputState::discard},
        key_of_part("Utf8WithoutContinuation",
                    "\xc3"
                    "A",
                    0xc3, 1),
        key("FloodOfParameters", "\x1b[" + std::string(console::max_sequence_length - 2, '1'), 0),
        key_of_part("FloodBeyondTheBound", "\x1b[" + std::string(100, '1') + "A", 0,
                    console::max_sequence_length),
        key("FloodAtTheBoundIsTheSameAtTheGap",
            "\x1b[" + std::string(console::max_sequence_length - 2, '1'), 0, ended),
        Case{"LongReplyIsTheSameAtTheGap", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28;29c", ended,
             KeyStatus::skip, 0, console::max_sequence_length, InputState::reply_tail},
        partial("ParametersBelowTheBound",
                "\x1b[" + std::string(console::max_sequence_length - 3, '1'))),
    case_name);

TEST(DecodeKey, MouseReportCutShortIsSkippedWhole) {
    const DecodedKey decoded = decode(InputState::keys, "\x1b[M !", ended);
    EXPECT_EQ(decoded.status, KeyStatus::skip);
    EXPECT_EQ(decoded.consumed, 5U);
}

// Terminal strings (ECMA-48 8.3.89 OSC, 8.3.27 DCS, 8.3.2 APC, 8.3.94 PM, 8.3.128 SOS; the xterm
// control sequences document, "Operating System Commands" and "Device-Control functions"):
// the introducer opens the string, in each of its three forms.
INSTANTIATE_TEST_SUITE_P(
    StringIntroducers, DecodeKey,
    testing::Values(
        opens("OscSevenBit", "\x1b]1", 2, InputState::terminal_string),
        opens("DcsSevenBit", "\x1bP+", 2, InputState::terminal_string),
        opens("ApcSevenBit", "\x1b_G", 2, InputState::terminal_string),
        opens("PmSevenBit", "\x1b^x", 2, InputState::terminal_string),
        opens("SosSevenBit", "\x1bXx", 2, InputState::terminal_string),
        opens("OscEightBit", "\x9d", 1, InputState::terminal_string_8bit),
        opens("DcsEightBit", "\x90", 1, InputState::terminal_string_8bit),
        opens("ApcEightBit", "\x9f", 1, InputState::terminal_string_8bit),
        opens("PmEightBit", "\x9e", 1, InputState::terminal_string_8bit),
        opens("SosEightBit", "\x98", 1, InputState::terminal_string_8bit),
        opens("OscUtf8", "\xc2\x9d", 2, InputState::terminal_string_utf8),
        opens("DcsUtf8", "\xc2\x90", 2, InputState::terminal_string_utf8),
        opens("ApcUtf8", "\xc2\x9f", 2, InputState::terminal_string_utf8),
        opens("PmUtf8", "\xc2\x9e", 2, InputState::terminal_string_utf8),
        opens("SosUtf8", "\xc2\x98", 2, InputState::terminal_string_utf8),
        opens("OscWithItsEndAtOnce", "\x1b]\x07", 2, InputState::terminal_string),
        partial("IntroducerWaitsForAByte", "\x1b]"), key("AltRightBracketAlone", "\x1b]", 0, ended),
        key("AltShiftPAlone", "\x1bP", 0, ended), key("AltUnderscoreAlone", "\x1b_", 0, ended),
        key("AltCaretAlone", "\x1b^", 0, ended), key("AltShiftXAlone", "\x1bX", 0, ended)),
    case_name);

// The body of a string, decoded in its state: everything is dropped up to the end, and only a
// byte that may start the end is kept for the next read.
Case in_string(const char *name, InputState state, std::string bytes, std::size_t consumed,
               InputState next_state, bool input_ended = more) {
    return {name, std::move(bytes), input_ended, KeyStatus::skip, 0, consumed, next_state, state};
}

Case waits_in(const char *name, InputState state, std::string bytes) {
    return {name, std::move(bytes), more, KeyStatus::need_more, 0, 0, state, state};
}

constexpr InputState seven_bit = InputState::terminal_string;
constexpr InputState eight_bit = InputState::terminal_string_8bit;
constexpr InputState utf8 = InputState::terminal_string_utf8;

INSTANTIATE_TEST_SUITE_P(
    StringBodies, DecodeKey,
    testing::Values(
        in_string("EndsAtBell", seven_bit, "11;rgb:0000/0000/0000\x07", 22, InputState::keys),
        in_string("EndsAtSevenBitSt", seven_bit, "0;title\x1b\\", 9, InputState::keys),
        in_string("EndsAtEightBitSt", eight_bit, "0;title\x9c", 8, InputState::keys),
        in_string("EightBitAlsoEndsAtSevenBitSt", eight_bit, "0;t\x1b\\", 5, InputState::keys),
        in_string("EndsAtUtf8St", utf8, "0;title\xc2\x9c", 9, InputState::keys),
        in_string("AbortedByCan", seven_bit, "0;ti\x18tle", 5, InputState::keys),
        in_string("AbortedBySub", eight_bit, "0;ti\x1atle", 5, InputState::keys),
        in_string("EscapeStartsANewSequence", seven_bit, "0;t\x1b[A", 3, InputState::keys),
        in_string("EscapeAtTheStartEndsItAtOnce", seven_bit, "\x1b[A", 0, InputState::keys),
        in_string("EightBitStInSevenBitStringIsText", seven_bit, "\xe2\x9c\x9c", 3, seven_bit),
        in_string("EightBitStInUtf8StringIsText", utf8, "\xe2\x9c\x9c", 3, utf8),
        in_string("C2AndAnotherByteIsText", utf8, "\xc2\xa9x", 3, utf8),
        in_string("DropsAllButAFinalEscape", seven_bit, "0;title\x1b", 7,
                  InputState::string_escape),
        in_string("DropsAllButAFinalC2", utf8, "0;title\xc2", 7, utf8),
        in_string("EndsAtTheQuietGap", seven_bit, "0;tit", 5, InputState::keys, ended),
        in_string("FinalEscapeAtTheQuietGapIsLeftForTheEscapeRule", seven_bit, "0;t\x1b", 3,
                  InputState::string_escape, ended),
        in_string("EscapeThenBackslashIsSt", InputState::string_escape, "\x1b\\", 2,
                  InputState::keys),
        in_string("EscapeThenAnotherByteStartsAKey", InputState::string_escape, "\x1b[A", 0,
                  InputState::keys),
        Case{"EscapeAloneAtTheGapIsTheEscapeKey", "\x1b", ended, KeyStatus::key, 27, 1,
             InputState::keys, InputState::string_escape},
        in_string("NothingLeftEndsAtTheQuietGap", utf8, "", 0, InputState::keys, ended),
        in_string("FinalEscapeGoesToTheEscapeRule", seven_bit, "\x1b", 0,
                  InputState::string_escape),
        waits_in("EscapeWaitsForItsNextByte", InputState::string_escape, "\x1b"),
        waits_in("FinalC2Waits", utf8, "\xc2"), waits_in("NothingYet", eight_bit, "")),
    case_name);

// C1 controls sent as UTF-8 (U+0080 to U+009F), as xterm with 8-bit controls sends them in a
// UTF-8 locale; and the stray 8-bit ST.
INSTANTIATE_TEST_SUITE_P(
    C1AsUtf8, DecodeKey,
    testing::Values(key("Up",
                        "\xc2\x9b"
                        "A",
                        0),
                    key("CtrlUp",
                        "\xc2\x9b"
                        "1;5A",
                        0),
                    key("F1", "\xc2\x8fP", 0), key("KeypadSeven", "\xc2\x8fw", '7'),
                    skipped("StraySt", "\xc2\x9c"), skipped("StrayEightBitSt", "\x9c"),
                    skipped("FocusIn", "\xc2\x9bI"), key("OtherC1KeepsItsCode", "\xc2\x85", 0x85),
                    key("OtherEightBitC1KeepsItsCode", "\x85", 0x85),
                    key_of_part("C2CutShortIsLatin1", "\xc2", 0xc2, 1, ended)),
    case_name);

Case in_reply_tail(const char *name, std::string bytes, std::size_t consumed) {
    return {name,
            std::move(bytes),
            more,
            KeyStatus::skip,
            0,
            consumed,
            InputState::keys,
            InputState::reply_tail};
}

// Replies to queries (the xterm control sequences document: DA1, DA2, DSR, CPR, DECRPM, window
// operations, DECREPTPARM; the progressive keyboard protocol's flags), which no key sends.
INSTANTIATE_TEST_SUITE_P(
    Replies, DecodeKey,
    testing::Values(
        skipped("PrivateModeReport", "\x1b[?2004;2$y"), skipped("AnsiModeReport", "\x1b[4;2$y"),
        skipped("PrimaryDeviceAttributes", "\x1b[?62;22c"),
        skipped("SecondaryDeviceAttributes", "\x1b[>41;354;0c"),
        skipped("DeviceAttributesWithoutMarker", "\x1b[0c"), skipped("StatusReport", "\x1b[0n"),
        skipped("PrivateStatusReport", "\x1b[?10n"), skipped("WindowSizeReport", "\x1b[8;24;80t"),
        skipped("TerminalParameters", "\x1b[2;1;1;112;112;1;0x"),
        skipped("CursorPosition", "\x1b[24;80R"),
        skipped("CursorPositionThreeParameters", "\x1b[1;5;1R"),
        skipped("KeyboardFlags", "\x1b[?1u"), skipped("DollarWithoutANumberIsAReply", "\x1b[$y"),
        skipped("DollarAfterAMarkerIsAReply", "\x1b[?1$y"),
        skipped("SecondaryDeviceAttributesWithMarkerGreater", "\x1b[>0;10;1c"),
        skipped("EightBitCursorPosition", "\x9b"
                                          "12;40R"),
        skipped("Utf8PrivateModeReport", "\xc2\x9b?1;1$y"),
        opens("LongDeviceAttributes", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28;29c", 32,
              InputState::reply_tail),
        opens("LongEightBitDeviceAttributes", "\x9b?64;1;2;6;9;15;16;17;18;21;22;28;29c", 32,
              InputState::reply_tail),
        in_reply_tail("TailEndsAtItsFinalByte", "18;21;22;28;29c", 15),
        in_reply_tail("TailCutShortByAControl", "18;21\x03", 5),
        Case{"TailWaits", "", more, KeyStatus::need_more, 0, 0, InputState::reply_tail,
             InputState::reply_tail},
        Case{"TailEndsAtTheQuietGap", "18;2", ended, KeyStatus::skip, 0, 4, InputState::keys,
             InputState::reply_tail},
        key("OldCtrlF3SharesItsBytes", "\x1b[1;5R", 0),
        skipped("CursorPositionAtRowOne", "\x1b[1;80R"), key("F3WithoutParameters", "\x1b[R", 0)),
    case_name);

// Bracketed paste (the xterm control sequences document, "Bracketed Paste Mode"): the start opens
// the paste in its own form of CSI, and the body, decoded in that form's state, ends only at the
// end marker in the same form. The paste is a key whose state goes on to discard, where a
// further paste that follows at once joins it.
Case in_paste(const char *name, InputState state, std::string bytes, KeyStatus status,
              std::size_t consumed, InputState next_state, bool input_ended = more) {
    return {name, std::move(bytes), input_ended, status, 0, consumed, next_state, state};
}

constexpr InputState paste = InputState::paste;
constexpr InputState paste_8bit = InputState::paste_8bit;
constexpr InputState paste_utf8 = InputState::paste_utf8;
constexpr InputState discard = InputState::discard;  // after a paste: one that follows joins it

INSTANTIATE_TEST_SUITE_P(
    Pastes, DecodeKey,
    testing::Values(
        opens("StartSevenBit", "\x1b[200~", 6, paste),
        opens("StartEightBit",
              "\x9b"
              "200~",
              5, paste_8bit),
        opens("StartUtf8",
              "\xc2\x9b"
              "200~",
              6, paste_utf8),
        key("OtherNumberIsAKey", "\x1b[2000~", 0),
        in_paste("EndsAtItsMarker", paste, "text\x1b[201~", KeyStatus::key, 10, discard),
        in_paste("EndsAtEightBitMarker", paste_8bit,
                 "text\x9b"
                 "201~",
                 KeyStatus::key, 9, discard),
        in_paste("EndsAtUtf8Marker", paste_utf8,
                 "text\xc2\x9b"
                 "201~",
                 KeyStatus::key, 10, discard),
        in_paste("Utf8ContinuationIsNoEightBitMarker", paste,
                 "\xc3\x9b"
                 "201~; echo pwned",
                 KeyStatus::skip, 18, paste),
        in_paste("EightBitMarkerInSevenBitPasteIsText", paste,
                 "\x9b"
                 "201~",
                 KeyStatus::skip, 5, paste),
        in_paste("SevenBitMarkerInEightBitPasteIsText", paste_8bit, "\x1b[201~", KeyStatus::skip, 6,
                 paste_8bit),
        in_paste("Utf8CharacterInEightBitPasteIsText", paste_8bit,
                 "\xc3\x9b"
                 "201~x",
                 KeyStatus::skip, 7, paste_8bit),
        in_paste("ThreeByteCharacterInEightBitPaste", paste_8bit,
                 "\xe2\x80\x9b"
                 "201~",
                 KeyStatus::skip, 7, paste_8bit),
        in_paste("CutCharacterInEightBitPasteWaits", paste_8bit, "ab\xc3", KeyStatus::skip, 2,
                 paste_8bit),
        in_paste("EightBitMarkerAfterAWholeCharacter", paste_8bit,
                 "\xc3\xa9\x9b"
                 "201~",
                 KeyStatus::key, 7, discard),
        in_paste("Utf8FormMarkerNeedsItsLead", paste_utf8,
                 "\xc3\x9b"
                 "201~",
                 KeyStatus::skip, 6, paste_utf8),
        in_paste("OtherSequencesArePasted", paste, "\x1b[A\x1b]0;x\x07", KeyStatus::skip, 9, paste),
        in_paste("KeepsAPartialMarker", paste, "text\x1b[20", KeyStatus::skip, 4, paste),
        in_paste("BrokenMarkerIsPasted", paste, "\x1b[200", KeyStatus::skip, 5, paste),
        in_paste("PartialMarkerWaits", paste, "\x1b[201", KeyStatus::need_more, 0, paste),
        in_paste("EndsAtTheQuietGap", paste, "text\x1b[2", KeyStatus::key, 7, discard, ended),
        in_paste("EmptyAtTheQuietGap", paste, "", KeyStatus::key, 0, discard, ended),
        in_paste("NextPasteJoins", discard, "\x1b[200~", KeyStatus::skip, 6, paste),
        in_paste("NextPasteStartWaits", discard, "\x1b[20", KeyStatus::need_more, 0, discard),
        in_paste("OtherInputAtOnceIsDroppedWithIt", discard, "\x1b[A", KeyStatus::skip, 3,
                 InputState::keys),
        in_paste("StringAtOnceIsDroppedWithIt", discard, "\x1b]0", KeyStatus::skip, 2,
                 InputState::terminal_string),
        in_paste("QuietGapEndsIt", discard, "", KeyStatus::skip, 0, InputState::keys, ended)),
    case_name);

// The progressive keyboard protocol (https://sw.kovidgoyal.net/kitty/keyboard-protocol/, its
// functional key definitions and legacy ctrl mapping) and xterm's modifyOtherKeys: each key
// gives the code that the same key gives in the plain mode.
INSTANTIATE_TEST_SUITE_P(
    KeyboardProtocols, DecodeKey,
    testing::Values(
        key("Escape", "\x1b[27u", 27), key("Enter", "\x1b[13u", 13), key("Tab", "\x1b[9u", 9),
        key("Backspace", "\x1b[127u", 8), key("Letter", "\x1b[97u", 'a'),
        key("CtrlC", "\x1b[99;5u", 3), key("CtrlShiftC", "\x1b[99;6u", 3),
        key("AltA", "\x1b[97;3u", 0), key("CtrlAltA", "\x1b[97;7u", 0),
        key("ShiftA", "\x1b[97;2u", 'A'), key("CapsLockA", "\x1b[97;65u", 'A'),
        key("NumLockA", "\x1b[97;129u", 'a'), key("SuperA", "\x1b[97;9u", 'a'),
        key("ShiftOneByShiftedKey", "\x1b[49:33;2u", '!'),
        key("ShiftOneByText", "\x1b[49;2;33u", '!'), key("ShiftOneUnreported", "\x1b[49;2u", '1'),
        key("ShiftTab", "\x1b[9;2u", 0), key("ShiftEnter", "\x1b[13;2u", 13),
        key("TextOfOptionA", "\x1b[97;;229u", 229), key("TextBeyondLatin1", "\x1b[0;;8364u", 0),
        key("LatinOneCodePoint", "\x1b[233u", 233), key("BeyondLatin1", "\x1b[1078u", 0),
        key("CtrlSpace", "\x1b[32;5u", 0), key("CtrlAt", "\x1b[64;5u", 0),
        key("CtrlTwo", "\x1b[50;5u", 0), key("CtrlLeftBracket", "\x1b[91;5u", 27),
        key("CtrlBackslash", "\x1b[92;5u", 28), key("CtrlRightBracket", "\x1b[93;5u", 29),
        key("CtrlCaret", "\x1b[94;5u", 30), key("CtrlSix", "\x1b[54;5u", 30),
        key("CtrlUnderscore", "\x1b[95;5u", 31), key("CtrlMinusIsAMinus", "\x1b[45;5u", 45),
        key("CtrlSlash", "\x1b[47;5u", 31), key("CtrlOne", "\x1b[49;5u", '1'),
        key("CtrlEnter", "\x1b[13;5u", 13), key("CtrlTab", "\x1b[9;5u", 9),
        key("CtrlBackspace", "\x1b[127;5u", 8), key("Repeat", "\x1b[97;1:2u", 'a'),
        skipped("Release", "\x1b[97;1:3u"), skipped("ReleaseOfEnter", "\x1b[13;1:3u"),
        key("KeypadZero", "\x1b[57399u", '0'), key("KeypadNine", "\x1b[57408u", '9'),
        key("KeypadDecimal", "\x1b[57409u", '.'), key("KeypadDivide", "\x1b[57410u", '/'),
        key("KeypadMultiply", "\x1b[57411u", '*'), key("KeypadSubtract", "\x1b[57412u", '-'),
        key("KeypadAdd", "\x1b[57413u", '+'), key("KeypadEnter", "\x1b[57414u", 13),
        key("KeypadEqual", "\x1b[57415u", '='), key("CtrlKeypadOne", "\x1b[57400;5u", '1'),
        key("AltKeypadOne", "\x1b[57400;3u", 0), key("KeypadLeft", "\x1b[57417u", 0),
        key("KeypadDelete", "\x1b[57426u", 0), skipped("KeypadBegin", "\x1b[57427u"),
        skipped("KeypadBeginTilde", "\x1b[57427~"), skipped("LeftShift", "\x1b[57441;2u"),
        skipped("RightMeta", "\x1b[57452u"), skipped("IsoLevel3Shift", "\x1b[57453u"),
        skipped("CapsLockKey", "\x1b[57358u"), skipped("ScrollLockKey", "\x1b[57359u"),
        skipped("NumLockKey", "\x1b[57360u"), key("F13", "\x1b[57376u", 0),
        key("F35", "\x1b[57398u", 0), key("PrintScreen", "\x1b[57361u", 0),
        key("MediaPlay", "\x1b[57428u", 0), key("UnknownFunctionalKey", "\x1b[60000u", 0),
        key("HugeCodeIsNoWrap", "\x1b[4294967393u", 0), skipped("ReleaseOfUp", "\x1b[1;1:3A"),
        key("RepeatOfUp", "\x1b[1;1:2A", 0), skipped("ReleaseOfF5", "\x1b[15;1:3~"),
        key("CtrlF5", "\x1b[15;5~", 0), key("ModifyOtherKeysCtrlEnter", "\x1b[27;5;13~", 13),
        key("ModifyOtherKeysCtrlA", "\x1b[27;5;97~", 1),
        key("ModifyOtherKeysAltA", "\x1b[27;3;97~", 0),
        key("ModifyOtherKeysCtrlShiftA", "\x1b[27;6;65~", 1),
        key("ModifyOtherKeysCtrlOne", "\x1b[27;5;49~", '1'),
        key("FormatOtherKeys", "\x1b[97;5u", 1)),
    case_name);

// Strict UTF-8 (RFC 3629, section 3): overlong forms, surrogates and code points past U+10FFFF
// are taken whole with the code of their lead byte, as a Latin-1 terminal's bytes would be.
INSTANTIATE_TEST_SUITE_P(StrictUtf8, DecodeKey,
                         testing::Values(key("OverlongSlash", "\xe0\x80\xaf", 0xe0),
                                         key("Surrogate", "\xed\xa0\x80", 0xed),
                                         key("PastTheLastCodePoint", "\xf4\x90\x80\x80", 0xf4),
                                         key("LeadC0", "\xc0\xaf", 0xc0),
                                         key("LeadC1", "\xc1\x81", 0xc1),
                                         key("LeadF5", "\xf5\x80\x80\x80", 0xf5),
                                         key("OverlongFourBytes", "\xf0\x80\x80\xaf", 0xf0),
                                         key("LastCodePoint", "\xf4\x8f\xbf\xbf", 0),
                                         key("BeforeTheSurrogates", "\xed\x9f\xbf", 0),
                                         key("SmallestTwoBytes", "\xc2\xa0", 0xa0),
                                         key_of_part("CutShortByAnotherByte",
                                                     "\xe2\x82"
                                                     "A",
                                                     0xe2, 2),
                                         key_of_part("LeadThenNoContinuation",
                                                     "\xe0"
                                                     "A",
                                                     0xe0, 1),
                                         key("LeadF8Alone", "\xf8", 0xf8),
                                         key("StrayContinuation", "\xa9", 0xa9)),
                         case_name);

// At row 1 a cursor position report shares its bytes with the old form of F3 with modifiers:
// only a column that is a modifier parameter (2 to 16) makes it the key.
INSTANTIATE_TEST_SUITE_P(RowOneReports, DecodeKey,
                         testing::Values(key("OldShiftF3", "\x1b[1;2R", 0),
                                         key("OldF3WithEveryModifier", "\x1b[1;16R", 0),
                                         skipped("ColumnPastTheModifiers", "\x1b[1;17R"),
                                         skipped("FirstColumn", "\x1b[1;1R"),
                                         skipped("EightBitRowOne", "\x9b"
                                                                   "1;80R")),
                         case_name);

}  // namespace
