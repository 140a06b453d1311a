// End-to-end tests of the key input: each key, reply, string and paste typed to the program on a
// pseudo-terminal, whole, split across writes or unfinished, and what it leaves to the shell.
#include "byte_notation.h"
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

using byte_notation::bytes_of;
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
        KeyCase{"Letter", bytes_of("a"), 'a'},
        KeyCase{"ShiftLetter", bytes_of("A"), 'A'},
        KeyCase{"Enter", bytes_of("CR"), 13},
        KeyCase{"EscapeAlone", bytes_of("ESC"), 27},
        KeyCase{"Backspace", bytes_of("DEL"), 8},
        KeyCase{"CtrlC", bytes_of("^C"), 3},
        KeyCase{"CtrlZ", bytes_of("^Z"), 26},
        KeyCase{"CtrlBackslash", bytes_of("^\\"), 28},
        KeyCase{"CtrlS", bytes_of("^S"), 19},
        KeyCase{"Utf8Latin1", bytes_of("C3 A9"), 0xe9},
        KeyCase{"Utf8BeyondLatin1", bytes_of("E2 82 AC"), 0},
        KeyCase{"Up", bytes_of("ESC [ A"), 0},
        KeyCase{"CtrlUp", bytes_of("ESC [ 1;5 A"), 0},
        KeyCase{"F1", bytes_of("ESC O P"), 0},
        KeyCase{"ShiftF5", bytes_of("ESC [ 15;2 ~"), 0},
        KeyCase{"LinuxF1", bytes_of("ESC [ [ A"), 0},
        KeyCase{"RxvtShiftInsert", bytes_of("ESC [ 2 $"), 0},
        KeyCase{"AltX", bytes_of("ESC x"), 0},
        KeyCase{"KeypadSeven", bytes_of("ESC O w"), '7'},
    };
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyPress, testing::ValuesIn(keys_cases()), case_name<KeyCase>);

// Keys in the forms of terminals that report every key unambiguously (the progressive keyboard
// protocol, xterm's modifyOtherKeys), in 8-bit and malformed UTF-8 forms, and pastes, which are
// taken whole as one key so that none of their text reaches the shell.
std::vector<KeyCase> protocol_keys_and_pastes_cases() {
    return {
        KeyCase{"ProgressiveEscape", bytes_of("ESC [ 27 u"), 27},
        KeyCase{"ProgressiveCtrlC", bytes_of("ESC [ 99;5 u"), 3},
        KeyCase{"ProgressiveAltA", bytes_of("ESC [ 97;3 u"), 0},
        KeyCase{"ProgressiveShiftA", bytes_of("ESC [ 97;2 u"), 'A'},
        KeyCase{"ProgressiveEnter", bytes_of("ESC [ 13 u"), 13},
        KeyCase{"ProgressiveBackspace", bytes_of("ESC [ 127 u"), 8},
        KeyCase{"ProgressiveKeypadOne", bytes_of("ESC [ 57400 u"), '1'},
        KeyCase{"ModifyOtherKeysCtrlC", bytes_of("ESC [ 27;5;99 ~"), 3},
        KeyCase{"Utf8C1Up", bytes_of("C2 9B A"), 0},
        KeyCase{"OverlongUtf8", bytes_of("E0 80 AF"), 0xe0},
        KeyCase{"OldFormCtrlF3", bytes_of("ESC [ 1;5 R"), 0},
        KeyCase{"BracketedPaste", bytes_of("ESC [ 200 ~ echo SP pwned CR ESC [ 201 ~"), 0},
        KeyCase{"LongBracketedPaste",
                bytes_of("ESC [ 200 ~") + std::string(5000, 'p') +
                    bytes_of("CR echo SP pwned CR ESC [ 201 ~"),
                0},
    };
}

INSTANTIATE_TEST_SUITE_P(ProtocolKeysAndPastes, KeyPress,
                         testing::ValuesIn(protocol_keys_and_pastes_cases()), case_name<KeyCase>);

// Keys of terminals in other modes, and the rules for ESC: an Escape key with a reply or string
// glued onto it, and a sequence broken by ESC, are read whole; a paste ends only at the end
// marker of its own form, so that a U+00DB (C3 9B) in it followed by 201~ ends nothing.
std::vector<KeyCase> escape_rules_and_other_modes_cases() {
    return {
        KeyCase{"RxvtShiftRight", bytes_of("ESC [ c"), 0},
        KeyCase{"RxvtEightBitShiftRight", bytes_of("9B c"), 0},
        KeyCase{"XtermModifyCursorKeysThree", bytes_of("ESC [ > 1;5 A"), 0},
        KeyCase{"XtermModifyFunctionKeysThree", bytes_of("ESC [ > 15;2 ~"), 0},
        KeyCase{"XtermShiftF3ModifyFunctionKeysOne", bytes_of("ESC [ 2 R"), 0},
        KeyCase{"EscapeThenDeviceAttributes",
                bytes_of("ESC ESC [ ? 64;1;2;6;9;15;16;17;18;21;22;28;29 c"), 27},
        KeyCase{"EscapeThenColourReply", bytes_of("ESC ESC ] 11;rgb:0000/0000/0000 ESC \\"), 27},
        KeyCase{"SequenceBrokenByEscape", bytes_of("ESC [ 1 ESC [ A"), 0},
        KeyCase{"PasteWithUtf8ContinuationLikeItsEnd",
                bytes_of("ESC [ 200 ~ C3 9B 201~; SP echo SP pwned CR ESC [ 201 ~"), 0},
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
        KeyCase{"TextRightAfterAPaste", bytes_of("ESC [ 200 ~ a ESC [ 201 ~ ab"), 0},
        KeyCase{"CommandRightAfterAnEightBitPaste", bytes_of("9B 200 ~ x 9B 201 ~ ls CR"), 0},
        KeyCase{"PasteFocusOutPaste",
                bytes_of("ESC [ 200 ~ a ESC [ 201 ~ ESC [ O ESC [ 200 ~ ls CR ESC [ 201 ~"), 0},
        KeyCase{"EightBitPasteOfLatin1Text", bytes_of("9B 200 ~ caf E9 9B 201 ~"), 0},
        KeyCase{"OverLongKey", bytes_of("ESC [") + std::string(40, '1') + "~", 0},
        KeyCase{"OverLongKeyWithModifiers", bytes_of("ESC [ 1;") + std::string(60, '1') + "A", 0},
        KeyCase{"OverLongKeyBrokenByEscape",
                bytes_of("ESC [") + std::string(40, '1') + bytes_of("ESC [ A"), 0},
        KeyCase{"LinuxFunctionKeyBrokenByEscape", bytes_of("ESC [ [ ESC [ A"), 0},
    };
}

INSTANTIATE_TEST_SUITE_P(PasteWindowAndLongKeys, KeyPress,
                         testing::ValuesIn(paste_window_and_long_keys_cases()), case_name<KeyCase>);

// A terminal left in win32 input mode sends each key event as a record ESC [ Vk ; Sc ; Uc ; Kd ;
// Cs ; Rc _: the key presses that yield a code end the wait, and a character composed with Alt
// and the keypad, or beyond the Basic Multilingual Plane in two records, is read whole.
std::vector<KeyCase> win32_input_mode_cases() {
    return {
        KeyCase{"Win32Letter", bytes_of("ESC [ 65;30;97;1;0;1 _"), 'a'},
        KeyCase{"Win32ShiftA", bytes_of("ESC [ 16;42;0;1;16;1 _ ESC [ 65;30;65;1;16;1 _"), 'A'},
        KeyCase{"Win32CtrlC", bytes_of("ESC [ 17;29;0;1;8;1 _ ESC [ 67;46;3;1;8;1 _"), 3},
        KeyCase{"Win32AltKeypadComposition",
                bytes_of("ESC [ 18;56;0;1;34;1 _"                          // Alt
                         " ESC [ 96;82;0;1;34;1 _ ESC [ 96;82;0;0;34;1 _"  // keypad 0
                         " ESC [ 98;80;0;1;34;1 _ ESC [ 98;80;0;0;34;1 _"  // keypad 2
                         " ESC [ 99;81;0;1;34;1 _ ESC [ 99;81;0;0;34;1 _"  // keypad 3
                         " ESC [ 99;81;0;1;34;1 _ ESC [ 99;81;0;0;34;1 _"  // keypad 3
                         " ESC [ 18;56;233;0;32;1 _"),                     // Alt up with é
                0xe9},
        KeyCase{"Win32SurrogatePair",
                bytes_of("ESC [ 0;0;55357;1;0;1 _ ESC [ 0;0;55357;0;0;1 _ ESC [ 0;0;56832;1;0;1 _"),
                0},
        KeyCase{"Win32PairBrokenByARecord",
                bytes_of("ESC [ 0;0;55357;1;0;1 _ ESC [ 65;30;97;1;0;1 _"), 0},
        // With Num Lock off xterm.js sends the keypad's keys with their own virtual keys and no
        // character: the cursor and editing keys printed on them (keypad 5 is below).
        KeyCase{"Win32KeypadHomeWithoutNumLock", bytes_of("ESC [ 103;71;0;1;0;1 _"), 0},
        KeyCase{"Win32KeypadUpWithoutNumLock", bytes_of("ESC [ 104;72;0;1;0;1 _"), 0},
        KeyCase{"Win32KeypadPageDownWithoutNumLock", bytes_of("ESC [ 99;81;0;1;0;1 _"), 0},
        KeyCase{"Win32KeypadInsertWithoutNumLock", bytes_of("ESC [ 96;82;0;1;0;1 _"), 0},
        KeyCase{"Win32KeypadDeleteWithoutNumLock", bytes_of("ESC [ 110;83;0;1;0;1 _"), 0},
        // With Num Lock on, the digit; xterm.js never sets Num Lock in the state.
        KeyCase{"Win32KeypadSevenWithNumLock", bytes_of("ESC [ 103;71;55;1;0;1 _"), '7'},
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
        IgnoredCase{"OscColourReply", bytes_of("ESC ] 11;rgb:ffff/ffff/ffff ESC \\")},
        IgnoredCase{"OscEndedByBel", bytes_of("ESC ] 10;rgb:0/0/0 BEL")},
        IgnoredCase{"DcsReply", bytes_of("ESC P 1$r0m ESC \\")},
        IgnoredCase{"ApcReply", bytes_of("ESC _ Gi=1;OK ESC \\")},
        IgnoredCase{"LongOsc", bytes_of("ESC ] 0;") + std::string(5000, 't') + bytes_of("ESC \\")},
        IgnoredCase{"EightBitOsc", bytes_of("9D 0;t 9C")},
        IgnoredCase{"Utf8C1Osc", bytes_of("C2 9D 0;t C2 9C")},
        IgnoredCase{"ModeReport", bytes_of("ESC [ ? 2004;2 $ y")},
        IgnoredCase{"DeviceAttributes", bytes_of("ESC [ ? 62;22 c")},
        IgnoredCase{"SecondaryDeviceAttributes", bytes_of("ESC [ > 41;354;0 c")},
        IgnoredCase{"StatusReport", bytes_of("ESC [ 0 n")},
        IgnoredCase{"CursorPositionReport", bytes_of("ESC [ 24;80 R")},
        IgnoredCase{"ProgressiveKeyRelease", bytes_of("ESC [ 97;1:3 u")},
        IgnoredCase{"ProgressiveShiftAlone", bytes_of("ESC [ 57441;2 u")},
        IgnoredCase{"ProgressiveKeypadFiveWithoutNumLock", bytes_of("ESC [ 57427 u")},
        IgnoredCase{"DollarWithoutANumber", bytes_of("ESC [ $ y")},
        IgnoredCase{"MouseUtf8Coordinates", bytes_of("ESC [ M SP C3 80 !")},
        IgnoredCase{"StrayEightBitSt", bytes_of("9C")},
        IgnoredCase{"StrayUtf8St", bytes_of("C2 9C")},
        // In a string opened by a raw 8-bit introducer, a 9C within a UTF-8 character is text.
        IgnoredCase{"EightBitOscWithACharacterEndingIn9C", bytes_of("9D a C4 9C b BEL")},
        IgnoredCase{"EightBitDcsWithACharacterEndingIn9C", bytes_of("90 C3 9C MA ESC \\")},
        IgnoredCase{"Win32ShiftAlone", bytes_of("ESC [ 16;42;0;1;16;1 _")},
        IgnoredCase{"Win32Release", bytes_of("ESC [ 65;30;97;0;0;1 _")},
        IgnoredCase{"Win32KeypadFiveWithoutNumLock", bytes_of("ESC [ 12;76;0;1;0;1 _")},
        IgnoredCase{"Win32KeypadFiveAsTheKeypadsKeyWithoutNumLock",
                    bytes_of("ESC [ 101;76;0;1;0;1 _ ESC [ 101;76;0;0;0;1 _")},
    };
}

INSTANTIATE_TEST_SUITE_P(RepliesAndReports, IgnoredInput,
                         testing::ValuesIn(replies_and_reports_cases()), case_name<IgnoredCase>);

// A string opened by a raw 8-bit introducer, then a key and what the user types next, all at once:
// the string ends at a 9C that no valid UTF-8 character can hold after the bytes before it (after
// F4 only 80 to 8F may follow; F6, ö in Latin-1, starts none), without a byte after it read to
// tell, so the key's bytes are the key and the typing after it is left for the shell. A 9C that
// a character may hold (U+2714 is E2 9C 94, U+D700 ED 9C 80) is text.
struct KeyAfterAStringCase {
    const char *name;
    std::string bytes;
    int exit_code;
    std::string left;
};

void PrintTo(const KeyAfterAStringCase &key_case, std::ostream *out) {
    *out << key_case.name;
}

class KeyAfterAString : public testing::TestWithParam<KeyAfterAStringCase> {};

TEST_P(KeyAfterAString, EndsTheWaitAndLeavesWhatFollows) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type(GetParam().bytes);
    EXPECT_EQ(job.exit_code(), GetParam().exit_code);
    EXPECT_EQ(job.unread_input(), GetParam().left);
}

std::vector<KeyAfterAStringCase> key_after_a_string_cases() {
    return {
        {"ApcWith9CAfterF4", bytes_of("9F C2 94 F4 9C 97 ="), 0x97, "="},
        {"Latin1OscWith9CAfterF6", bytes_of("9D 2;sch F6 9C A3 ="), 0xa3, "="},
        {"OscWith9CInACharacter", bytes_of("9D 2; E2 9C 94 9C A3 ="), 0xa3, "="},
        {"OscWith9CAfterEd", bytes_of("9D 2; ED 9C 80 9C A3 ="), 0xa3, "="},
        {"EightBitPasteWith9BAfterF0", bytes_of("9B 200~ F0 9B 80 80 9B 201~"), 0, ""},
        {"EightBitPasteEndingAfterF4", bytes_of("9B 200~ h F4 9B 201~"), 0, ""},
    };
}

INSTANTIATE_TEST_SUITE_P(EightBitText, KeyAfterAString,
                         testing::ValuesIn(key_after_a_string_cases()),
                         case_name<KeyAfterAStringCase>);

TEST(KeyWait, ReportsThatAreNoKeysDoNotEndIt) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type(bytes_of("ESC [ I"));           // focus in
    job.type(bytes_of("ESC [ < 0;12;5 M"));  // mouse press
    job.type(bytes_of("ESC [ E"));           // keypad 5 with Num Lock off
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
    job.type(bytes_of("ESC ] 11;rgb"));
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
    job.type(bytes_of("ESC ] 0;t"));
    std::this_thread::sleep_for(50ms);
    job.type(bytes_of("ESC"));
    EXPECT_EQ(job.exit_code(), 27);
    EXPECT_EQ(job.unread_input(), "");
}

// A terminal may hand a large selection over as several pastes back to back (st does, with 8 KiB
// in five): they are one paste, and none of their text reaches the shell. They are written at
// once, as the terminal writes them; the pseudo-terminal holds them all whatever the scheduling.
TEST(KeyWait, PastesBackToBackAreOnePaste) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    const std::string paste = bytes_of("ESC [ 200 ~") + std::string(1638, 'p') +
                              bytes_of("CR echo SP pwned CR ESC [ 201 ~");
    job.type(paste + paste + paste + paste + paste);
    EXPECT_EQ(job.exit_code(), 0);
    EXPECT_EQ(job.unread_input(), "");
}

// A Latin-1 8-bit paste ends at its marker (E9 9B is no character), not half a second later: the
// wait is over long before the string timeout has passed.
TEST(KeyWait, EightBitPasteOfLatin1TextEndsAtItsMarker) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type(bytes_of("9B 200 ~ caf E9 9B 201 ~"));
    EXPECT_FALSE(job.still_waiting(400ms)) << "the paste's end marker was missed";
    EXPECT_EQ(job.exit_code(), 0);
    EXPECT_EQ(job.unread_input(), "");
}

// A terminal reporting mouse motion may never go quiet: the window after a paste closes at the
// latest half a second after the paste's end, and the wait ends while the reports go on.
TEST(KeyWait, PasteWindowEndsWhileMouseMotionGoesOn) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type(bytes_of("ESC [ 200 ~ a ESC [ 201 ~"));
    bool ended = false;
    for (int report = 0; report < 200 && !ended; ++report) {
        job.type(bytes_of("ESC [ < 35;10;20 M"));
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
         {std::array<const char *, 2>{"ESC", "[ A"}, std::array<const char *, 2>{"ESC [ 1;", "5 C"},
          std::array<const char *, 2>{"E2 82", "AC"}}) {
        bool conclusive = false;
        for (int attempt = 0; attempt < attempts && !conclusive; ++attempt) {
            Job job;
            ASSERT_TRUE(job.wait_until_raw());
            const auto start = std::chrono::steady_clock::now();
            job.type(bytes_of(parts[0]));
            std::this_thread::sleep_for(gap);
            job.type(bytes_of(parts[1]));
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
    job.type(bytes_of("ESC [ D ls CR"));
    EXPECT_EQ(job.exit_code(), 0);
    EXPECT_EQ(job.unread_input(), bytes_of("ls CR"));
}

TEST(KeyWait, UnterminatedSequenceDoesNotHang) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type(bytes_of("ESC [") + std::string(200, '1'));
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
    Job job(Options().with_terminal_past_fd_setsize());
    ASSERT_TRUE(job.wait_until_raw());
    job.type(GetParam().bytes);
    EXPECT_EQ(job.exit_code(), GetParam().exit_code);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "") << "left for the shell to read";
}

std::vector<KeyCase> keys_terminal_past_fd_setsize_cases() {
    return {
        KeyCase{"Up", bytes_of("ESC [ A"), 0},
        KeyCase{"Utf8Latin1", bytes_of("C3 A9"), 0xe9},
        KeyCase{"EscapeAlone", bytes_of("ESC"), 27},
    };
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalPastFdSetsize,
                         testing::ValuesIn(keys_terminal_past_fd_setsize_cases()),
                         case_name<KeyCase>);

// A C1 introducer that breaks a key, 8-bit or sent as UTF-8, starts what it starts, as an ESC
// does, and that is read whole with the key; a UTF-8 lead takes the bytes it claims, five or six
// for F8 to FD; an over-long reply glued onto an Escape is read to its end with the Escape key.
std::vector<KeyCase> introducers_utf8_leads_and_long_replies_cases() {
    const std::string pasted = bytes_of("200~ CR echo SP pwned CR");
    const std::string ones(40, '1');
    return {
        KeyCase{"KeyBrokenByAnEightBitPaste",
                bytes_of("ESC [ 1; 9B") + pasted + bytes_of("9B 201~"), 0},
        KeyCase{"KeyBrokenByAUtf8Paste",
                bytes_of("ESC [ 1; C2 9B") + pasted + bytes_of("C2 9B 201~"), 0},
        KeyCase{"KeyBrokenByAnEightBitOsc", bytes_of("ESC [ 1 9D 0;t BEL"), 0},
        KeyCase{"KeyBrokenByAUtf8Osc", bytes_of("ESC [ 1 C2 9D 0;t BEL"), 0},
        KeyCase{"KeyBrokenByAnEightBitCsi", bytes_of("ESC [ 1 9B A"), 0},
        KeyCase{"KeyBrokenByAUtf8Csi", bytes_of("ESC [ 1 C2 9B A"), 0},
        KeyCase{"KeyBrokenByAC2AndAByte", bytes_of("ESC [ 1 C2 x"), 0},
        KeyCase{"SingleShiftBrokenByAnEightBitSs3", bytes_of("ESC O 1 8F P"), 0},
        KeyCase{"AfterAnAltEscapeBrokenByEightBitCsi", bytes_of("ESC ESC [ 1 9B A"), 0},
        KeyCase{"OverLongKeyBrokenByAUtf8Csi", bytes_of("ESC [ " + ones + " C2 9B A"), 0},
        KeyCase{"Utf8LeadF8TakesFive", bytes_of("F8 88 80 80 80"), 248},
        KeyCase{"Utf8LeadFbTakesFive", bytes_of("FB BF BF BF BF"), 251},
        KeyCase{"Utf8LeadFcTakesSix", bytes_of("FC 84 80 80 80 80"), 252},
        KeyCase{"Utf8LeadF5TakesFour", bytes_of("F5 80 80 80"), 245},
        KeyCase{"EscapeThenManyFeatures", bytes_of("ESC ESC [ ? 64;1;2;6;9;15;16;17;18;21;22;28 c"),
                27},
        KeyCase{"EscapeThenAnOverLongReply", bytes_of("ESC ESC [ ? " + ones + " c"), 27},
        KeyCase{"OverLongReplyAfterABrokenKey", bytes_of("ESC [ 1 C2 9B ? " + ones + " c"), 0},
    };
}

INSTANTIATE_TEST_SUITE_P(IntroducersUtf8LeadsAndLongReplies, KeyPress,
                         testing::ValuesIn(introducers_utf8_leads_and_long_replies_cases()),
                         case_name<KeyCase>);

}  // namespace
