// Tests of the terminal input decoder: byte sequences from real terminals and the codes they give.
// References for the sequences: the xterm control sequences document
// (https://invisible-island.net/xterm/ctlseqs/ctlseqs.html), the Linux console_codes(4) manual
// page, and the rxvt-unicode manual page urxvt(7), section "Key Codes".
#include "console/console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using console::DecodedKey;
using console::GrammarState;
using console::InputState;
using console::KeyStatus;

struct Case {
    std::string name;
    std::string bytes;
    bool input_ended;
    KeyStatus status;
    int code;
    std::size_t consumed;
    GrammarState next_state = InputState::keys;
    GrammarState state = InputState::keys;  // the state the bytes are decoded in
};

void PrintTo(const Case &test_case, std::ostream *out) {
    *out << test_case.name;
}

constexpr bool more = false;  // more bytes may still come
constexpr bool ended = true;  // nothing came in time

// A case that shows its input as the part the decoder takes and the part it leaves.
Case taking(std::string name, const std::string &taken, const std::string &left, bool input_ended,
            KeyStatus status, int code, GrammarState next_state, GrammarState state) {
    return {std::move(name), taken + left, input_ended, status, code,
            taken.size(),    next_state,   state};
}

Case key(std::string name, const std::string &bytes, int code, bool input_ended = more) {
    return taking(std::move(name), bytes, "", input_ended, KeyStatus::key, code, InputState::keys,
                  InputState::keys);
}

Case key_of_part(std::string name, const std::string &taken, const std::string &left, int code,
                 bool input_ended = more) {
    return taking(std::move(name), taken, left, input_ended, KeyStatus::key, code, InputState::keys,
                  InputState::keys);
}

// A key whose following bytes still belong to it: `next_state` reads them.
Case key_before(std::string name, const std::string &taken, const std::string &left, int code,
                InputState next_state, bool input_ended = more) {
    return taking(std::move(name), taken, left, input_ended, KeyStatus::key, code, next_state,
                  InputState::keys);
}

Case ignored(std::string name, const std::string &bytes, bool input_ended = more) {
    return taking(std::move(name), bytes, "", input_ended, KeyStatus::skip, 0, InputState::keys,
                  InputState::keys);
}

// The start of a string or paste, dropped: the rest is decoded in `next_state`.
Case opens(std::string name, const std::string &taken, const std::string &left,
           InputState next_state, bool input_ended = more) {
    return taking(std::move(name), taken, left, input_ended, KeyStatus::skip, 0, next_state,
                  InputState::keys);
}

Case partial(std::string name, const std::string &bytes) {
    return taking(std::move(name), "", bytes, more, KeyStatus::need_more, 0, InputState::keys,
                  InputState::keys);
}

// A case decoded in `state` in place of the keys state.
Case in_state(InputState state, Case test_case) {
    test_case.state = state;
    return test_case;
}

// More bytes are needed in `state`.
Case waits_in(std::string name, InputState state, const std::string &bytes) {
    return taking(std::move(name), "", bytes, more, KeyStatus::need_more, 0, state, state);
}

// A run of parameter digits, as a flood of them is written.
std::string ones(std::size_t count) {
    return std::string(count, '1');
}

std::string repeated(const std::string &piece, std::size_t times) {
    std::string bytes;
    for (std::size_t time = 0; time < times; ++time) {
        bytes += piece;
    }
    return bytes;
}

DecodedKey decode(GrammarState state, const std::string &bytes, bool input_ended) {
    return console::decode_key(state, reinterpret_cast<const unsigned char *>(bytes.data()),
                               bytes.size(), input_ended);
}

class DecodeKey : public testing::TestWithParam<Case> {};

// The reader's buffer holds bytes of earlier reads past the ones it hands over: a byte of a
// sequence, an introducer, ESC. No outcome may depend on them.
const char *const stale_bytes[] = {"$", "1", "?", "~", "\\", "\033", "\233"};

TEST_P(DecodeKey, GivesTheExpectedOutcome) {
    const Case &test_case = GetParam();
    const DecodedKey decoded = decode(test_case.state, test_case.bytes, test_case.input_ended);
    EXPECT_EQ(decoded.status, test_case.status);
    EXPECT_EQ(decoded.code, test_case.code);
    EXPECT_EQ(decoded.consumed, test_case.consumed);
    EXPECT_EQ(decoded.next_state, test_case.next_state);

    for (const char *stale : stale_bytes) {
        const std::string buffer = test_case.bytes + repeated(stale, 8);
        const DecodedKey beside_stale_bytes = console::decode_key(
            test_case.state, reinterpret_cast<const unsigned char *>(buffer.data()),
            test_case.bytes.size(), test_case.input_ended);
        EXPECT_EQ(beside_stale_bytes.status, decoded.status) << "stale " << stale;
        EXPECT_EQ(beside_stale_bytes.code, decoded.code) << "stale " << stale;
        EXPECT_EQ(beside_stale_bytes.consumed, decoded.consumed) << "stale " << stale;
        EXPECT_EQ(beside_stale_bytes.next_state, decoded.next_state) << "stale " << stale;
    }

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

std::vector<Case> characters_cases() {
    return {
        key("LowercaseLetter", "a", 'a'),
        key("UppercaseLetter", "Z", 'Z'),
        key("Digit", "7", '7'),
        key("Punctuation", "~", '~'),
        key("Space", " ", ' '),
        key("Enter", "\r", 13),
        key("CtrlJ", "\n", 10),
        key("Tab", "\t", 9),
        key("BackspaceAsDelete", "\177", 8),
        key("BackspaceAsCtrlH", "\b", 8),
        key("CtrlC", "\003", 3),
        key("CtrlS", "\023", 19),
        key("CtrlZ", "\032", 26),
        key("CtrlBackslash", "\034", 28),
        key("CtrlSpace", std::string(1, '\0'), 0),
        key("EscapeAlone", "\033", 27, ended),
        key("Utf8Latin1", "\303\251", 0xe9),
        key("Utf8BeyondLatin1", "\342\202\254", 0),
        key("Utf8FourBytes", "\360\237\230\200", 0),
        key("Latin1Byte", "\351", 0xe9, ended),
        key("InvalidLeadByte", "\377", 0xff),
        key_of_part("OnlyTheFirstKey", "a", "b", 'a'),
    };
}

INSTANTIATE_TEST_SUITE_P(Characters, DecodeKey, testing::ValuesIn(characters_cases()), case_name);

std::vector<Case> alt_cases() {
    return {
        key("AltLetter", "\033a", 0),
        key("AltShiftO", "\033O", 0, ended),
        key("AltLeftBracket", "\033[", 0, ended),
        key("AltCtrlC", "\033\003", 0),
        key("AltUtf8", "\033\303\251", 0),
        key("AltEscape", "\033\033", 0, ended),
        key("AltUpRxvt", "\033\033[A", 0),
        key("AltF1Rxvt", "\033\033OP", 0),
        key("AltEscapeThenLetterIsOneKey", "\033\033x", 0),
    };
}

INSTANTIATE_TEST_SUITE_P(Alt, DecodeKey, testing::ValuesIn(alt_cases()), case_name);

std::vector<Case> xterm_cases() {
    return {
        key("Up", "\033[A", 0),
        key("DownApplicationMode", "\033OB", 0),
        key("CtrlRight", "\033[1;5C", 0),
        key("ShiftAltLeft", "\033[1;4D", 0),
        key("Home", "\033[H", 0),
        key("EndApplicationMode", "\033OF", 0),
        key("Insert", "\033[2~", 0),
        key("Delete", "\033[3~", 0),
        key("PageUp", "\033[5~", 0),
        key("CtrlPageDown", "\033[6;5~", 0),
        key("F1", "\033OP", 0),
        key("ShiftF1", "\033[1;2P", 0),
        key("F4", "\033OS", 0),
        key("F5", "\033[15~", 0),
        key("ShiftF5", "\033[15;2~", 0),
        key("F12", "\033[24~", 0),
        key("CtrlAltF12", "\033[24;7~", 0),
        key("F13", "\033[25~", 0),
        key("ShiftTab", "\033[Z", 0),
        key("OldModifiedF1", "\033O5P", 0),
        key("UnknownSequence", "\033[99w", 0),
        key_of_part("OnlyTheFirstSequence", "\033[A", "b", 0),
    };
}

INSTANTIATE_TEST_SUITE_P(Xterm, DecodeKey, testing::ValuesIn(xterm_cases()), case_name);

std::vector<Case> other_terminals_cases() {
    return {
        key("LinuxF1", "\033[[A", 0),
        key("LinuxF5", "\033[[E", 0),
        key("LinuxHome", "\033[1~", 0),
        key("LinuxEnd", "\033[4~", 0),
        key("RxvtF1", "\033[11~", 0),
        key("RxvtHome", "\033[7~", 0),
        key("RxvtShiftInsert", "\033[2$", 0),
        key("RxvtCtrlInsert", "\033[2^", 0),
        key("RxvtCtrlShiftInsert", "\033[2@", 0),
        key("RxvtShiftUp", "\033[a", 0),
        key("RxvtShiftDown", "\033[b", 0),
        key("RxvtShiftRight", "\033[c", 0),
        key("RxvtShiftLeft", "\033[d", 0),
        key("RxvtEightBitShiftRight", "\233c", 0),
        key("XtermModifyCursorKeysThree", "\033[>1;5A", 0),
        key("XtermModifyCursorKeysThreeHome", "\033[>1;2H", 0),
        key("XtermModifyFunctionKeysThree", "\033[>15;2~", 0),
        key("XtermModifyFunctionKeysThreeF1", "\033[>1;3P", 0),
        key("XtermModifyFunctionKeysOneShiftF3", "\033[2R", 0),
        key("XtermModifyFunctionKeysOneCtrlF3", "\033[5R", 0),
        key("XtermModifyFunctionKeysOneAltF3", "\033[3R", 0),
        key("DeleteLineAlone", "\033[M", 0, ended),
        key("UnknownWithoutParametersIsAKey", "\033[n", 0),
        key("RxvtCtrlUp", "\033Oa", 0),
        key("Vt220EightBitUp", "\233A", 0),
        key("Vt220EightBitF1", "\217P", 0),
        key("KeypadZero", "\033Op", '0'),
        key("KeypadNine", "\033Oy", '9'),
        key("KeypadEnter", "\033OM", 13),
        key("KeypadPlusXterm", "\033Ok", '+'),
        key("KeypadPlusLinux", "\033Ol", '+'),
        key("KeypadDivide", "\033Oo", '/'),
    };
}

INSTANTIATE_TEST_SUITE_P(OtherTerminals, DecodeKey, testing::ValuesIn(other_terminals_cases()),
                         case_name);

std::vector<Case> ignored_cases() {
    return {
        ignored("FocusIn", "\033[I"),
        ignored("FocusOut", "\033[O"),
        ignored("KeypadFiveXterm", "\033[E"),
        ignored("KeypadFiveXtermApplication", "\033OE"),
        ignored("KeypadFiveWithCtrl", "\033[1;5E"),
        ignored("KeypadFiveLinux", "\033[G"),
        ignored("KeypadFiveLinuxApplication", "\033OG"),
        ignored("MouseX10", "\033[M !!"),
        ignored("MouseSgrPress", "\033[<0;10;20M"),
        ignored("MouseSgrRelease", "\033[<0;10;20m"),
        ignored("MouseUrxvt", "\033[32;10;20M"),
        ignored("MouseUtf8Coordinates", "\033[M \303\200!"),
        ignored("MouseUtf8AllThree", "\033[M\302\240\303\200\337\277"),
        ignored("MouseX10ByteBeforeAnAsciiOne", "\033[M \303!"),
        ignored("MouseReportCutShortIsDroppedWhole", "\033[M !", ended),
        ignored("MouseX10AtColumn192", "\033[M \340\240"),  // E0 leads no two-byte value
        key("EscapeThenFocusInIsEscape", "\033\033[I", 27),
        key_before("EscapeThenAStringIsEscape", "\033\033]", "0", 27, InputState::terminal_string),
        // Between the two records of a surrogate pair in win32 input mode (win32_pair), a report
        // that is no record ends the pair and is dropped whole; a byte of no sequence ends it and
        // is left for the keys.
        in_state(InputState::win32_pair, ignored("FocusInWithinAWin32Pair", "\033[I")),
        in_state(InputState::win32_pair, opens("ByteEndsAWin32Pair", "", "x", InputState::keys)),
    };
}

INSTANTIATE_TEST_SUITE_P(Ignored, DecodeKey, testing::ValuesIn(ignored_cases()), case_name);

std::vector<Case> incomplete_cases() {
    return {
        partial("Escape", "\033"),
        partial("ControlSequenceStart", "\033["),
        partial("ControlSequenceParameters", "\033[1;5"),
        partial("SingleShiftStart", "\033O"),
        partial("LinuxFunctionStart", "\033[["),
        partial("MouseX10Start", "\033[M !"),
        partial("Utf8Start", "\342\202"),
        partial("DoubleEscape", "\033\033"),
        partial("AltUtf8Start", "\033\303"),
        partial("EightBitIntroducer", "\233"),
        partial("Nothing", ""),
    };
}

INSTANTIATE_TEST_SUITE_P(Incomplete, DecodeKey, testing::ValuesIn(incomplete_cases()), case_name);

std::vector<Case> cut_short_or_malformed_cases() {
    return {
        key("ControlSequenceCutShort", "\033[1;5", 0, ended),
        key("LinuxFunctionCutShort", "\033[[", 0, ended),
        key_of_part("Utf8CutShortIsLatin1", "\342\202", "", 0xe2, ended),
        key_of_part("ControlCharacterInSequence", "\033[1", "\001", 0),
        key_before("EscapeInSequence", "\033[1", "\033[A", 0, InputState::discard),
        key_before("EscapeInSingleShift", "\033O1", "\033OP", 0, InputState::discard),
        key_of_part("Utf8WithoutContinuation", "\303", "A", 0xc3),
        key_before("FloodOfParameters", "\033[" + ones(30), "", 0, InputState::key_tail),
        key_before("FloodBeyondTheBound", "\033[" + ones(30), ones(70) + "A", 0,
                   InputState::key_tail),
        key_before("FloodAtTheBoundIsTheSameAtTheGap", "\033[" + ones(30), "", 0,
                   InputState::key_tail, ended),
        opens("LongReplyIsTheSameAtTheGap", "\033[?64;1;2;6;9;15;16;17;18;21;22;", "28;29c",
              InputState::reply_tail, ended),
        partial("ParametersBelowTheBound",
                "\033[" + std::string(console::max_sequence_length - 3, '1')),
        key_before("LinuxFunctionBrokenByEscape", "\033[[", "\033[A", 0, InputState::discard),
        key_of_part("LinuxFunctionBrokenByAControl", "\033[[", "\001", 0),
        key_of_part("LinuxFunctionBrokenByADigit", "\033[[", "1", 0),
        // Keys typed in one burst, Alt+[ (ESC [) and the next: SP and / are the ends of the
        // intermediate bytes (ECMA-48 5.4), which a final byte may still follow, but a digit may
        // not; DEL, past the final bytes, breaks the sequence.
        key("AltLeftBracketThenSpace", "\033[ ", 0, ended),
        key("AltLeftBracketThenSlash", "\033[/", 0, ended),
        key_of_part("AltLeftBracketSpaceThenADigit", "\033[ ", "0", 0),
        key_of_part("AltLeftBracketThenBackspace", "\033[", "\177", 0),
    };
}

INSTANTIATE_TEST_SUITE_P(CutShortOrMalformed, DecodeKey,
                         testing::ValuesIn(cut_short_or_malformed_cases()), case_name);

// Any C1 introducer that breaks a sequence, in its 8-bit form or sent as UTF-8, is ESC's equal:
// the broken sequence is the key, and what the introducer starts is read whole and dropped with
// it (discard). Generated for each introducer and each sequence it can break.
std::vector<Case> broken_by_an_introducer_cases() {
    struct Introducer {
        const char *name;
        std::string bytes;
    };
    const Introducer introducers[] = {
        {"Escape", "\033"},      {"Csi", "\233"},         {"Ss3", "\217"},
        {"Osc", "\235"},         {"Dcs", "\220"},         {"Apc", "\237"},
        {"Pm", "\236"},          {"Sos", "\230"},         {"Utf8Csi", "\302\233"},
        {"Utf8Ss3", "\302\217"}, {"Utf8Osc", "\302\235"}, {"Utf8Dcs", "\302\220"},
        {"Utf8Apc", "\302\237"}, {"Utf8Pm", "\302\236"},  {"Utf8Sos", "\302\230"},
    };
    struct Broken {
        const char *name;
        std::string bytes;
    };
    const Broken broken_sequences[] = {
        {"ControlSequence", "\033[1;"},     {"EightBitControlSequence", "\2331"},
        {"SingleShift", "\033O1"},          {"LinuxFunctionKey", "\033[["},
        {"AfterAnAltEscape", "\033\033[1"},
    };
    std::vector<Case> cases;
    for (const Broken &broken : broken_sequences) {
        for (const Introducer &introducer : introducers) {
            cases.push_back(key_before(std::string(broken.name) + "BrokenBy" + introducer.name,
                                       broken.bytes, introducer.bytes + "A", 0,
                                       InputState::discard));
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BrokenByAnIntroducer, DecodeKey,
                         testing::ValuesIn(broken_by_an_introducer_cases()), case_name);

// A key longer than max_sequence_length: known as a key from its parse so far, and its rest read
// up to its final byte and dropped with it. A reply so long is dropped the same way, and glued
// onto an Escape key it is dropped with the key.
Case in_key_tail(std::string name, const std::string &taken, const std::string &left,
                 InputState next_state, bool input_ended = more) {
    return taking(std::move(name), taken, left, input_ended, KeyStatus::skip, 0, next_state,
                  InputState::key_tail);
}

std::vector<Case> over_long_keys_cases() {
    return {
        key_before("SingleShiftFlood", "\033O" + ones(30), ones(10) + "P", 0, InputState::key_tail),
        key_before("EightBitFlood", "\233" + ones(31), ones(9), 0, InputState::key_tail),
        key_before("Utf8C1Flood", "\302\233" + ones(30), ones(10), 0, InputState::key_tail),
        key_before("AltWithAFlood", "\033\033[" + ones(29), ones(11), 0, InputState::key_tail),
        key_before("EscapeThenALongReply", "\033\033[?64;1;2;6;9;15;16;17;18;21;22", ";28;29c", 27,
                   InputState::reply_tail),
        key_before("EscapeThenAnEightBitLongReply", "\033\233?64;1;2;6;9;15;16;17;18;21;22;",
                   "28;29c", 27, InputState::reply_tail),
        key_before("EscapeThenALongReplyAtTheBound", "\033\033[?" + repeated("1;", 14), "1;", 27,
                   InputState::reply_tail),
        opens("LongReplyWithAnIntermediate", "\033[?" + ones(29), "$y", InputState::reply_tail),
        key_before("EscapesBeyondTheBound", std::string(32, '\033'), std::string(8, '\033'), 0,
                   InputState::keys),
        in_key_tail("TailEndsAtItsFinalByte", "1111~", "typed", InputState::keys),
        in_key_tail("TailIsAllDroppedWhileItLasts", "1111", "", InputState::key_tail),
        in_key_tail("TailDropsEachByteAsItComes", "1", "", InputState::key_tail),
        in_key_tail("TailBrokenByAControl", "11", "\001", InputState::keys),
        in_key_tail("TailBrokenByEscapeDropsItsSequence", "11", "\033[A", InputState::discard),
        in_key_tail("TailEndsAtTheQuietGap", "11", "", InputState::keys, ended),
        in_key_tail("NothingLeftAtTheQuietGap", "", "", InputState::keys, ended),
        waits_in("TailWaits", InputState::key_tail, ""),
    };
}

INSTANTIATE_TEST_SUITE_P(OverLongKeys, DecodeKey, testing::ValuesIn(over_long_keys_cases()),
                         case_name);

// Terminal strings (ECMA-48 8.3.89 OSC, 8.3.27 DCS, 8.3.2 APC, 8.3.94 PM, 8.3.128 SOS; the xterm
// control sequences document, "Operating System Commands" and "Device-Control functions"):
// the introducer opens the string, in each of its three forms.
std::vector<Case> string_introducers_cases() {
    return {
        opens("OscSevenBit", "\033]", "1", InputState::terminal_string),
        opens("DcsSevenBit", "\033P", "+", InputState::terminal_string),
        opens("ApcSevenBit", "\033_", "G", InputState::terminal_string),
        opens("PmSevenBit", "\033^", "x", InputState::terminal_string),
        opens("SosSevenBit", "\033X", "x", InputState::terminal_string),
        opens("OscEightBit", "\235", "", InputState::terminal_string_8bit),
        opens("DcsEightBit", "\220", "", InputState::terminal_string_8bit),
        opens("ApcEightBit", "\237", "", InputState::terminal_string_8bit),
        opens("PmEightBit", "\236", "", InputState::terminal_string_8bit),
        opens("SosEightBit", "\230", "", InputState::terminal_string_8bit),
        opens("OscUtf8", "\302\235", "", InputState::terminal_string_utf8),
        opens("DcsUtf8", "\302\220", "", InputState::terminal_string_utf8),
        opens("ApcUtf8", "\302\237", "", InputState::terminal_string_utf8),
        opens("PmUtf8", "\302\236", "", InputState::terminal_string_utf8),
        opens("SosUtf8", "\302\230", "", InputState::terminal_string_utf8),
        opens("OscWithItsEndAtOnce", "\033]", "\007", InputState::terminal_string),
        partial("IntroducerWaitsForAByte", "\033]"),
        key("AltRightBracketAlone", "\033]", 0, ended),
        key("AltShiftPAlone", "\033P", 0, ended),
        key("AltUnderscoreAlone", "\033_", 0, ended),
        key("AltCaretAlone", "\033^", 0, ended),
        key("AltShiftXAlone", "\033X", 0, ended),
    };
}

INSTANTIATE_TEST_SUITE_P(StringIntroducers, DecodeKey,
                         testing::ValuesIn(string_introducers_cases()), case_name);

// The body of a string, decoded in its state: everything is dropped up to the end, and only a
// byte that may start the end is kept for the next read.
Case in_string(std::string name, InputState state, const std::string &taken,
               const std::string &left, InputState next_state, bool input_ended = more) {
    return taking(std::move(name), taken, left, input_ended, KeyStatus::skip, 0, next_state, state);
}

constexpr InputState seven_bit = InputState::terminal_string;
constexpr InputState eight_bit = InputState::terminal_string_8bit;
constexpr InputState utf8 = InputState::terminal_string_utf8;

std::vector<Case> string_bodies_cases() {
    return {
        in_string("EndsAtBell", seven_bit, "11;rgb:0000/0000/0000\007", "", InputState::keys),
        in_string("EndsAtSevenBitSt", seven_bit, "0;title\033\\", "", InputState::keys),
        in_string("EndsAtEightBitSt", eight_bit, "0;title\234", "", InputState::keys),
        in_string("EightBitAlsoEndsAtSevenBitSt", eight_bit, "0;t\033\\", "", InputState::keys),
        in_string("EndsAtUtf8St", utf8, "0;title\302\234", "", InputState::keys),
        in_string("AbortedByCan", seven_bit, "0;ti\030", "tle", InputState::keys),
        in_string("AbortedBySub", eight_bit, "0;ti\032", "tle", InputState::keys),
        in_string("EscapeStartsANewSequence", seven_bit, "0;t", "\033[A", InputState::keys),
        in_string("EscapeAtTheStartEndsItAtOnce", seven_bit, "", "\033[A", InputState::keys),
        in_string("EightBitStInSevenBitStringIsText", seven_bit, "\342\234\234", "", seven_bit),
        in_string("EightBitStInUtf8StringIsText", utf8, "\342\234\234", "", utf8),
        in_string("C2AndAnotherByteIsText", utf8, "\302\251x", "", utf8),
        in_string("DropsAllButAFinalEscape", seven_bit, "0;title", "\033",
                  InputState::string_escape),
        in_string("DropsAllButAFinalC2", utf8, "0;title", "\302", utf8),
        in_string("EndsAtTheQuietGap", seven_bit, "0;tit", "", InputState::keys, ended),
        in_string("FinalEscapeAtTheQuietGapIsLeftForTheEscapeRule", seven_bit, "0;t", "\033",
                  InputState::string_escape, ended),
        in_string("EscapeThenBackslashIsSt", InputState::string_escape, "\033\\", "",
                  InputState::keys),
        in_string("EscapeThenAnotherByteStartsAKey", InputState::string_escape, "", "\033[A",
                  InputState::keys),
        in_state(InputState::string_escape,
                 key("EscapeAloneAtTheGapIsTheEscapeKey", "\033", 27, ended)),
        in_string("NothingLeftEndsAtTheQuietGap", utf8, "", "", InputState::keys, ended),
        in_string("FinalEscapeGoesToTheEscapeRule", seven_bit, "", "\033",
                  InputState::string_escape),
        waits_in("EscapeWaitsForItsNextByte", InputState::string_escape, "\033"),
        waits_in("FinalC2Waits", utf8, "\302"),
        waits_in("NothingYet", eight_bit, ""),
    };
}

INSTANTIATE_TEST_SUITE_P(StringBodies, DecodeKey, testing::ValuesIn(string_bodies_cases()),
                         case_name);

// In a string opened by a raw 8-bit introducer, 9C is text only where it completes a valid UTF-8
// character whose lead byte came before it. Where no valid character can hold it after the bytes
// before it, it is the ST at once, without a further byte read to tell.
std::vector<Case> eight_bit_string_text_cases() {
    return {
        in_string("CharacterEndingIn9CIsText", eight_bit, "a\304\234b\007", "", InputState::keys),
        in_string("ThreeByteCharacterEndingIn9CIsText", eight_bit, "\342\234\234\007", "",
                  InputState::keys),
        in_string("CharacterEndingIn9CBeforeTheSt", eight_bit, "\303\234MA\033\\", "",
                  InputState::keys),
        in_string("StAfterAWholeCharacterEndsIt", eight_bit, "\303\251\234", "", InputState::keys),
        in_string("StAfterACharacterCutShortEndsIt", eight_bit, "\351\234", "x", InputState::keys),
        in_string("StAfterAnOverlongLeadEndsIt", eight_bit, "\300\234", "", InputState::keys),
        in_string("StWithoutALeadEndsIt", eight_bit, "\234", "", InputState::keys),
        in_string("FiveByteLeadMakesNoText", eight_bit, "\370\210\200\200\234", "",
                  InputState::keys),
        in_string("KeepsAnUnfinishedCharacter", eight_bit, "ab", "\304", eight_bit),
        in_string("KeepsAnUnfinishedThreeByteCharacter", eight_bit, "ab", "\342\234", eight_bit),
        in_string("UnfinishedCharacterEndsAtTheQuietGap", eight_bit, "ab\304", "", InputState::keys,
                  ended),
        waits_in("UnfinishedCharacterWaits", eight_bit, "\304"),
        in_string("Utf8FormStillNeedsC2", utf8, "\304\234", "", utf8),
        in_string("StAfterALeadItCantFollowEndsItAtOnce", eight_bit, "\302\224\364\234", "",
                  InputState::keys),  // after F4 only 80 to 8F
        in_string("StAfterE0EndsItAtOnce", eight_bit, "voil\340\234", "", InputState::keys),
        in_string("StAfterALeadPastTheLastEndsItAtOnce", eight_bit, "sch\366\234", "",
                  InputState::keys),
        in_string("StAfterAnImpossibleSecondByteEndsItAtOnce", eight_bit, "\364\220\234", "",
                  InputState::keys),
        in_string("KeepsACharacterThat9CMayContinue", eight_bit, "ab", "\355\234", eight_bit),
        waits_in("FourByteCharacterThat9CMayContinueWaits", eight_bit, "\360\234"),
        in_string("CharacterWith9CAfterEdIsText", eight_bit, "\355\234\200\007", "",
                  InputState::keys),  // U+D700
        in_string("DropsACharacterThatCantBeValid", eight_bit, "ab\340\200", "", eight_bit),
        in_string("DropsALeadOfNoValidCharacter", eight_bit, "ab\365", "", eight_bit),
        in_string("DropsAWholeCharacter", eight_bit, "ab\303\251", "", eight_bit),
        in_string("KeepsALeadThatMayStillTakeA9C", eight_bit, "voil", "\340", eight_bit),
    };
}

INSTANTIATE_TEST_SUITE_P(EightBitStringText, DecodeKey,
                         testing::ValuesIn(eight_bit_string_text_cases()), case_name);

// C1 controls sent as UTF-8 (U+0080 to U+009F), as xterm with 8-bit controls sends them in a
// UTF-8 locale; and the stray 8-bit ST.
std::vector<Case> c1_as_utf8_cases() {
    return {
        key("Up", "\302\233A", 0),
        key("CtrlUp", "\302\2331;5A", 0),
        key("F1", "\302\217P", 0),
        key("KeypadSeven", "\302\217w", '7'),
        ignored("StraySt", "\302\234"),
        ignored("StrayEightBitSt", "\234"),
        ignored("FocusIn", "\302\233I"),
        key("OtherC1KeepsItsCode", "\302\205", 0x85),
        key("OtherEightBitC1KeepsItsCode", "\205", 0x85),
        key_of_part("C2CutShortIsLatin1", "\302", "", 0xc2, ended),
    };
}

INSTANTIATE_TEST_SUITE_P(C1AsUtf8, DecodeKey, testing::ValuesIn(c1_as_utf8_cases()), case_name);

Case in_reply_tail(std::string name, const std::string &taken, const std::string &left,
                   bool input_ended = more) {
    return taking(std::move(name), taken, left, input_ended, KeyStatus::skip, 0, InputState::keys,
                  InputState::reply_tail);
}

// Replies to queries (the xterm control sequences document: DA1, DA2, DSR, CPR, DECRPM, window
// operations, DECREPTPARM; the progressive keyboard protocol's flags), which no key sends.
std::vector<Case> replies_cases() {
    return {
        ignored("PrivateModeReport", "\033[?2004;2$y"),
        ignored("AnsiModeReport", "\033[4;2$y"),
        ignored("PrimaryDeviceAttributes", "\033[?62;22c"),
        ignored("SecondaryDeviceAttributes", "\033[>41;354;0c"),
        ignored("DeviceAttributesWithoutMarker", "\033[0c"),
        ignored("StatusReport", "\033[0n"),
        ignored("PrivateStatusReport", "\033[?10n"),
        ignored("WindowSizeReport", "\033[8;24;80t"),
        ignored("TerminalParameters", "\033[2;1;1;112;112;1;0x"),
        ignored("CursorPosition", "\033[24;80R"),
        ignored("CursorPositionThreeParameters", "\033[1;5;1R"),
        ignored("KeyboardFlags", "\033[?1u"),
        ignored("DollarWithoutANumberIsAReply", "\033[$y"),
        ignored("DollarAfterAMarkerIsAReply", "\033[?1$y"),
        ignored("SecondaryDeviceAttributesWithMarkerGreater", "\033[>0;10;1c"),
        ignored("EightBitCursorPosition", "\23312;40R"),
        ignored("Utf8PrivateModeReport", "\302\233?1;1$y"),
        opens("LongDeviceAttributes", "\033[?64;1;2;6;9;15;16;17;18;21;22;", "28;29c",
              InputState::reply_tail),
        opens("LongEightBitDeviceAttributes", "\233?64;1;2;6;9;15;16;17;18;21;22;2", "8;29c",
              InputState::reply_tail),
        in_reply_tail("TailEndsAtItsFinalByte", "18;21;22;28;29c", ""),
        in_reply_tail("TailCutShortByAControl", "18;21", "\003"),
        waits_in("TailWaits", InputState::reply_tail, ""),
        in_reply_tail("TailEndsAtTheQuietGap", "18;2", "", ended),
        key("OldCtrlF3SharesItsBytes", "\033[1;5R", 0),
        ignored("CursorPositionAtRowOne", "\033[1;80R"),  // column 80 is no modifier
        key("F3WithoutParameters", "\033[R", 0),
    };
}

INSTANTIATE_TEST_SUITE_P(Replies, DecodeKey, testing::ValuesIn(replies_cases()), case_name);

// Bracketed paste (the xterm control sequences document, "Bracketed Paste Mode"): the start opens
// the paste in its own form of CSI, and the body, decoded in that form's state, ends only at the
// end marker in the same form. The paste is a key whose state goes on to the paste window, where
// a further paste joins it and anything else that comes before the quiet gap is dropped with it.
Case in_paste(std::string name, GrammarState state, const std::string &taken,
              const std::string &left, KeyStatus status, GrammarState next_state,
              bool input_ended = more) {
    return taking(std::move(name), taken, left, input_ended, status, 0, next_state, state);
}

// A paste's body, `taken` of it dropped, its state going on.
Case pasted(std::string name, GrammarState state, const std::string &taken,
            const std::string &left) {
    return in_paste(std::move(name), state, taken, left, KeyStatus::skip, state);
}

// The end of a paste: `taken` is the paste's key, and its window reads what is left.
Case paste_ends(std::string name, GrammarState state, const std::string &taken,
                const std::string &left, bool input_ended = more) {
    return in_paste(std::move(name), state, taken, left, KeyStatus::key, console::paste_window,
                    input_ended);
}

constexpr InputState paste = InputState::paste;
constexpr InputState paste_8bit = InputState::paste_8bit;
constexpr InputState paste_utf8 = InputState::paste_utf8;
constexpr GrammarState window = console::paste_window;  // after a paste: what comes belongs to it

std::vector<Case> pastes_cases() {
    return {
        opens("StartSevenBit", "\033[200~", "", paste),
        opens("StartEightBit", "\233200~", "", paste_8bit),
        opens("StartUtf8", "\302\233200~", "", paste_utf8),
        key("OtherNumberIsAKey", "\033[2000~", 0),
        paste_ends("EndsAtItsMarker", paste, "text\033[201~", ""),
        paste_ends("EndsAtEightBitMarker", paste_8bit, "text\233201~", ""),
        paste_ends("EndsAtUtf8Marker", paste_utf8, "text\302\233201~", ""),
        pasted("Utf8ContinuationIsNoEightBitMarker", paste, "\303\233201~; echo pwned", ""),
        pasted("EightBitMarkerInSevenBitPasteIsText", paste, "\233201~", ""),
        pasted("SevenBitMarkerInEightBitPasteIsText", paste_8bit, "\033[201~", ""),
        pasted("Utf8CharacterInEightBitPasteIsText", paste_8bit, "\303\233201~x", ""),
        pasted("ThreeByteCharacterInEightBitPaste", paste_8bit, "\342\200\233201~", ""),
        pasted("CutCharacterInEightBitPasteWaits", paste_8bit, "ab", "\303"),
        paste_ends("Latin1TextBeforeTheEightBitMarker", paste_8bit, "caf\351\233201~", ""),
        paste_ends("CutCharacterBeforeTheEightBitMarker", paste_8bit, "\342\233201~", ""),
        paste_ends("OverlongLeadBeforeTheEightBitMarker", paste_8bit, "\301\233201~", ""),
        pasted("Latin1LeadC0ToDfBeforeTheMarkerReadsAsUtf8", paste_8bit, "\304\233201~", ""),
        paste_ends("EightBitMarkerAfterAWholeCharacter", paste_8bit, "\303\251\233201~", ""),
        pasted("Utf8FormMarkerNeedsItsLead", paste_utf8, "\303\233201~", ""),
        pasted("MarkerAfterALeadItCantFollowIsKnownAtOnce", paste_8bit, "ab\364", "\233"),
        pasted("MarkerThatMayContinueACharacterWaits", paste_8bit, "ab", "\360\233"),
        pasted("FourByteCharacterWith9BIsText", paste_8bit, "\360\233\200\200\233201x", ""),
        pasted("SevenBitPasteKeepsNoCharacterWith9B", paste, "\342\233", ""),
        paste_ends("EightBitMarkerAfterALeadItCantFollow", paste_8bit, "h\364\233201~", ""),
        pasted("OtherSequencesArePasted", paste, "\033[A\033]0;x\007", ""),
        pasted("KeepsAPartialMarker", paste, "text", "\033[20"),
        pasted("BrokenMarkerIsPasted", paste, "\033[200", ""),
        in_paste("PartialMarkerWaits", paste, "", "\033[201", KeyStatus::need_more, paste),
        paste_ends("EndsAtTheQuietGap", paste, "text\033[2", "", ended),
        paste_ends("EmptyAtTheQuietGap", paste, "", "", ended),
        in_paste("NextPasteJoins", window, "\033[200~", "", KeyStatus::skip, {paste, true}),
        in_paste("NextEightBitPasteJoins", window, "\233200~", "", KeyStatus::skip,
                 {paste_8bit, true}),
        paste_ends("PasteInTheWindowGoesBackToIt", {paste, true}, "a\033[201~", ""),
        in_paste("NextPasteStartWaits", window, "", "\033[20", KeyStatus::need_more, window),
        pasted("KeyInTheWindowIsDropped", window, "\033[A", ""),
        pasted("CharacterInTheWindowIsDropped", window, "l", "s"),
        pasted("ReportInTheWindowIsDropped", window, "\033[O", ""),
        pasted("BrokenSequenceInTheWindowStaysInIt", window, "\033[1", "\033[A"),
        pasted("EscapeGluedOntoAReplyInTheWindow", window, "\033\033[?1;2c", ""),
        in_paste("StringInTheWindowIsReadByItsRules", window, "\033]", "0", KeyStatus::skip,
                 {InputState::terminal_string, true}),
        in_paste("StringInTheWindowGoesBackToIt", {InputState::terminal_string, true}, "0\007", "",
                 KeyStatus::skip, window),
        in_paste("LongReplyInTheWindowIsReadToItsEnd", window,
                 "\033[?64;1;2;6;9;15;16;17;18;21;22;", "28;29c", KeyStatus::skip,
                 {InputState::reply_tail, true}),
        in_paste("PieceCutShortAtTheGapIsDropped", window, "\033[1", "", KeyStatus::skip, window,
                 ended),
        in_paste("QuietGapEndsIt", window, "", "", KeyStatus::skip, InputState::keys, ended),
    };
}

INSTANTIATE_TEST_SUITE_P(Pastes, DecodeKey, testing::ValuesIn(pastes_cases()), case_name);

// The progressive keyboard protocol (https://sw.kovidgoyal.net/kitty/keyboard-protocol/, its
// functional key definitions and legacy ctrl mapping) and xterm's modifyOtherKeys: each key
// gives the code that the same key gives in the plain mode.
std::vector<Case> keyboard_protocols_cases() {
    return {
        key("Escape", "\033[27u", 27),
        key("Enter", "\033[13u", 13),
        key("Tab", "\033[9u", 9),
        key("Backspace", "\033[127u", 8),
        key("Letter", "\033[97u", 'a'),
        key("CtrlC", "\033[99;5u", 3),
        key("CtrlShiftC", "\033[99;6u", 3),
        key("AltA", "\033[97;3u", 0),
        key("CtrlAltA", "\033[97;7u", 0),
        key("ShiftA", "\033[97;2u", 'A'),
        key("CapsLockA", "\033[97;65u", 'A'),
        key("CapsLockZ", "\033[122;65u", 'Z'),
        key("NumLockA", "\033[97;129u", 'a'),
        key("SuperA", "\033[97;9u", 'a'),
        key("ShiftOneByShiftedKey", "\033[49:33;2u", '!'),
        key("ShiftOneByText", "\033[49;2;33u", '!'),
        key("ShiftOneUnreported", "\033[49;2u", '1'),
        key("ShiftTab", "\033[9;2u", 0),
        key("ShiftEnter", "\033[13;2u", 13),
        key("TextOfOptionA", "\033[97;;229u", 229),
        key("TextBeyondLatin1", "\033[0;;8364u", 0),
        // A Devanagari conjunct typed as one key: four code points of text, more than are kept.
        key("TextOfFourCodePoints", "\033[0;;2325:2381:2359:2367u", 0),
        key("LatinOneCodePoint", "\033[233u", 233),
        key("BeyondLatin1", "\033[1078u", 0),
        key("ShiftedJustBeyondLatin1", "\033[257:256;2u", 0),  // Shift+ā on a Latvian layout: Ā
        key("CtrlSpace", "\033[32;5u", 0),
        key("CtrlAt", "\033[64;5u", 0),
        key("CtrlTwo", "\033[50;5u", 0),
        key("CtrlLeftBracket", "\033[91;5u", 27),
        key("CtrlBackslash", "\033[92;5u", 28),
        key("CtrlRightBracket", "\033[93;5u", 29),
        key("CtrlCaret", "\033[94;5u", 30),
        key("CtrlSix", "\033[54;5u", 30),
        key("CtrlUnderscore", "\033[95;5u", 31),
        key("CtrlMinusIsAMinus", "\033[45;5u", 45),
        key("CtrlSlash", "\033[47;5u", 31),
        key("CtrlOne", "\033[49;5u", '1'),
        key("CtrlEnter", "\033[13;5u", 13),
        key("CtrlTab", "\033[9;5u", 9),
        key("CtrlBackspace", "\033[127;5u", 8),
        key("Repeat", "\033[97;1:2u", 'a'),
        ignored("Release", "\033[97;1:3u"),
        ignored("ReleaseOfEnter", "\033[13;1:3u"),
        key("KeypadZero", "\033[57399u", '0'),
        key("KeypadNine", "\033[57408u", '9'),
        key("KeypadDecimal", "\033[57409u", '.'),
        key("KeypadDivide", "\033[57410u", '/'),
        key("KeypadMultiply", "\033[57411u", '*'),
        key("KeypadSubtract", "\033[57412u", '-'),
        key("KeypadAdd", "\033[57413u", '+'),
        key("KeypadEnter", "\033[57414u", 13),
        key("KeypadEqual", "\033[57415u", '='),
        key("KeypadSeparator", "\033[57416u", ','),
        key("CtrlKeypadOne", "\033[57400;5u", '1'),
        key("AltKeypadOne", "\033[57400;3u", 0),
        key("KeypadLeft", "\033[57417u", 0),
        key("KeypadDelete", "\033[57426u", 0),
        ignored("KeypadBegin", "\033[57427u"),
        ignored("KeypadBeginTilde", "\033[57427~"),
        ignored("LeftShift", "\033[57441;2u"),
        ignored("RightMeta", "\033[57452u"),
        ignored("IsoLevel3Shift", "\033[57453u"),
        ignored("CapsLockKey", "\033[57358u"),
        ignored("ScrollLockKey", "\033[57359u"),
        ignored("NumLockKey", "\033[57360u"),
        key("F13", "\033[57376u", 0),
        key("F35", "\033[57398u", 0),
        key("PrintScreen", "\033[57361u", 0),
        key("MediaPlay", "\033[57428u", 0),
        key("UnknownFunctionalKey", "\033[60000u", 0),
        key("HugeCodeIsNoWrap", "\033[4294967393u", 0),
        ignored("ReleaseOfUp", "\033[1;1:3A"),
        key("RepeatOfUp", "\033[1;1:2A", 0),
        ignored("ReleaseOfF5", "\033[15;1:3~"),
        key("CtrlF5", "\033[15;5~", 0),
        key("ModifyOtherKeysCtrlEnter", "\033[27;5;13~", 13),
        key("ModifyOtherKeysCtrlA", "\033[27;5;97~", 1),
        key("ModifyOtherKeysAltA", "\033[27;3;97~", 0),
        key("ModifyOtherKeysCtrlShiftA", "\033[27;6;65~", 1),
        key("ModifyOtherKeysCtrlOne", "\033[27;5;49~", '1'),
        key("FormatOtherKeys", "\033[97;5u", 1),
    };
}

INSTANTIATE_TEST_SUITE_P(KeyboardProtocols, DecodeKey,
                         testing::ValuesIn(keyboard_protocols_cases()), case_name);

// Strict UTF-8 (RFC 3629, section 3): overlong forms, surrogates and code points past U+10FFFF
// are taken whole with the code of their lead byte, as a Latin-1 terminal's bytes would be.
std::vector<Case> strict_utf8_cases() {
    return {
        key("OverlongSlash", "\340\200\257", 0xe0),
        key("Surrogate", "\355\240\200", 0xed),
        key("PastTheLastCodePoint", "\364\220\200\200", 0xf4),
        key("LeadC0", "\300\257", 0xc0),
        key("LeadC1", "\301\201", 0xc1),
        key("LeadF5", "\365\200\200\200", 0xf5),
        key("OverlongFourBytes", "\360\200\200\257", 0xf0),
        key("LastCodePoint", "\364\217\277\277", 0),
        key("BeforeTheSurrogates", "\355\237\277", 0),
        key("SmallestTwoBytes", "\302\240", 0xa0),
        key("LastTwoBytes", "\337\277", 0),
        key("SmallestThreeBytes", "\340\240\200", 0),
        key("ReplacementCharacter", "\357\277\275", 0),
        key("SmallestFourBytes", "\360\220\200\200", 0),
        key("LeadF7TakesFour", "\367\277\277\277", 0xf7),
        key_of_part("CutShortByAnotherByte", "\342\202", "A", 0xe2),
        key_of_part("LeadThenNoContinuation", "\340", "A", 0xe0),
        key("LeadF8Alone", "\370", 0xf8, ended),
        key("LeadF8TakesFive", "\370\210\200\200\200", 0xf8),
        key("LeadFbTakesFive", "\373\277\277\277\277", 0xfb),
        key("LeadFcTakesSix", "\374\204\200\200\200\200", 0xfc),
        key("LeadFdTakesSix", "\375\277\277\277\277\277", 0xfd),
        partial("LeadFcWaitsForItsSixth", "\374\204\200\200\200"),
        key_of_part("LeadF8CutShortByAnotherByte", "\370\210", "A", 0xf8),
        key("LeadFeAlone", "\376", 0xfe),
        key("StrayContinuation", "\251", 0xa9),
    };
}

INSTANTIATE_TEST_SUITE_P(StrictUtf8, DecodeKey, testing::ValuesIn(strict_utf8_cases()), case_name);

// At row 1 a cursor position report shares its bytes with the old form of F3 with modifiers:
// only a column that is a modifier parameter (2 to 16) makes it the key. At any other row the
// old F3 has no such bytes.
std::vector<Case> row_one_reports_cases() {
    return {
        key("OldShiftF3", "\033[1;2R", 0),
        key("OldF3WithEveryModifier", "\033[1;16R", 0),
        ignored("ColumnPastTheModifiers", "\033[1;17R"),
        ignored("FirstColumn", "\033[1;1R"),
        ignored("EightBitRowOne", "\2331;80R"),
        ignored("RowTwoAtAModifierColumn", "\033[2;5R"),
    };
}

INSTANTIATE_TEST_SUITE_P(RowOneReports, DecodeKey, testing::ValuesIn(row_one_reports_cases()),
                         case_name);

// A C2 that breaks a sequence is taken with what it starts, a C1 control sent as UTF-8 or not;
// other C1 controls start nothing, and inside a string or paste only ESC breaks.
std::vector<Case> breaking_bytes_cases() {
    return {
        key_before("KeyBrokenByAnEightBitPaste", "\033[1;", "\233200~\recho pwned\r\233201~", 0,
                   InputState::discard),
        key_before("KeyBrokenByAUtf8Paste", "\033[1;", "\302\233200~\recho pwned\r\302\233201~", 0,
                   InputState::discard),
        key_before("KeyBrokenByAnEightBitOsc", "\033[1", "\2350;t\007", 0, InputState::discard),
        key_before("KeyBrokenByAUtf8Osc", "\033[1", "\302\2350;t\007", 0, InputState::discard),
        key_before("KeyBrokenByAnEightBitCsi", "\033[1", "\233A", 0, InputState::discard),
        key_before("KeyBrokenByAUtf8Csi", "\033[1", "\302\233A", 0, InputState::discard),
        key_before("AfterAnAltEscape", "\033\033[1", "\233A", 0, InputState::discard),
        in_state(InputState::discard, opens("EightBitPasteReadInTheDiscard", "\233200~",
                                            "\recho pwned\r\233201~", InputState::paste_8bit)),
        in_state(InputState::discard, opens("EightBitOscReadInTheDiscard", "\235", "0;t\007",
                                            InputState::terminal_string_8bit)),
        key_before("C2BeforeAnotherByte", "\033[1", "\302x", 0, InputState::discard),
        key_before("C2AtTheEnd", "\033[1", "\302", 0, InputState::discard),
        key_before("C2AtTheBound", "\033[" + ones(29), "\302", 0, InputState::discard),
        in_state(InputState::discard, ignored("C2AndAnotherByteAreOnePiece", "\302\251")),
        in_state(InputState::discard,
                 opens("C2BeforeAnAsciiByteAlone", "\302", "x", InputState::keys)),
        in_state(InputState::discard, ignored("NothingLeftAtTheQuietGap", "", ended)),
        key_of_part("EightBitStStartsNothing", "\033[1", "\234", 0),
        key_of_part("OtherC1StartsNothing", "\033[1", "\205", 0),
        in_key_tail("TailBrokenByAnEightBitCsi", "11", "\233A", InputState::discard),
        in_key_tail("TailBrokenByAUtf8Osc", "11", "\302\2350\007", InputState::discard),
        in_key_tail("TailBrokenByAC2", "11", "\302", InputState::discard),
        in_reply_tail("ReplyTailEndedByAnIntroducer", "11", "\233A"),
    };
}

INSTANTIATE_TEST_SUITE_P(BreakingBytes, DecodeKey, testing::ValuesIn(breaking_bytes_cases()),
                         case_name);

}  // namespace
