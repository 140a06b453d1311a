// Tests of the reader of terminal input, the loop that the key wait runs: scripted input with
// pauses, and the key it gives, with how many bytes it took. It must take every byte of the key,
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
    std::size_t left;  // bytes at the end of the script that the reader must not take
};

void PrintTo(const StreamCase &test_case, std::ostream *out) {
    *out << test_case.name;
}

// Input that is no key, then a letter typed a moment later: the letter must be the key, with
// every byte before it taken.
StreamCase dropped(const char *name, std::vector<Arrival> arrivals) {
    arrivals.push_back({pause_ms, "x"});
    return {name, std::move(arrivals), 'x', 0};
}

// A key, and then what the user types next, which must reach the shell.
StreamCase key_then_typing(const char *name, std::vector<Arrival> arrivals, int code) {
    arrivals.push_back({pause_ms, "typed"});
    return {name, std::move(arrivals), code, 5};
}

class ReadKey : public testing::TestWithParam<StreamCase> {};

TEST_P(ReadKey, TakesTheKeyAndNothingAfterIt) {
    const StreamCase &test_case = GetParam();
    ScriptedInput input(test_case.arrivals);
    EXPECT_EQ(console::read_key(input), test_case.code);
    EXPECT_EQ(input.size() - input.taken(), test_case.left);
}

std::string stream_case_name(const testing::TestParamInfo<StreamCase> &info) {
    return info.param.name;
}

const std::string long_text(3 * console::max_sequence_length, 'a');
const std::string long_device_attributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28;29c";

// Whole replies and strings as terminals send them (the xterm control sequences document), some
// longer than max_sequence_length, some with a pause between two pieces.
INSTANTIATE_TEST_SUITE_P(
    RepliesAndStrings, ReadKey,
    testing::Values(dropped("BackgroundColourReply", {{0, "\x1b]11;rgb:ffff/ffff/dddd\x1b\\"}}),
                    dropped("ColourReplyEndedByBell", {{0, "\x1b]10;rgb:0000/0000/0000\x07"}}),
                    dropped("EightBitOsc", {{0, "\x9d"
                                                "11;rgb:0/0/0\x9c"}}),
                    dropped("Utf8Osc", {{0, "\xc2\x9d"
                                            "11;rgb:0/0/0\xc2\x9c"}}),
                    dropped("TerminfoReply", {{0, "\x1bP1+r636f6c6f7273=323536\x1b\\"}}),
                    dropped("VersionReply", {{0, "\x1bP>|XTerm(390)\x1b\\"}}),
                    dropped("GraphicsReply", {{0, "\x1b_Gi=1;OK\x1b\\"}}),
                    dropped("LongClipboardReply", {{0, "\x1b]52;c;" + long_text + "\x07"}}),
                    dropped("StringInPiecesWithPauses",
                            {{0, "\x1b]52;c;"}, {200, long_text}, {400, long_text + "\x07"}}),
                    dropped("AbortedString", {{0, "\x1b]0;title\x18"}}),
                    dropped("UnterminatedStringEndsAtTheGap", {{0, "\x1b]0;tit"}}),
                    dropped("TitleWithEightBitStBytes", {{0, "\x1b]0;\xe2\x9c\x9c\x07"}}),
                    dropped("ModeReport", {{0, "\x1b[?2004;1$y"}}),
                    dropped("DeviceAttributes", {{0, "\x1b[?1;2c"}}),
                    dropped("CursorPosition", {{0, "\x1b[24;80R"}}),
                    dropped("LongDeviceAttributes", {{0, long_device_attributes}}),
                    dropped("KeyRelease", {{0, "\x1b[97;1:3u"}}),
                    dropped("ModifierAlone", {{0, "\x1b[57441;2u"}, {100, "\x1b[57441;1:3u"}}),
                    dropped("DollarWithoutANumber", {{0, "\x1b[$y"}}),
                    dropped("MouseUtf8Coordinates", {{0, "\x1b[M \xc3\x80!"}}),
                    dropped("StraySt", {{0, "\x9c"}}), dropped("StrayUtf8St", {{0, "\xc2\x9c"}}),
                    dropped("EightBitOscWithACharacterEndingIn9C", {{0, "\x9d"
                                                                        "a\xc4\x9c"
                                                                        "b\x07"}}),
                    dropped("EightBitDcsWithACharacterEndingIn9C", {{0, "\x90\xc3\x9c"
                                                                        "MA\x1b\\"}}),
                    dropped("EightBitOscWithACharacterInPieces", {{0, "\x9d"
                                                                      "a\xe2"},
                                                                  {10, "\x9c"},
                                                                  {10, "\x9c"
                                                                       "b\x07"}}),
                    key_then_typing("UpEndsAString", {{0, "\x1b]0;t\x1b[A"}}, 0),
                    key_then_typing("AltRightBracket", {{0, "\x1b]"}, {100, ""}}, 0),
                    key_then_typing("EscapeAlone", {{0, "\x1b"}}, 27),
                    key_then_typing("SequenceInPiecesWithinTheTimeout",
                                    {{0, "\x1b["}, {20, "1;5"}, {20, "A"}}, 0)),
    stream_case_name);

// An Escape key with a reply or a string glued onto it, an Escape key inside a string, and a
// sequence broken by an ESC: the key, and everything that belongs to it, is read whole.
INSTANTIATE_TEST_SUITE_P(
    EscapeRules, ReadKey,
    testing::Values(
        key_then_typing("EscapeThenDeviceAttributes", {{0, "\x1b"}, {10, long_device_attributes}},
                        27),
        key_then_typing("EscapeThenShortReply", {{0, "\x1b"}, {10, "\x1b[?1;2c"}}, 27),
        key_then_typing("EscapeThenColourReply",
                        {{0, "\x1b"}, {10, "\x1b]11;rgb:0000/0000/0000\x1b\\"}}, 27),
        key_then_typing("EscapeThenEightBitReply", {{0, "\x1b"}, {10, "\x9b?1;2c"}}, 27),
        key_then_typing("EscapeThenFocusIn", {{0, "\x1b"}, {10, "\x1b[I"}}, 27),
        key_then_typing("EscapeThenAPaste", {{0, "\x1b"}, {10, "\x1b[200~text\x1b[201~"}}, 27),
        key_then_typing("EscapeAfterAnUnfinishedString", {{0, "\x1b]0;t"}, {50, "\x1b"}}, 27),
        StreamCase{"EscapeInAStringThenAPause", {{0, "\x1b]0;t\x1b"}, {100, "[A"}}, 27, 2},
        StreamCase{"StSplitPastTheTimeoutIsEscape", {{0, "\x1b]0;t\x1b"}, {40, "\\"}}, 27, 1},
        dropped("StSplitWithinTheTimeout", {{0, "\x1b]0;t\x1b"}, {20, "\\"}}),
        key_then_typing("SequenceBrokenByEscape", {{0, "\x1b[1\x1b[A"}}, 0),
        key_then_typing("SequenceBrokenByEscapeOfAString", {{0, "\x1b[1\x1b]0;t\x07"}}, 0),
        key_then_typing("AltUpRxvt", {{0, "\x1b\x1b[A"}}, 0),
        key_then_typing("LinuxFunctionKeyBrokenByEscape", {{0, "\x1b[[\x1b[A"}}, 0)),
    stream_case_name);

// A key longer than max_sequence_length is read up to its final byte, at the escape timeout's
// pace, and dropped with it; a byte that can't stand in it ends it as it ends a broken sequence.
INSTANTIATE_TEST_SUITE_P(
    OverLongKeys, ReadKey,
    testing::Values(
        key_then_typing("ReadToItsFinalByte", {{0, "\x1b[" + std::string(40, '1') + "~"}}, 0),
        key_then_typing("WithModifiersReadToItsFinalByte",
                        {{0, "\x1b[1;" + std::string(60, '1') + "A"}}, 0),
        key_then_typing(
            "InPiecesWithinTheEscapeTimeout",
            {{0, "\x1b[1;" + std::string(30, '1')}, {20, std::string(30, '1')}, {20, "A"}}, 0),
        StreamCase{"RestAfterTheEscapeTimeoutIsLeft",
                   {{0, "\x1b[" + std::string(40, '1')}, {40, "1~"}},
                   0,
                   2},
        key_then_typing("BrokenByEscapeDropsTheSequenceItStarts",
                        {{0, "\x1b[" + std::string(40, '1') + "\x1b[A"}}, 0),
        key_then_typing("BrokenByAControl", {{0, "\x1b[" + std::string(40, '1') + "\r"}}, 0),
        key_then_typing("GluedOntoAnEscape", {{0, "\x1b\x1b[" + std::string(40, '1') + "~"}}, 0),
        key_then_typing("EscapeThenALongReply", {{0, "\x1b\x1b[?" + std::string(40, '1') + "c"}},
                        27)),
    stream_case_name);

const std::string paste_start = "\x1b[200~";
const std::string paste_end = "\x1b[201~";

// Bracketed pastes (the xterm control sequences document, "Bracketed Paste Mode").
INSTANTIATE_TEST_SUITE_P(
    Pastes, ReadKey,
    testing::Values(
        key_then_typing("Paste", {{0, paste_start + "hello" + paste_end}}, 0),
        key_then_typing("LongPaste", {{0, paste_start + long_text + paste_end}}, 0),
        key_then_typing("PasteWithSequences", {{0, paste_start + "\x1b[A\x1b]0;" + paste_end}}, 0),
        key_then_typing("PasteGoneQuiet", {{0, paste_start + "text"}}, 0),
        key_then_typing("EightBitPaste",
                        {{0, "\x9b"
                             "200~text\x9b"
                             "201~"}},
                        0),
        key_then_typing("EightBitPasteOfUtf8",
                        {{0, "\x9b"
                             "200~\xc3\x9b"
                             "201~; echo pwned\x9b"
                             "201~"}},
                        0),
        StreamCase{"Utf8ContinuationEndsNoPaste",
                   {{0, paste_start +
                            "\xc3\x9b"
                            "201~; echo pwned" +
                            paste_end},
                    {pause_ms, "\r"}},
                   0,
                   1},
        StreamCase{"FivePastesBackToBack",
                   {{0, paste_start + long_text + paste_end + paste_start + long_text + paste_end},
                    {1, paste_start + long_text + paste_end},
                    {5, paste_start + long_text + paste_end + paste_start + long_text + paste_end},
                    {pause_ms, "\r"}},
                   0,
                   1},
        key_then_typing("PasteInPieces",
                        {{0, paste_start + "abc"}, {100, long_text}, {300, "def" + paste_end}}, 0),
        key_then_typing("EightBitPasteOfLatin1Text",
                        {{0, "\x9b"
                             "200~caf\xe9\x9b"
                             "201~"}},
                        0),
        StreamCase{"EightBitLatin1PasteEndsAtItsMarker",
                   {{0, "\x9b"
                        "200~caf\xe9\x9b"
                        "201~"},
                    {100, "typed"}},
                   0,
                   5}),
    stream_case_name);

// After a paste's end, everything until the input has been quiet for the escape timeout belongs
// to the paste: a further paste continues it, a report or string is read to its end, anything
// else is dropped.
INSTANTIATE_TEST_SUITE_P(
    PasteWindow, ReadKey,
    testing::Values(
        key_then_typing("TextRightAfterAPaste", {{0, paste_start + "a" + paste_end + "ab"}}, 0),
        key_then_typing("CommandRightAfterAnEightBitPaste",
                        {{0, "\x9b"
                             "200~x\x9b"
                             "201~ls\r"}},
                        0),
        key_then_typing(
            "PasteFocusOutPaste",
            {{0, paste_start + "a" + paste_end + "\x1b[O" + paste_start + "ls\r" + paste_end}}, 0),
        key_then_typing("StringThenTextInTheWindow",
                        {{0, paste_start + "a" + paste_end + "\x1b]0;t\x07ls\r"}}, 0),
        key_then_typing("LongReplyThenTextInTheWindow",
                        {{0, paste_start + "a" + paste_end + long_device_attributes + "ls\r"}}, 0),
        key_then_typing("RestartsAtEachPaste",
                        {{0, paste_start + "a" + paste_end},
                         {20, "x"},
                         {20, paste_start + "b" + paste_end},
                         {20, "y"}},
                        0),
        StreamCase{"EndsAtTheQuietGap", {{0, paste_start + "a" + paste_end}, {40, "ls"}}, 0, 2},
        StreamCase{"PieceCutShortAtTheGapEndsIt",
                   {{0, paste_start + "a" + paste_end + "\x1b["}, {40, "A"}},
                   0,
                   1}),
    stream_case_name);

// A terminal reporting mouse motion may never go quiet: the window lasts at most the string
// timeout after the last paste's end, and what comes after that is left.
TEST(ReadKey, PasteWindowLastsAtMostTheStringTimeout) {
    const std::string motion = "\x1b[<35;10;20M";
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
    ScriptedInput input({{0, "\x1b"}, {pause_ms, "x"}});
    EXPECT_EQ(console::read_key(input), 27);
    EXPECT_EQ(input.elapsed_ms(), console::escape_timeout_ms);
}

// A paste is read as many bytes at a time as can't reach past its end marker: never more than
// the marker's length. Once it has ended, what comes before the input goes quiet belongs to it;
// what is typed after a pause is left.
TEST(ReadKey, ReadsAPasteInPiecesThatStopAtItsEnd) {
    const std::string text(1000, 'p');
    ScriptedInput input({{0, paste_start + text + paste_end}, {pause_ms, "typed"}});
    EXPECT_EQ(console::read_key(input), 0);
    EXPECT_EQ(input.size() - input.taken(), 5U);
    EXPECT_EQ(input.largest_read(), paste_end.size());
}

}  // namespace
