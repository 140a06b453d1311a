// End-to-end tests of the Windows program: it runs on this test's console, the test injects
// input events into the console's input buffer and checks the exit code and the console mode.
// The console, the events and the program are the harness's (windows_console_harness.h).
#include "expected_rows.h"
#include "windows_console_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace console_harness;

class Output : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(output.get(), INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        DeleteFileW(path.c_str());
    }
    std::wstring path = temporary_path(L"stdout");
    FileHandle output = open_output(path);
};

TEST_F(Output, ToAFileHoldsExactlyTheEightRowsWithCrlfLineEnds) {
    ConsoleInput console;
    Program program(output.get());
    ASSERT_TRUE(console.wait_until_raw());
    EXPECT_EQ(read_file(path), expected_rows("\r\n")) << "the rows stand before the wait";
    console.inject({press('Q', L'q')});
    EXPECT_EQ(program.exit_code(), static_cast<DWORD>('q'));
    EXPECT_EQ(read_file(path), expected_rows("\r\n"));
    EXPECT_EQ(console.mode(), console.starting_mode());
}

TEST_F(Output, WithoutAConsoleTheProgramEndsAtOnceWithMinusOne) {
    Program program(output.get(), DETACHED_PROCESS);
    EXPECT_EQ(program.exit_code(), static_cast<DWORD>(-1));
    EXPECT_EQ(read_file(path), expected_rows("\r\n"));
}

TEST_F(Output, RedirectedStandardInputDoesNotEndTheWait) {
    const std::wstring input_path = temporary_path(L"stdin");
    {
        const FileHandle file = open_output(input_path);
        DWORD written = 0;
        WriteFile(file.get(), "y\r\n", 3, &written, nullptr);
    }
    {
        const FileHandle input(input_path, GENERIC_READ, OPEN_EXISTING);
        ConsoleInput console;
        Program program(output.get(), 0, input.get());
        ASSERT_TRUE(console.wait_until_raw());
        EXPECT_TRUE(program.still_running(300));
        console.inject({press('Z', L'z')});
        EXPECT_EQ(program.exit_code(), static_cast<DWORD>('z'));
    }
    DeleteFileW(input_path.c_str());
}

struct WaitCase {
    const char *name;
    std::vector<INPUT_RECORD> skipped;  // events that must not end the wait
    INPUT_RECORD ending_key;
    DWORD code;
};

void PrintTo(const WaitCase &wait_case, std::ostream *out) {
    *out << wait_case.name;
}

class KeyWait : public testing::TestWithParam<WaitCase> {};

TEST_P(KeyWait, SkipsWhatYieldsNoCodeAndEndsOnTheKey) {
    const WaitCase &wait_case = GetParam();
    ConsoleInput console;
    const FileHandle null_output = open_output(L"NUL");
    Program program(null_output.get());
    ASSERT_TRUE(console.wait_until_raw());
    if (!wait_case.skipped.empty()) {
        console.inject(wait_case.skipped);
        EXPECT_TRUE(program.still_running(300)) << "a skipped event ended the wait";
    }
    console.inject({wait_case.ending_key});
    EXPECT_EQ(program.exit_code(), wait_case.code);
    EXPECT_EQ(console.mode(), console.starting_mode());
    EXPECT_EQ(console.pending_events(), 0U);
}

std::vector<WaitCase> wait_cases() {
    const std::vector<INPUT_RECORD> no_key_events = {
        event_of_type(MOUSE_EVENT),
        event_of_type(FOCUS_EVENT),
        event_of_type(MENU_EVENT),
        event_of_type(WINDOW_BUFFER_SIZE_EVENT),
    };
    // Num Lock itself, the keypad's 5 without it, and a keypad digit with Alt (an Alt code begun).
    const std::vector<INPUT_RECORD> keypad_keys_without_code = {
        press(VK_NUMLOCK, 0, num_lock),
        press(VK_CLEAR, 0),
        press(VK_NUMPAD1, 0, num_lock | alt),
    };
    const std::vector<INPUT_RECORD> lock_and_modifier_keys = {
        press(VK_CAPITAL, 0, caps_lock),
        press(VK_SCROLL, 0, scroll_lock),
        press(VK_LSHIFT, 0, shift),
        press(VK_RMENU, 0, right_alt),
    };
    const std::vector<INPUT_RECORD> alt_pressed_and_released = {
        press(VK_MENU, 0, alt),
        release(VK_MENU, 0),
    };
    return {
        {"Letter", {}, press('A', L'a'), 'a'},
        {"ShiftLetter", {press(VK_SHIFT, 0, shift)}, press('A', L'A', shift), 'A'},
        {"CtrlC", {press(VK_CONTROL, 0, ctrl)}, press('C', 3, ctrl), 3},
        {"Enter", {release(VK_RETURN, L'\r')}, press(VK_RETURN, L'\r'), 13},
        {"EscapeWithoutCharacter", {}, press(VK_ESCAPE, 0), 27},
        {"F1", no_key_events, press(VK_F1, 0), 0},
        {"AltUp", {press(VK_MENU, 0, alt)}, press(VK_UP, 0, enhanced | alt), 0},
        {"KeypadSeven", keypad_keys_without_code, press(VK_NUMPAD7, L'7', num_lock), '7'},
        // With Num Lock off the console reports the keypad's keys as the cursor and editing keys
        // printed on them, without the enhanced-key flag of the separate block's.
        {"KeypadHomeWithoutNumLock", {press(VK_CLEAR, 0)}, press(VK_HOME, 0), 0},
        {"KeypadUpWithoutNumLock", {}, press(VK_UP, 0), 0},
        {"KeypadPageDownWithoutNumLock", {}, press(VK_NEXT, 0), 0},
        {"KeypadInsertWithoutNumLock", {}, press(VK_INSERT, 0), 0},
        {"KeypadDeleteWithoutNumLock", {}, press(VK_DELETE, 0), 0},
        {"LockKeysAlone", lock_and_modifier_keys, press(VK_SPACE, L' '), ' '},
        {"ComposedWithAltAndKeypad", composing("0233"), composed_character(L'\u00e9'), 0xe9},
        {"ComposedBeyondLatin1", composing("0128"), composed_character(L'\u20ac'), 0},
        {"AltReleasedWithoutCharacter", alt_pressed_and_released, press('B', L'b'), 'b'},
    };
}

INSTANTIATE_TEST_SUITE_P(Events, KeyWait, testing::ValuesIn(wait_cases()), case_name<WaitCase>);

TEST(KeyWait, ARepeatedKeyEndsTheWaitOnceAndLeavesTheRestUnread) {
    ConsoleInput console;
    const FileHandle null_output = open_output(L"NUL");
    Program program(null_output.get());
    ASSERT_TRUE(console.wait_until_raw());
    console.inject({held('R', L'r', 3), press('S', L's')});
    EXPECT_EQ(program.exit_code(), static_cast<DWORD>('r'));
    EXPECT_EQ(console.pending_events(), 1U);
}

// U+1F600, a character beyond the Basic Multilingual Plane, in its two UTF-16 halves.
constexpr wchar_t high_half = 0xd83d;
constexpr wchar_t low_half = 0xde00;

// The pair composed with Alt and the keypad, each half by its number, then a key.
std::vector<INPUT_RECORD> composed_pair() {
    std::vector<INPUT_RECORD> events = composing("55357");
    events.push_back(composed_character(high_half));
    const std::vector<INPUT_RECORD> second = composing("56832");
    events.insert(events.end(), second.begin(), second.end());
    events.push_back(composed_character(low_half));
    events.push_back(press('S', L's'));
    return events;
}

struct PairCase {
    const char *name;
    std::vector<INPUT_RECORD> events;  // injected at once, so all are there when the wait reads
    DWORD left_unread;                 // events that stay for the next program
    wchar_t next_character;            // that of the first of them, 0 when none is left
};

void PrintTo(const PairCase &pair_case, std::ostream *out) {
    *out << pair_case.name;
}

class SurrogatePair : public testing::TestWithParam<PairCase> {};

TEST_P(SurrogatePair, IsOneKeyPressWithCodeZero) {
    const PairCase &pair_case = GetParam();
    ConsoleInput console;
    const FileHandle null_output = open_output(L"NUL");
    Program program(null_output.get());
    ASSERT_TRUE(console.wait_until_raw());
    console.inject(pair_case.events);
    EXPECT_EQ(program.exit_code(), 0U);
    EXPECT_EQ(console.pending_events(), pair_case.left_unread);
    EXPECT_EQ(console.next_character(), pair_case.next_character);
    EXPECT_EQ(console.mode(), console.starting_mode());
}

std::vector<PairCase> pair_cases() {
    const std::vector<INPUT_RECORD> halves_with_their_releases = {
        packet(high_half), packet_release(high_half),  // the high half, down and up
        packet(low_half),  packet_release(low_half),   // the low half, down and up
        press('S', L's'),                              // the next key
    };
    const std::vector<INPUT_RECORD> high_half_before_a_pair = {
        packet(high_half),
        packet(high_half),
        packet(low_half),
    };
    return {
        {"BothHalves", {packet(high_half), packet(low_half), press('S', L's')}, 1, L's'},
        {"WithoutVirtualKey", {press(0, high_half), press(0, low_half), press('S', L's')}, 1, L's'},
        {"ReleasesBetweenTheHalves", halves_with_their_releases, 2, low_half},
        // A broken pair: the high half alone is the key press, and what follows it is not
        // taken from the next program.
        {"HighHalfBeforeAKey", {packet(high_half), press('S', L's')}, 1, L's'},
        {"HighHalfBeforeAnotherPair", high_half_before_a_pair, 2, high_half},
        {"HighHalfLast", {packet(high_half)}, 0, 0},
        {"LowHalfAlone", {packet(low_half), press('S', L's')}, 1, L's'},
        {"ComposedHalves", composed_pair(), 1, L's'},
    };
}

INSTANTIATE_TEST_SUITE_P(Events, SurrogatePair, testing::ValuesIn(pair_cases()),
                         case_name<PairCase>);

// Where the event is sent: to every process of the console, or to the process group of its own
// that the program is started in.
enum class SentTo { console, own_group };

struct ControlCase {
    const char *name;
    DWORD control_event;
    SentTo sent_to;
};

void PrintTo(const ControlCase &control_case, std::ostream *out) {
    *out << control_case.name;
}

class ControlEvent : public testing::TestWithParam<ControlCase>, ControlEvents {};

// The program ends with the status of a control event, which no key gives, and the mode back.
TEST_P(ControlEvent, EndsTheProgramWithTheSavedModeBack) {
    const ControlCase &control_case = GetParam();
    ConsoleInput console;
    const FileHandle null_output = open_output(L"NUL");
    const bool own_group = control_case.sent_to == SentTo::own_group;
    Program program(null_output.get(), own_group ? CREATE_NEW_PROCESS_GROUP : 0);
    ASSERT_TRUE(console.wait_until_raw());
    if (GenerateConsoleCtrlEvent(control_case.control_event, own_group ? program.id() : 0) ==
        FALSE) {
        // Wine's console sends Ctrl+C alone, and wine's control routine drops every event, not
        // Ctrl+C alone as Windows' does, in a process whose Ctrl+C is ignored: in a group of its
        // own, the program cannot be reached.
        if (own_group) {
            GTEST_SKIP() << "this system delivers no Ctrl+Break to a new process group";
        }
        ASSERT_TRUE(deliver_as_the_console_does(program, control_case.control_event));
    }
    EXPECT_EQ(program.exit_code(), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(console.mode(), console.starting_mode());
}

std::vector<ControlCase> control_cases() {
    return {
        {"CtrlCToTheConsole", CTRL_C_EVENT, SentTo::console},
        {"CtrlBreakToTheConsole", CTRL_BREAK_EVENT, SentTo::console},
        {"CtrlBreakToItsGroup", CTRL_BREAK_EVENT, SentTo::own_group},
    };
}

INSTANTIATE_TEST_SUITE_P(Events, ControlEvent, testing::ValuesIn(control_cases()),
                         case_name<ControlCase>);

class IgnoredControlEvent : public testing::Test, ControlEvents {};

// A process group of its own starts with Ctrl+C ignored; the program leaves it so, and its wait
// goes on in raw mode.
TEST_F(IgnoredControlEvent, CtrlCInANewProcessGroupLeavesTheWaitAlone) {
    ConsoleInput console;
    const FileHandle null_output = open_output(L"NUL");
    Program program(null_output.get(), CREATE_NEW_PROCESS_GROUP);
    ASSERT_TRUE(console.wait_until_raw());
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
    EXPECT_TRUE(program.still_running(300));
    EXPECT_EQ(console.mode(), 0U);
    console.inject({press('K', L'k')});
    EXPECT_EQ(program.exit_code(), static_cast<DWORD>('k'));
    EXPECT_EQ(console.mode(), console.starting_mode());
}

}  // namespace
