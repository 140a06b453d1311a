// End-to-end tests of the key input: each key, reply, string and paste typed to the program on a
// pseudo-terminal, whole, split across writes or unfinished, and what it leaves to the shell.
#include "posix_terminal_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace terminal_harness;

// Types `bytes` to a waiting program and checks that they end the wait with `code` and leave the
// terminal as it was: its mode back, nothing echoed, nothing left for the shell to read.
void expect_to_end_the_wait(const std::string &bytes, int code) {
    const Descriptor null_output(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Job job(Options().output_to(null_output.get()));
    ASSERT_TRUE(job.wait_until_raw());
    job.type(bytes);
    EXPECT_EQ(job.exit_code(), code);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "") << "left for the shell to read";
    EXPECT_EQ(job.screen(), "") << "echoed";
}

struct KeyCase {
    const char *name;
    std::string bytes;
    int exit_code;
};

void PrintTo(const KeyCase &key_case, std::ostream *out) {
    *out << key_case.name;
}

class KeyPress : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyPress, EndsTheWaitWithItsCodeAndLeavesTheTerminalAsItWas) {
    expect_to_end_the_wait(GetParam().bytes, GetParam().exit_code);
}

std::vector<KeyCase> keys_cases() {
    return {
        KeyCase{"Letter", "a", 'a'},
        KeyCase{"ShiftLetter", "A", 'A'},
        KeyCase{"Enter", "\r", 13},
        KeyCase{"EscapeAlone", "\033", 27},
        KeyCase{"Backspace", "\177", 8},
        KeyCase{"CtrlC", "\003", 3},
        KeyCase{"CtrlZ", "\032", 26},
        KeyCase{"CtrlBackslash", "\034", 28},
        KeyCase{"CtrlS", "\023", 19},
        KeyCase{"Utf8Latin1", "\303\251", 0xe9},
        KeyCase{"Utf8BeyondLatin1", "\342\202\254", 0},
        KeyCase{"Up", "\033[A", 0},
        KeyCase{"CtrlUp", "\033[1;5A", 0},
        KeyCase{"F1", "\033OP", 0},
        KeyCase{"ShiftF5", "\033[15;2~", 0},
        KeyCase{"LinuxF1", "\033[[A", 0},
        KeyCase{"RxvtShiftInsert", "\033[2$", 0},
        KeyCase{"AltX", "\033x", 0},
        KeyCase{"KeypadSeven", "\033Ow", '7'},
    };
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyPress, testing::ValuesIn(keys_cases()), case_name<KeyCase>);

// Keys in the forms of terminals that report every key unambiguously (the kitty keyboard
// protocol's CSI u, xterm's modifyOtherKeys), in 8-bit and malformed UTF-8 forms, and pastes,
// which are taken whole as one key so that none of their text reaches the shell.
std::vector<KeyCase> protocol_keys_and_pastes_cases() {
    return {
        KeyCase{"CsiUEscape", "\033[27u", 27},                // ESC [ 27 u
        KeyCase{"CsiUCtrlC", "\033[99;5u", 3},                // ESC [ 99 ; 5 u
        KeyCase{"CsiUAltA", "\033[97;3u", 0},                 // ESC [ 97 ; 3 u
        KeyCase{"CsiUShiftA", "\033[97;2u", 'A'},             // ESC [ 97 ; 2 u
        KeyCase{"CsiUEnter", "\033[13u", 13},                 // ESC [ 13 u
        KeyCase{"CsiUBackspace", "\033[127u", 8},             // ESC [ 127 u
        KeyCase{"CsiUKeypadOne", "\033[57400u", '1'},         // ESC [ 57400 u
        KeyCase{"ModifyOtherKeysCtrlC", "\033[27;5;99~", 3},  // ESC [ 27 ; 5 ; 99 ~
        KeyCase{"Utf8C1Up", "\302\233A", 0},                  // C2 9B A
        KeyCase{"OverlongUtf8", "\340\200\257", 0xe0},        // E0 80 AF
        KeyCase{"OldFormCtrlF3", "\033[1;5R", 0},             // ESC [ 1 ; 5 R
        KeyCase{"BracketedPaste", "\033[200~echo pwned\r\033[201~", 0},
        KeyCase{"LongBracketedPaste",
                "\033[200~" + std::string(5000, 'p') + "\recho pwned\r\033[201~", 0},
    };
}

INSTANTIATE_TEST_SUITE_P(ProtocolKeysAndPastes, KeyPress,
                         testing::ValuesIn(protocol_keys_and_pastes_cases()), case_name<KeyCase>);

// Keys of terminals in other modes, and the rules for ESC: an Escape key with a reply or string
// glued onto it, and a sequence broken by ESC, are read whole; a paste ends only at the end
// marker of its own form, so that a U+00DB (C3 9B) in it followed by 201~ ends nothing.
std::vector<KeyCase> escape_rules_and_other_modes_cases() {
    return {
        KeyCase{"RxvtShiftRight", "\033[c", 0},                  // ESC [ c
        KeyCase{"RxvtEightBitShiftRight", "\233c", 0},           // 9B c
        KeyCase{"XtermModifyCursorKeysThree", "\033[>1;5A", 0},  // ESC [ > 1 ; 5 A
        KeyCase{"XtermModifyFunctionKeysThree", "\033[>15;2~", 0},
        KeyCase{"XtermShiftF3ModifyFunctionKeysOne", "\033[2R", 0},  // ESC [ 2 R
        KeyCase{"EscapeThenDeviceAttributes", "\033\033[?64;1;2;6;9;15;16;17;18;21;22;28;29c", 27},
        KeyCase{"EscapeThenColourReply", "\033\033]11;rgb:0000/0000/0000\033\\", 27},
        KeyCase{"SequenceBrokenByEscape", "\033[1\033[A", 0},  // ESC [ 1 ESC [ A
        KeyCase{"PasteWithUtf8ContinuationLikeItsEnd",
                "\033[200~\303\233201~; echo pwned\r\033[201~", 0},
    };
}

INSTANTIATE_TEST_SUITE_P(EscapeRulesAndOtherModes, KeyPress,
                         testing::ValuesIn(escape_rules_and_other_modes_cases()),
                         case_name<KeyCase>);

// What the terminal writes at once after a paste's end belongs to the paste (a further paste, a
// report between two, or text); a key longer than the sequence bound is read to its final byte;
// and ESC [ [ broken by an ESC is a broken sequence, whose ESC starts a sequence read whole.
std::vector<KeyCase> paste_window_and_long_keys_cases() {
    return {
        KeyCase{"TextRightAfterAPaste", "\033[200~a\033[201~ab", 0},
        KeyCase{"CommandRightAfterAnEightBitPaste", "\233200~x\233201~ls\r", 0},
        KeyCase{"PasteFocusOutPaste", "\033[200~a\033[201~\033[O\033[200~ls\r\033[201~", 0},
        KeyCase{"EightBitPasteOfLatin1Text", "\233200~caf\351\233201~", 0},
        KeyCase{"OverLongKey", "\033[" + std::string(40, '1') + "~", 0},
        KeyCase{"OverLongKeyWithModifiers", "\033[1;" + std::string(60, '1') + "A", 0},
        KeyCase{"OverLongKeyBrokenByEscape", "\033[" + std::string(40, '1') + "\033[A", 0},
        KeyCase{"LinuxFunctionKeyBrokenByEscape", "\033[[\033[A", 0},
    };
}

INSTANTIATE_TEST_SUITE_P(PasteWindowAndLongKeys, KeyPress,
                         testing::ValuesIn(paste_window_and_long_keys_cases()), case_name<KeyCase>);

// A terminal left in win32 input mode sends each key event as a record ESC [ Vk ; Sc ; Uc ; Kd ;
// Cs ; Rc _: the key presses that yield a code end the wait, and a character composed with Alt
// and the keypad, or beyond the Basic Multilingual Plane in two records, is read whole.
std::vector<KeyCase> win32_input_mode_cases() {
    return {
        KeyCase{"Win32Letter", "\033[65;30;97;1;0;1_", 'a'},
        KeyCase{"Win32ShiftA", "\033[16;42;0;1;16;1_\033[65;30;65;1;16;1_", 'A'},
        KeyCase{"Win32CtrlC", "\033[17;29;0;1;8;1_\033[67;46;3;1;8;1_", 3},
        KeyCase{"Win32AltKeypadComposition",
                "\033[18;56;0;1;34;1_\033[96;82;0;1;34;1_\033[96;82;0;0;34;1_"
                "\033[98;80;0;1;34;1_\033[98;80;0;0;34;1_\033[99;81;0;1;34;1_"
                "\033[99;81;0;0;34;1_\033[99;81;0;1;34;1_\033[99;81;0;0;34;1_"
                "\033[18;56;233;0;32;1_",
                0xe9},
        KeyCase{"Win32SurrogatePair",
                "\033[0;0;55357;1;0;1_\033[0;0;55357;0;0;1_\033[0;0;56832;1;0;1_", 0},
        KeyCase{"Win32PairBrokenByARecord", "\033[0;0;55357;1;0;1_\033[65;30;97;1;0;1_", 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Win32InputMode, KeyPress, testing::ValuesIn(win32_input_mode_cases()),
                         case_name<KeyCase>);

// Replies of the terminal to queries that some other program sent, and key reports that are not
// presses: each is taken whole and skipped, and the key after it ends the wait.
struct IgnoredCase {
    const char *name;
    std::string bytes;
};

void PrintTo(const IgnoredCase &ignored_case, std::ostream *out) {
    *out << ignored_case.name;
}

class IgnoredInput : public testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredInput, IsTakenWholeAndTheNextKeyEndsTheWait) {
    expect_to_end_the_wait(GetParam().bytes + "k", 'k');
}

std::vector<IgnoredCase> replies_and_reports_cases() {
    return {
        IgnoredCase{"OscColourReply", "\033]11;rgb:ffff/ffff/ffff\033\\"},  // ESC ] 11 ; ... ST
        IgnoredCase{"OscEndedByBel", "\033]10;rgb:0/0/0\007"},              // ESC ] 10 ; ... BEL
        IgnoredCase{"DcsReply", "\033P1$r0m\033\\"},                        // ESC P 1 $ r 0 m ST
        IgnoredCase{"ApcReply", "\033_Gi=1;OK\033\\"},                      // ESC _ G i=1;OK ST
        IgnoredCase{"LongOsc", "\033]0;" + std::string(5000, 't') + "\033\\"},  // ESC ] 0 ; ...
        IgnoredCase{"EightBitOsc", "\2350;t\234"},                              // 9D 0 ; t 9C
        IgnoredCase{"Utf8C1Osc", "\302\2350;t\302\234"},                        // C2 9D 0 ; t C2 9C
        IgnoredCase{"ModeReport", "\033[?2004;2$y"},                  // ESC [ ? 2004 ; 2 $ y
        IgnoredCase{"DeviceAttributes", "\033[?62;22c"},              // ESC [ ? 62 ; 22 c
        IgnoredCase{"SecondaryDeviceAttributes", "\033[>41;354;0c"},  // ESC [ > 41 ; 354 ; 0 c
        IgnoredCase{"StatusReport", "\033[0n"},                       // ESC [ 0 n
        IgnoredCase{"CursorPositionReport", "\033[24;80R"},           // ESC [ 24 ; 80 R
        IgnoredCase{"CsiUKeyRelease", "\033[97;1:3u"},                // ESC [ 97 ; 1 : 3 u
        IgnoredCase{"CsiUShiftAlone", "\033[57441;2u"},               // ESC [ 57441 ; 2 u
        IgnoredCase{"CsiUKeypadFiveWithoutNumLock", "\033[57427u"},   // ESC [ 57427 u
        IgnoredCase{"DollarWithoutANumber", "\033[$y"},               // ESC [ $ y
        IgnoredCase{"MouseUtf8Coordinates", "\033[M \303\200!"},      // ESC [ M 20 C3 80 21
        IgnoredCase{"StrayEightBitSt", "\234"},                       // 9C
        IgnoredCase{"StrayUtf8St", "\302\234"},                       // C2 9C
        // In a string opened by a raw 8-bit introducer, a 9C within a UTF-8 character is text.
        IgnoredCase{"EightBitOscWithACharacterEndingIn9C", "\235a\304\234b\007"},
        IgnoredCase{"EightBitDcsWithACharacterEndingIn9C", "\220\303\234MA\033\\"},
        IgnoredCase{"Win32ShiftAlone", "\033[16;42;0;1;16;1_"},
        IgnoredCase{"Win32Release", "\033[65;30;97;0;0;1_"},
        IgnoredCase{"Win32KeypadFiveWithoutNumLock", "\033[12;76;0;1;0;1_"},
    };
}

INSTANTIATE_TEST_SUITE_P(RepliesAndReports, IgnoredInput,
                         testing::ValuesIn(replies_and_reports_cases()), case_name<IgnoredCase>);

TEST(KeyWait, ReportsThatAreNoKeysDoNotEndIt) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\033[I");         // focus in
    job.type("\033[<0;12;5M");  // mouse press
    job.type("\033[E");         // keypad 5 with Num Lock off
    EXPECT_TRUE(job.still_waiting(200ms));
    job.type("k");
    EXPECT_EQ(job.exit_code(), 'k');
    EXPECT_EQ(job.unread_input(), "");
}

// A string that never ends (the rest of a reply lost) is dropped once the terminal has been quiet
// for a while, so the wait is not stuck in it.
TEST(KeyWait, AStringLeftUnfinishedIsDroppedAfterSilence) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\033]11;rgb");
    // Four times the program's half second of quiet: longer than needed holds on a slow machine.
    EXPECT_TRUE(job.still_waiting(2s));
    job.type("k");
    EXPECT_EQ(job.exit_code(), 'k');
    EXPECT_EQ(job.unread_input(), "");
}

// An ESC that ends an unfinished string is timed as any ESC: with nothing after it, it is the
// Escape key, 30 ms later, not dropped with the string after its half second of quiet.
TEST(KeyWait, EscapeAfterAnUnfinishedStringIsTheEscapeKey) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\033]0;t");
    std::this_thread::sleep_for(50ms);
    job.type("\033");
    EXPECT_EQ(job.exit_code(), 27);
    EXPECT_EQ(job.unread_input(), "");
}

// A terminal may hand a large selection over as several pastes back to back (st does, with 8 KiB
// in five): they are one paste, and none of their text reaches the shell. They are written at
// once, as the terminal writes them; the pseudo-terminal holds them all whatever the scheduling.
TEST(KeyWait, PastesBackToBackAreOnePaste) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    const std::string paste = "\033[200~" + std::string(1638, 'p') + "\recho pwned\r\033[201~";
    job.type(paste + paste + paste + paste + paste);
    EXPECT_EQ(job.exit_code(), 0);
    EXPECT_EQ(job.unread_input(), "");
}

// A Latin-1 8-bit paste ends at its marker (E9 9B is no character), not half a second later: the
// wait is over long before the string timeout has passed.
TEST(KeyWait, EightBitPasteOfLatin1TextEndsAtItsMarker) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\233200~caf\351\233201~");
    EXPECT_FALSE(job.still_waiting(400ms)) << "the paste's end marker was missed";
    EXPECT_EQ(job.exit_code(), 0);
    EXPECT_EQ(job.unread_input(), "");
}

// A terminal reporting mouse motion may never go quiet: the window after a paste closes at the
// latest half a second after the paste's end, and the wait ends while the reports go on.
TEST(KeyWait, PasteWindowEndsWhileMouseMotionGoesOn) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\033[200~a\033[201~");
    bool ended = false;
    for (int report = 0; report < 200 && !ended; ++report) {
        job.type("\033[<35;10;20M");
        ended = !job.still_waiting(20ms);
    }
    EXPECT_TRUE(ended) << "the wait went on as long as the reports";
    EXPECT_EQ(job.exit_code(), 0);
}

// The program reads the first part alone and must take the second as the rest of the same key.
// Its 30 ms for the next byte can't start before the first write, so a second write done within
// 20 ms of that must reach it in time, however late either side is scheduled. A run in which the
// test itself was held up for longer between its writes shows nothing either way and is tried
// again.
TEST(KeyWait, TakesASequenceSplitAcrossWritesAsOneKey) {
    constexpr auto gap = 5ms;  // time for the program to read the first part
    constexpr auto most_between_parts = 20ms;
    constexpr int attempts = 20;
    for (const std::array<const char *, 2> &parts :
         {std::array<const char *, 2>{"\033", "[A"}, std::array<const char *, 2>{"\033[1;", "5C"},
          std::array<const char *, 2>{"\342\202", "\254"}}) {
        bool conclusive = false;
        for (int attempt = 0; attempt < attempts && !conclusive; ++attempt) {
            Job job;
            ASSERT_TRUE(job.wait_until_raw());
            const auto start = std::chrono::steady_clock::now();
            job.type(parts[0]);
            std::this_thread::sleep_for(gap);
            job.type(parts[1]);
            conclusive = std::chrono::steady_clock::now() - start < most_between_parts;
            const int code = job.exit_code();
            const std::string left = job.unread_input();
            if (conclusive) {
                EXPECT_EQ(code, 0) << parts[1];
                EXPECT_EQ(left, "") << parts[1];
            }
        }
        EXPECT_TRUE(conclusive) << parts[1] << ": the test was held up in every attempt";
    }
}

TEST(KeyWait, LeavesTheKeysTypedAfterTheFirstToTheShell) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\033[Dls\r");
    EXPECT_EQ(job.exit_code(), 0);
    EXPECT_EQ(job.unread_input(), "ls\r");
}

TEST(KeyWait, UnterminatedSequenceDoesNotHang) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\033[" + std::string(200, '1'));
    EXPECT_EQ(job.exit_code(), 0);
}

// Started by a parent that leaves many descriptors open, the program has its terminal past
// FD_SETSIZE, and it still tells a sequence and a character from a lone Escape.
class TerminalPastFdSetsize : public testing::TestWithParam<KeyCase> {};

TEST_P(TerminalPastFdSetsize, TakesTheWholeKey) {
#if defined(__APPLE__)
    GTEST_SKIP() << "on macOS the wait uses select, which can't watch a descriptor past FD_SETSIZE";
#endif
    if (!descriptors_past_fd_setsize_allowed()) {
        GTEST_SKIP() << "the descriptor limit is below " << descriptors_needed;
    }
    Options options;
    options.terminal_past_fd_setsize = true;
    Job job(options);
    ASSERT_TRUE(job.wait_until_raw());
    job.type(GetParam().bytes);
    EXPECT_EQ(job.exit_code(), GetParam().exit_code);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "") << "left for the shell to read";
}

std::vector<KeyCase> keys_terminal_past_fd_setsize_cases() {
    return {
        KeyCase{"Up", "\033[A", 0},
        KeyCase{"Utf8Latin1", "\303\251", 0xe9},
        KeyCase{"EscapeAlone", "\033", 27},
    };
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalPastFdSetsize,
                         testing::ValuesIn(keys_terminal_past_fd_setsize_cases()),
                         case_name<KeyCase>);

}  // namespace
