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
        key_then_typing("AltUpRxvt", {{0, "\x1b\x1b[A"}}, 0)),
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
                        {{0, paste_start + "abc"}, {100, long_text}, {300, "def" + paste_end}}, 0)),
    stream_case_name);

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
