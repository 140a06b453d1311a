// Tests of the reader of terminal input, the loop that the key wait runs: scripted input with
// pauses, the key it gives and what it leaves for the shell. It must take every byte of the key,
// the replies, strings and pastes before it, and not one byte after: that byte is the shell's.
#include "console/console.h"
#include "tests/scripted_input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using scripted::Arrival;
using scripted::pause_ms;
using scripted::ScriptedInput;

struct StreamCase {
    const char *name;
    std::vector<Arrival> arrivals;
    int code;
    std::string left;  // the end of the script, which the reader must not take
};

void PrintTo(const StreamCase &test_case, std::ostream *out) {
    *out << test_case.name;
}

// Input that is no key, then a letter typed a moment later: the letter must be the key, with
// every byte before it taken.
StreamCase dropped(const char *name, std::vector<Arrival> arrivals) {
    arrivals.push_back({pause_ms, "x"});
    return {name, std::move(arrivals), 'x', ""};
}

// A key, and the end of the script that the reader must leave for the shell.
StreamCase leaves(const char *name, std::vector<Arrival> arrivals, int code, std::string left) {
    return {name, std::move(arrivals), code, std::move(left)};
}

// A key, and then what the user types next, which must reach the shell.
StreamCase key_then_typing(const char *name, std::vector<Arrival> arrivals, int code) {
    arrivals.push_back({pause_ms, "typed"});
    return {name, std::move(arrivals), code, "typed"};
}

class ReadKey : public testing::TestWithParam<StreamCase> {};

TEST_P(ReadKey, TakesTheKeyAndNothingAfterIt) {
    const StreamCase &test_case = GetParam();
    ScriptedInput input(test_case.arrivals);
    EXPECT_EQ(console::read_key(input), test_case.code);
    EXPECT_EQ(input.left(), test_case.left);
}

std::string stream_case_name(const testing::TestParamInfo<StreamCase> &info) {
    return info.param.name;
}

const std::string long_text(3 * console::max_sequence_length, 'a');
const std::string paste_start = "\033[200~";
const std::string paste_end = "\033[201~";
const std::string long_device_attributes = "\033[?64;1;2;6;9;15;16;17;18;21;22;28;29c";

// Whole replies and strings as terminals send them (the xterm control sequences document), some
// longer than max_sequence_length, some with a pause between two pieces.
std::vector<StreamCase> replies_and_strings_cases() {
    return {
        dropped("BackgroundColourReply", {{0, "\033]11;rgb:ffff/ffff/dddd\033\\"}}),
        dropped("ColourReplyEndedByBell", {{0, "\033]10;rgb:0000/0000/0000\007"}}),
        dropped("EightBitOsc", {{0, "\23511;rgb:0/0/0\234"}}),
        dropped("Utf8Osc", {{0, "\302\23511;rgb:0/0/0\302\234"}}),
        dropped("TerminfoReply", {{0, "\033P1+r636f6c6f7273=323536\033\\"}}),
        dropped("VersionReply", {{0, "\033P>|XTerm(390)\033\\"}}),
        dropped("GraphicsReply", {{0, "\033_Gi=1;OK\033\\"}}),
        dropped("LongClipboardReply", {{0, "\033]52;c;" + long_text + "\007"}}),
        dropped("StringInPiecesWithPauses",
                {{0, "\033]52;c;"}, {200, long_text}, {400, long_text + "\007"}}),
        dropped("AbortedString", {{0, "\033]0;title\030"}}),
        dropped("UnterminatedStringEndsAtTheGap", {{0, "\033]0;tit"}}),
        dropped("TitleWithEightBitStBytes", {{0, "\033]0;\342\234\234\007"}}),
        dropped("ModeReport", {{0, "\033[?2004;1$y"}}),
        dropped("DeviceAttributes", {{0, "\033[?1;2c"}}),
        dropped("CursorPosition", {{0, "\033[24;80R"}}),
        dropped("LongDeviceAttributes", {{0, long_device_attributes}}),
        dropped("KeyRelease", {{0, "\033[97;1:3u"}}),
        dropped("ModifierAlone", {{0, "\033[57441;2u"}, {100, "\033[57441;1:3u"}}),
        dropped("DollarWithoutANumber", {{0, "\033[$y"}}),
        dropped("MouseUtf8Coordinates", {{0, "\033[M \303\200!"}}),
        dropped("StraySt", {{0, "\234"}}),
        dropped("StrayUtf8St", {{0, "\302\234"}}),
        dropped("EightBitOscWithACharacterEndingIn9C", {{0, "\235a\304\234b\007"}}),
        dropped("EightBitDcsWithACharacterEndingIn9C", {{0, "\220\303\234MA\033\\"}}),
        dropped("EightBitOscWithACharacterInPieces",
                {{0, "\235a\342"}, {10, "\234"}, {10, "\234b\007"}}),
        // A 9C that no valid character can hold after the bytes before it is the ST at once: the
        // bytes after it are the user's.
        leaves("EightBitApcEndsAtA9CAfterF4", {{0, "\237\302\224\364\234\227="}}, 0x97, "="),
        leaves("EightBitOscOfLatin1TextEndsAtItsSt", {{0, "\2352;sch\366\234\243="}}, 0xa3, "="),
        dropped("EightBitOscWithA9CAfterEd", {{0, "\2352;\355\234\200\234"}}),
        dropped("EightBitOscWithA9CAfterF0InPieces",
                {{0, "\2352;\360\234"}, {10, "\200"}, {10, "\200\234"}}),
        key_then_typing("UpEndsAString", {{0, "\033]0;t\033[A"}}, 0),
        key_then_typing("AltRightBracket", {{0, "\033]"}, {100, ""}}, 0),
        key_then_typing("EscapeAlone", {{0, "\033"}}, 27),
        key_then_typing("FiveByteCharacter", {{0, "\370\210\200\200\200"}}, 0xf8),
        key_then_typing("SixByteCharacter", {{0, "\374\204\200\200\200\200"}}, 0xfc),
        key_then_typing("FourByteCharacterPastTheLast", {{0, "\365\200\200\200"}}, 0xf5),
        key_then_typing("SequenceInPiecesWithinTheTimeout", {{0, "\033["}, {20, "1;5"}, {20, "A"}},
                        0),
        leaves("KeyAfterAReplyThenTypingAtOnce", {{0, "\033[?1;2cx"}, {10, "typed"}}, 'x', "typed"),
    };
}

INSTANTIATE_TEST_SUITE_P(RepliesAndStrings, ReadKey, testing::ValuesIn(replies_and_strings_cases()),
                         stream_case_name);

// An Escape key with a reply or a string glued onto it, an Escape key inside a string, and a
// sequence broken by an ESC: the key, and everything that belongs to it, is read whole.
std::vector<StreamCase> escape_rules_cases() {
    return {
        key_then_typing("EscapeThenDeviceAttributes", {{0, "\033"}, {10, long_device_attributes}},
                        27),
        key_then_typing("EscapeThenShortReply", {{0, "\033"}, {10, "\033[?1;2c"}}, 27),
        key_then_typing("EscapeThenColourReply",
                        {{0, "\033"}, {10, "\033]11;rgb:0000/0000/0000\033\\"}}, 27),
        key_then_typing("EscapeThenEightBitReply", {{0, "\033"}, {10, "\233?1;2c"}}, 27),
        key_then_typing("EscapeThenFocusIn", {{0, "\033"}, {10, "\033[I"}}, 27),
        key_then_typing("EscapeThenAPaste", {{0, "\033"}, {10, "\033[200~text\033[201~"}}, 27),
        key_then_typing("EscapeAfterAnUnfinishedString", {{0, "\033]0;t"}, {50, "\033"}}, 27),
        leaves("EscapeInAStringThenAPause", {{0, "\033]0;t\033"}, {100, "[A"}}, 27, "[A"),
        leaves("StSplitPastTheTimeoutIsEscape", {{0, "\033]0;t\033"}, {40, "\\"}}, 27, "\\"),
        dropped("StSplitWithinTheTimeout", {{0, "\033]0;t\033"}, {20, "\\"}}),
        key_then_typing("SequenceBrokenByEscape", {{0, "\033[1\033[A"}}, 0),
        key_then_typing("SequenceBrokenByEscapeOfAString", {{0, "\033[1\033]0;t\007"}}, 0),
        key_then_typing("AltUpRxvt", {{0, "\033\033[A"}}, 0),
        key_then_typing("LinuxFunctionKeyBrokenByEscape", {{0, "\033[[\033[A"}}, 0),
        // The first key is the one read: a key among the bytes that belong to it (here the
        // Escape that ends the string that broke it) is taken with it.
        leaves("EscapeInAStringThatBrokeAKey", {{0, "\033[1\033]0;t\033"}, {100, "[A"}}, 0, "[A"),
    };
}

INSTANTIATE_TEST_SUITE_P(EscapeRules, ReadKey, testing::ValuesIn(escape_rules_cases()),
                         stream_case_name);

// A sequence broken by a C1 introducer, 8-bit or sent as UTF-8, as by an ESC: what the introducer
// starts (a paste, a string, a key) is read whole with the broken key, so none of it reaches the
// shell. Inside a string or a paste only ESC breaks.
std::vector<StreamCase> broken_by_an_introducer_cases() {
    const std::string pasted = "200~\recho pwned\r";
    return {
        key_then_typing("KeyBrokenByAnEightBitPaste", {{0, "\033[1;\233" + pasted + "\233201~"}},
                        0),
        key_then_typing("KeyBrokenByAUtf8Paste", {{0, "\033[1;\302\233" + pasted + "\302\233201~"}},
                        0),
        key_then_typing("KeyBrokenByAnEightBitOsc", {{0, "\033[1\2350;t\007"}}, 0),
        key_then_typing("KeyBrokenByAUtf8Osc", {{0, "\033[1\302\2350;t\007"}}, 0),
        key_then_typing("KeyBrokenByAnEightBitCsi", {{0, "\033[1\233A"}}, 0),
        key_then_typing("KeyBrokenByAUtf8Csi", {{0, "\033[1\302\233A"}}, 0),
        key_then_typing("KeyBrokenByAUtf8CsiInPieces", {{0, "\033[1\302"}, {20, "\233"}, {20, "A"}},
                        0),
        key_then_typing("SingleShiftBrokenByAnEightBitSs3", {{0, "\033O1\217P"}}, 0),
        key_then_typing("LinuxFunctionKeyBrokenByAnEightBitCsi", {{0, "\033[[\233A"}}, 0),
        key_then_typing("AfterAnAltEscape", {{0, "\033\033[1\233A"}}, 0),
        key_then_typing("OverLongKeyBrokenByAUtf8Csi",
                        {{0, "\033[" + std::string(40, '1') + "\302\233A"}}, 0),
        key_then_typing("C2AndTheByteAfterItAreDropped", {{0, "\033[1\302x"}}, 0),
        leaves("C2AloneIsDroppedAtTheGap", {{0, "\033[1\302"}, {40, "x"}}, 0, "x"),
        leaves("OtherC1IsDropped", {{0, "\033[1\205"}, {pause_ms, "x"}}, 0, "x"),
        dropped("EightBitCsiInAStringIsText", {{0, "\033]0;\233A\302\233A\007"}}),
        leaves("EightBitCsiInAPasteIsText",
               {{0, paste_start + "\233201~\302\233A" + paste_end}, {pause_ms, "x"}}, 0, "x"),
    };
}

INSTANTIATE_TEST_SUITE_P(BrokenByAnIntroducer, ReadKey,
                         testing::ValuesIn(broken_by_an_introducer_cases()), stream_case_name);

// A key longer than max_sequence_length is read up to its final byte, at the escape timeout's
// pace, and dropped with it; a byte that can't stand in it ends it as it ends a broken sequence.
std::vector<StreamCase> over_long_keys_cases() {
    return {
        key_then_typing("ReadToItsFinalByte", {{0, "\033[" + std::string(40, '1') + "~"}}, 0),
        key_then_typing("WithModifiersReadToItsFinalByte",
                        {{0, "\033[1;" + std::string(60, '1') + "A"}}, 0),
        key_then_typing(
            "InPiecesWithinTheEscapeTimeout",
            {{0, "\033[1;" + std::string(30, '1')}, {20, std::string(30, '1')}, {20, "A"}}, 0),
        leaves("RestAfterTheEscapeTimeoutIsLeft", {{0, "\033[" + std::string(40, '1')}, {40, "1~"}},
               0, "1~"),
        key_then_typing("BrokenByEscapeDropsTheSequenceItStarts",
                        {{0, "\033[" + std::string(40, '1') + "\033[A"}}, 0),
        key_then_typing("BrokenByAControl", {{0, "\033[" + std::string(40, '1') + "\r"}}, 0),
        key_then_typing("GluedOntoAnEscape", {{0, "\033\033[" + std::string(40, '1') + "~"}}, 0),
        key_then_typing("EscapeThenALongReply", {{0, "\033\033[?" + std::string(40, '1') + "c"}},
                        27),
    };
}

INSTANTIATE_TEST_SUITE_P(OverLongKeys, ReadKey, testing::ValuesIn(over_long_keys_cases()),
                         stream_case_name);

// An over-long reply after `before`: its first max_sequence_length bytes (the Escape that it is
// glued onto counted with them) come at a key's pace, the rest in pieces up to 499 ms apart, at a
// reply's pace, however the reply was reached.
std::vector<Arrival> reply_in_slow_pieces(const std::string &before, const std::string &start) {
    std::string first = start;
    const std::size_t counted = before == "\033" ? 1 : 0;
    while (first.size() + counted < console::max_sequence_length) {
        first += "1;";
    }
    first.resize(console::max_sequence_length - counted);
    return {{0, before + first}, {499, "1;"}, {499, "1;1"}, {499, "c"}};
}

const std::string many_features = "\033[?64;1;2;6;9;15;16;17;18;21;22;28c";

std::vector<StreamCase> over_long_replies_cases() {
    const std::string over_long_key = "\033[" + std::string(40, '1');
    return {
        key_then_typing("GluedOntoAnEscape", reply_in_slow_pieces("\033", "\033[?"), 27),
        key_then_typing("EightBitGluedOntoAnEscape", reply_in_slow_pieces("\033", "\233?"), 27),
        key_then_typing("StartedByAnEscapeThatBrokeAKey", reply_in_slow_pieces("\033[1", "\033[?"),
                        0),
        key_then_typing("StartedByAnIntroducerThatBrokeAKey",
                        reply_in_slow_pieces("\033[1", "\302\233?"), 0),
        key_then_typing("StartedByAnEscapeThatBrokeAnOverLongKey",
                        reply_in_slow_pieces(over_long_key, "\033[?"), 0),
        key_then_typing("StartedByAnIntroducerAfterAnAltEscape",
                        reply_in_slow_pieces("\033\033[1", "\233?"), 0),
        dropped("Alone", reply_in_slow_pieces("", "\033[?")),
        key_then_typing(
            "ManyFeaturesAfterAnEscape",
            {{0, "\033" + many_features.substr(0, 31)}, {400, many_features.substr(31)}}, 27),
        leaves("PauseWithinTheFirstBytesEndsIt", {{0, "\033\033[?1;"}, {40, "1;1c"}}, 0, "1;1c"),
    };
}

INSTANTIATE_TEST_SUITE_P(OverLongReplies, ReadKey, testing::ValuesIn(over_long_replies_cases()),
                         stream_case_name);

// Bracketed pastes (the xterm control sequences document, "Bracketed Paste Mode").
std::vector<StreamCase> pastes_cases() {
    return {
        key_then_typing("Paste", {{0, paste_start + "hello" + paste_end}}, 0),
        key_then_typing("LongPaste", {{0, paste_start + long_text + paste_end}}, 0),
        key_then_typing("PasteWithSequences", {{0, paste_start + "\033[A\033]0;" + paste_end}}, 0),
        key_then_typing("PasteGoneQuiet", {{0, paste_start + "text"}}, 0),
        key_then_typing("EightBitPaste", {{0, "\233200~text\233201~"}}, 0),
        key_then_typing("EightBitPasteOfUtf8", {{0, "\233200~\303\233201~; echo pwned\233201~"}},
                        0),
        leaves("Utf8ContinuationEndsNoPaste",
               {{0, paste_start + "\303\233201~; echo pwned" + paste_end}, {pause_ms, "\r"}}, 0,
               "\r"),
        leaves("FivePastesBackToBack",
               {{0, paste_start + long_text + paste_end + paste_start + long_text + paste_end},
                {1, paste_start + long_text + paste_end},
                {5, paste_start + long_text + paste_end + paste_start + long_text + paste_end},
                {pause_ms, "\r"}},
               0, "\r"),
        key_then_typing("PasteInPieces",
                        {{0, paste_start + "abc"}, {100, long_text}, {300, "def" + paste_end}}, 0),
        key_then_typing("EightBitPasteOfLatin1Text", {{0, "\233200~caf\351\233201~"}}, 0),
        leaves("EightBitLatin1PasteEndsAtItsMarker",
               {{0, "\233200~caf\351\233201~"}, {100, "typed"}}, 0, "typed"),
        // A read that fills the buffer ends in the start of the end marker, held for the next
        // read, which has that much less room: a selection handed over as several pastes.
        key_then_typing(
            "EndMarkerSplitAtAFullRead",
            {{0, paste_start + std::string(console::paste_read_size - 5, 'p') + "\033[201"},
             {10, "~" + paste_start + std::string(2 * console::paste_read_size, 'q') + paste_end}},
            0),
        // A paste that the quiet gap ended has had its quiet gap: the window is over at once.
        leaves("TypingRightAfterAPasteGoneQuiet", {{0, paste_start + "text"}, {510, "typed"}}, 0,
               "typed"),
    };
}

INSTANTIATE_TEST_SUITE_P(Pastes, ReadKey, testing::ValuesIn(pastes_cases()), stream_case_name);

const std::string motion_report = "\033[<35;10;20M";

// A paste's arrivals, then mouse motion every 20 ms for 400 ms after its end, and a further paste
// 20 ms later, which the window still takes.
std::vector<Arrival> reports_then_paste(std::vector<Arrival> paste) {
    for (int elapsed_ms = 20; elapsed_ms <= 400; elapsed_ms += 20) {
        paste.push_back({20, motion_report});
    }
    paste.push_back({20, paste_start + "ls\r" + paste_end});
    return paste;
}

// After a paste's end, everything until the input has been quiet for the escape timeout belongs
// to the paste: a further paste continues it, a report or string is read to its end, anything
// else is dropped.
std::vector<StreamCase> paste_window_cases() {
    return {
        key_then_typing("TextRightAfterAPaste", {{0, paste_start + "a" + paste_end + "ab"}}, 0),
        key_then_typing("CommandRightAfterAnEightBitPaste", {{0, "\233200~x\233201~ls\r"}}, 0),
        key_then_typing(
            "PasteFocusOutPaste",
            {{0, paste_start + "a" + paste_end + "\033[O" + paste_start + "ls\r" + paste_end}}, 0),
        key_then_typing("StringThenTextInTheWindow",
                        {{0, paste_start + "a" + paste_end + "\033]0;t\007ls\r"}}, 0),
        key_then_typing("LongReplyThenTextInTheWindow",
                        {{0, paste_start + "a" + paste_end + long_device_attributes + "ls\r"}}, 0),
        key_then_typing("RestartsAtEachPaste",
                        {{0, paste_start + "a" + paste_end},
                         {20, "x"},
                         {20, paste_start + "b" + paste_end},
                         {20, "y"}},
                        0),
        leaves("EndsAtTheQuietGap", {{0, paste_start + "a" + paste_end}, {40, "ls"}}, 0, "ls"),
        leaves("PieceCutShortAtTheGapEndsIt",
               {{0, paste_start + "a" + paste_end + "\033["}, {40, "A"}}, 0, "A"),
        // The time limit counts from the paste's end: one that comes 2 s into the wait, or whose
        // end comes 400 ms after its text, holds through reports for 500 ms after that end.
        key_then_typing("TimedFromALatePastesEnd",
                        reports_then_paste({{2000, paste_start + "a" + paste_end}}), 0),
        key_then_typing("TimedFromTheEndNotTheText",
                        reports_then_paste({{0, paste_start + "a"}, {400, paste_end}}), 0),
    };
}

INSTANTIATE_TEST_SUITE_P(PasteWindow, ReadKey, testing::ValuesIn(paste_window_cases()),
                         stream_case_name);

// A terminal reporting mouse motion may never go quiet: the window lasts at most the string
// timeout after the last paste's end, and what comes after that is left.
TEST(ReadKey, PasteWindowLastsAtMostTheStringTimeout) {
    const std::string motion = "\033[<35;10;20M";
    std::vector<Arrival> arrivals{{0, paste_start + "a" + paste_end}};
    for (int report = 0; report < 100; ++report) {
        arrivals.push_back({20, motion});
    }
    ScriptedInput input(arrivals);
    EXPECT_EQ(console::read_key(input), 0);
    EXPECT_LE(input.elapsed_ms(), console::string_timeout_ms);
    EXPECT_GT(input.size() - input.taken(), 0U);
    EXPECT_EQ((input.size() - input.taken()) % motion.size(), 0U) << "a report cut in two";
}

// The limit is the time since the paste's end, not the waits counted at their longest: a paste's
// next piece that comes 400 ms into a stream of reports continues it.
TEST(ReadKey, PasteWindowHoldsThroughReportsUntilTheStringTimeout) {
    const std::string motion = "\033[<35;10;20M";
    std::vector<Arrival> arrivals{{0, paste_start + "a" + paste_end}};
    for (int elapsed_ms = 20; elapsed_ms <= 400; elapsed_ms += 20) {
        arrivals.push_back({20, motion});
    }
    arrivals.push_back({20, paste_start + "ls\r" + paste_end});
    arrivals.push_back({pause_ms, "typed"});
    ScriptedInput input(arrivals);
    EXPECT_EQ(console::read_key(input), 0);
    EXPECT_EQ(input.left(), "typed");
}

// The window takes a report that begins 499 ms after the paste's end, and none that begins at
// 500 ms or later.
TEST(ReadKey, PasteWindowEndsAtTheStringTimeout) {
    std::vector<Arrival> arrivals{{0, paste_start + "a" + paste_end}};
    for (int elapsed_ms = 20; elapsed_ms <= 480; elapsed_ms += 20) {
        arrivals.push_back({20, motion_report});
    }
    arrivals.push_back({19, motion_report});
    arrivals.push_back({1, motion_report});
    arrivals.push_back({20, motion_report});
    ScriptedInput input(arrivals);
    EXPECT_EQ(console::read_key(input), 0);
    EXPECT_EQ(input.left(), motion_report + motion_report);
}

// A report that begins before the window's end is read whole, at a key's pace, though its bytes
// come apart over a slow link and its end comes after the window's.
TEST(ReadKey, PasteWindowReadsAReportBegunInItToItsEnd) {
    std::vector<Arrival> arrivals{{0, paste_start + "a" + paste_end}};
    for (int elapsed_ms = 20; elapsed_ms <= 480; elapsed_ms += 20) {
        arrivals.push_back({20, motion_report});
    }
    arrivals.push_back({10, motion_report.substr(0, 7)});
    arrivals.push_back({20, motion_report.substr(7)});
    arrivals.push_back({20, motion_report});
    ScriptedInput input(arrivals);
    EXPECT_EQ(console::read_key(input), 0);
    EXPECT_EQ(input.left(), motion_report);
}

// A terminal that hangs up while the key is read: the wait says it can be read, and the read
// fails (end of file, or EIO), at once or in the middle of a sequence.
struct HangingUp {
    std::string before;  // what it gives before it hangs up, a byte at a time
    std::size_t given = 0;

    static int wait_readable(void * /*context*/, int /*timeout_ms*/) {
        return 1;
    }
    static long read_available(void *context, unsigned char *bytes, std::size_t /*count*/) {
        HangingUp &terminal = *static_cast<HangingUp *>(context);
        if (terminal.given == terminal.before.size()) {
            return -1;
        }
        bytes[0] = static_cast<unsigned char>(terminal.before[terminal.given++]);
        return 1;
    }
    static long long now_ms(void * /*context*/) {
        return 0;
    }
};

TEST(ReadKey, FailsWhenAReadFails) {
    for (const char *before : {"", "\033", "\033[1;"}) {
        HangingUp terminal{before};
        console::TerminalInput input{HangingUp::wait_readable, HangingUp::read_available,
                                     HangingUp::now_ms, &terminal};
        EXPECT_EQ(console::read_key(input), -1) << "after " << terminal.before.size() << " bytes";
    }
}

TEST(ReadKey, FailsWhenTheInputFails) {
    ScriptedInput input({});  // its wait without a timeout fails, as on a hang-up
    EXPECT_EQ(console::read_key(input), -1);
}

TEST(ReadKey, WaitsForTheFirstKeyWithoutATimeout) {
    ScriptedInput input({{60000, "a"}});
    EXPECT_EQ(console::read_key(input), 'a');
    EXPECT_EQ(input.elapsed_ms(), 60000);
}

TEST(ReadKey, EscapeAloneWaitsOneEscapeTimeout) {
    ScriptedInput input({{0, "\033"}, {pause_ms, "x"}});
    EXPECT_EQ(console::read_key(input), 27);
    EXPECT_EQ(input.elapsed_ms(), console::escape_timeout_ms);
}

// A paste is read as many bytes at a time as the terminal holds: what comes before the input goes
// quiet after it belongs to it. What is typed after a pause is left.
TEST(ReadKey, ReadsAPasteAsTheTerminalHoldsIt) {
    const std::string text(3 * console::paste_read_size, 'p');
    ScriptedInput input({{0, paste_start + text + paste_end + "ls\r"}, {pause_ms, "typed"}});
    EXPECT_EQ(console::read_key(input), 0);
    EXPECT_EQ(input.left(), "typed");
    EXPECT_EQ(input.largest_read(), console::paste_read_size);
}

// A string is read a byte at a time: one byte can end it, and the key after it may follow.
TEST(ReadKey, ReadsAStringAByteAtATime) {
    ScriptedInput input({{0, "\033]52;c;" + long_text + "\007x"}, {pause_ms, "typed"}});
    EXPECT_EQ(console::read_key(input), 'x');
    EXPECT_EQ(input.left(), "typed");
    EXPECT_EQ(input.largest_read(), 1U);
}

}  // namespace
