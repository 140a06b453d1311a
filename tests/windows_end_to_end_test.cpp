// End-to-end tests of the Windows program: it runs on this test's console, the test injects
// input events into the console's input buffer and checks the exit code and the console mode.
#include "expected_rows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Far beyond what any step takes, on a loaded machine too (with every core busy several times
// over and the tests at the lowest priority, a test took some 8 s); only a hang reaches it.
constexpr DWORD patience_ms = 30000;

// The built program's path; a path from the POSIX side of a cross build is reached through
// wine's drive Z:.
std::wstring program_path() {
    const std::string path = PYRAMID_PATH;
    std::wstring converted = path.front() == '/' ? L"Z:" : L"";
    for (const char character : path) {
        converted += character == '/' ? L'\\' : static_cast<wchar_t>(character);
    }
    return converted;
}

std::wstring temporary_path(const wchar_t *name) {
    wchar_t directory[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, directory);
    return std::wstring(directory) + L"pyramid-test-" + std::to_wstring(GetCurrentProcessId()) +
           L"-" + name;
}

std::string read_file(const std::wstring &path) {
    std::string content;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) != FALSE && count > 0) {
        content.append(buffer, count);
    }
    CloseHandle(file);
    return content;
}

INPUT_RECORD key(WORD virtual_key, wchar_t character, DWORD state = 0, bool down = true,
                 WORD repeat_count = 1) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = repeat_count;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.wVirtualScanCode =
        static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

INPUT_RECORD event_of_type(WORD type) {
    INPUT_RECORD record{};
    record.EventType = type;
    if (type == WINDOW_BUFFER_SIZE_EVENT) {
        record.Event.WindowBufferSizeEvent.dwSize = {80, 25};
    }
    if (type == FOCUS_EVENT) {
        record.Event.FocusEvent.bSetFocus = TRUE;
    }
    return record;
}

// What the console sends for a character composed with Alt and the keypad digits (Alt+0233):
// Alt down, each digit down and up with Alt held; then comes the release of Alt carrying the
// character, composed_character().
std::vector<INPUT_RECORD> composing(const char *digits) {
    constexpr DWORD alt_held = LEFT_ALT_PRESSED | NUMLOCK_ON;
    std::vector<INPUT_RECORD> events{key(VK_MENU, 0, alt_held)};
    for (const char *digit = digits; *digit != '\0'; ++digit) {
        const auto keypad_digit = static_cast<WORD>(VK_NUMPAD0 + (*digit - '0'));
        events.push_back(key(keypad_digit, 0, alt_held));
        events.push_back(key(keypad_digit, 0, alt_held, false));
    }
    return events;
}

INPUT_RECORD composed_character(wchar_t character) {
    return key(VK_MENU, character, NUMLOCK_ON, false);
}

// This test's console input, set to a distinctive cooked mode before each run of the program.
class ConsoleInput {
  public:
    ConsoleInput()
        : handle_(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "the tests need a console";
        FlushConsoleInputBuffer(handle_);
        SetConsoleMode(handle_, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                    ENABLE_INSERT_MODE | ENABLE_EXTENDED_FLAGS);
        starting_mode_ = mode();
    }
    ~ConsoleInput() {
        CloseHandle(handle_);
    }
    ConsoleInput(const ConsoleInput &) = delete;
    ConsoleInput &operator=(const ConsoleInput &) = delete;

    DWORD mode() const {
        DWORD current = 0;
        GetConsoleMode(handle_, &current);
        return current;
    }
    DWORD starting_mode() const {
        return starting_mode_;
    }
    // The sign that the wait has begun: the whole input mode is zero.
    bool wait_until_raw() const {
        for (DWORD waited = 0; waited < patience_ms; waited += 5) {
            if (mode() == 0) {
                return true;
            }
            Sleep(5);
        }
        return false;
    }
    void inject(const std::vector<INPUT_RECORD> &records) const {
        DWORD written = 0;
        EXPECT_TRUE(WriteConsoleInputW(handle_, records.data(), static_cast<DWORD>(records.size()),
                                       &written));
        EXPECT_EQ(written, records.size());
    }
    DWORD pending_events() const {
        DWORD count = 0;
        GetNumberOfConsoleInputEvents(handle_, &count);
        return count;
    }
    // The character of the first key event still in the buffer, left there for the next
    // program; 0 when there is none.
    wchar_t next_character() const {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (PeekConsoleInputW(handle_, &record, 1, &count) == FALSE || count == 0 ||
            record.EventType != KEY_EVENT) {
            return 0;
        }
        return record.Event.KeyEvent.uChar.UnicodeChar;
    }

  private:
    HANDLE handle_;
    DWORD starting_mode_ = 0;
};

// A file handle that the program can inherit, closed on every way out of a test, failed
// assertions included.
class FileHandle {
  public:
    FileHandle(const std::wstring &path, DWORD access, DWORD disposition) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        // FILE_SHARE_DELETE: a test may delete the file while the handle is still open.
        handle_ = CreateFileW(path.c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    HANDLE get() const {
        return handle_;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

FileHandle open_output(const std::wstring &path) {
    return {path, GENERIC_WRITE, CREATE_ALWAYS};
}

// The program, started on this test's console with standard output to `output` (and standard
// input from `input` when given).
class Program {
  public:
    explicit Program(HANDLE output, DWORD creation_flags = 0,
                     HANDLE input = GetStdHandle(STD_INPUT_HANDLE)) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = output;
        std::wstring command_line = L"\"" + program_path() + L"\"";
        const BOOL started =
            CreateProcessW(program_path().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                           creation_flags, nullptr, nullptr, &startup, &process_);
        EXPECT_TRUE(started) << "error " << GetLastError();
    }
    ~Program() {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 99);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    DWORD id() const {
        return process_.dwProcessId;
    }
    // Starts a thread in the program at `routine`, which must stand at the same address in it
    // as in this test (a routine of kernel32, which every process maps at one address).
    bool start_thread(LPTHREAD_START_ROUTINE routine, DWORD parameter) const {
        // A thread's parameter is a pointer in name only: the control routine takes a number.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        void *const number = reinterpret_cast<void *>(static_cast<ULONG_PTR>(parameter));
        const HANDLE thread =
            CreateRemoteThread(process_.hProcess, nullptr, 0, routine, number, 0, nullptr);
        if (thread == nullptr) {
            return false;
        }
        CloseHandle(thread);
        return true;
    }
    bool still_running(DWORD how_long_ms) const {
        return WaitForSingleObject(process_.hProcess, how_long_ms) == WAIT_TIMEOUT;
    }
    // The exit code once the program has ended, or 99 if it went on running.
    DWORD exit_code() const {
        if (still_running(patience_ms)) {
            return 99;
        }
        DWORD code = 99;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

  private:
    PROCESS_INFORMATION process_{};
};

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
    console.inject({key('Q', L'q')});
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
        console.inject({key('Z', L'z')});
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

std::string wait_case_name(const testing::TestParamInfo<WaitCase> &wait_case) {
    return wait_case.param.name;
}

std::vector<WaitCase> wait_cases() {
    return {
        {"Letter", {}, key('A', L'a'), 'a'},
        {"ShiftLetter", {key(VK_SHIFT, 0, SHIFT_PRESSED)}, key('A', L'A', SHIFT_PRESSED), 'A'},
        {"CtrlC", {key(VK_CONTROL, 0, LEFT_CTRL_PRESSED)}, key('C', 3, LEFT_CTRL_PRESSED), 3},
        {"Enter", {key(VK_RETURN, L'\r', 0, false)}, key(VK_RETURN, L'\r'), 13},
        {"EscapeWithoutCharacter", {}, key(VK_ESCAPE, 0), 27},
        {"F1",
         {event_of_type(MOUSE_EVENT), event_of_type(FOCUS_EVENT), event_of_type(MENU_EVENT),
          event_of_type(WINDOW_BUFFER_SIZE_EVENT)},
         key(VK_F1, 0),
         0},
        {"AltUp",
         {key(VK_MENU, 0, LEFT_ALT_PRESSED)},
         key(VK_UP, 0, ENHANCED_KEY | LEFT_ALT_PRESSED),
         0},
        {"KeypadSeven",
         {key(VK_NUMLOCK, 0, NUMLOCK_ON), key(VK_CLEAR, 0),
          key(VK_NUMPAD1, 0, NUMLOCK_ON | LEFT_ALT_PRESSED)},
         key(VK_NUMPAD7, L'7', NUMLOCK_ON),
         '7'},
        {"LockKeysAlone",
         {key(VK_CAPITAL, 0, CAPSLOCK_ON), key(VK_SCROLL, 0, SCROLLLOCK_ON),
          key(VK_LSHIFT, 0, SHIFT_PRESSED), key(VK_RMENU, 0, RIGHT_ALT_PRESSED)},
         key(VK_SPACE, L' '),
         ' '},
        {"ComposedWithAltAndKeypad", composing("0233"), composed_character(L'\u00e9'), 0xe9},
        {"ComposedBeyondLatin1", composing("0128"), composed_character(L'\u20ac'), 0},
        {"AltReleasedWithoutCharacter",
         {key(VK_MENU, 0, LEFT_ALT_PRESSED), key(VK_MENU, 0, 0, false)},
         key('B', L'b'),
         'b'},
    };
}

INSTANTIATE_TEST_SUITE_P(Events, KeyWait, testing::ValuesIn(wait_cases()), wait_case_name);

TEST(KeyWait, ARepeatedKeyEndsTheWaitOnceAndLeavesTheRestUnread) {
    ConsoleInput console;
    const FileHandle null_output = open_output(L"NUL");
    Program program(null_output.get());
    ASSERT_TRUE(console.wait_until_raw());
    console.inject({key('R', L'r', 0, true, 3), key('S', L's')});
    EXPECT_EQ(program.exit_code(), static_cast<DWORD>('r'));
    EXPECT_EQ(console.pending_events(), 1U);
}

// U+1F600, a character beyond the Basic Multilingual Plane, in its two UTF-16 halves.
constexpr wchar_t high_half = 0xd83d;
constexpr wchar_t low_half = 0xde00;

// A character that no key of the layout gives, as the console reports it.
INPUT_RECORD packet(wchar_t character, bool down = true) {
    return key(VK_PACKET, character, 0, down);
}

// The pair composed with Alt and the keypad, each half by its number, then a key.
std::vector<INPUT_RECORD> composed_pair() {
    std::vector<INPUT_RECORD> events = composing("55357");
    events.push_back(composed_character(high_half));
    const std::vector<INPUT_RECORD> second = composing("56832");
    events.insert(events.end(), second.begin(), second.end());
    events.push_back(composed_character(low_half));
    events.push_back(key('S', L's'));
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

std::string pair_case_name(const testing::TestParamInfo<PairCase> &pair_case) {
    return pair_case.param.name;
}

std::vector<PairCase> pair_cases() {
    return {
        {"BothHalves", {packet(high_half), packet(low_half), key('S', L's')}, 1, L's'},
        {"WithoutVirtualKey", {key(0, high_half), key(0, low_half), key('S', L's')}, 1, L's'},
        {"ReleasesBetweenTheHalves",
         {packet(high_half), packet(high_half, false), packet(low_half), packet(low_half, false),
          key('S', L's')},
         2,
         low_half},
        // A broken pair: the high half alone is the key press, and what follows it is not
        // taken from the next program.
        {"HighHalfBeforeAKey", {packet(high_half), key('S', L's')}, 1, L's'},
        {"HighHalfBeforeAnotherPair",
         {packet(high_half), packet(high_half), packet(low_half)},
         2,
         high_half},
        {"HighHalfLast", {packet(high_half)}, 0, 0},
        {"LowHalfAlone", {packet(low_half), key('S', L's')}, 1, L's'},
        {"ComposedHalves", composed_pair(), 1, L's'},
    };
}

INSTANTIATE_TEST_SUITE_P(Events, SurrogatePair, testing::ValuesIn(pair_cases()), pair_case_name);

// The test shares its console with the program, so an event sent to the whole console reaches
// it as well; this handler keeps it running. It stays in place to the end of the run, for the
// event comes on a thread of its own, maybe after the test that sent it is over.
BOOL WINAPI outlive_control_event(DWORD /*control_type*/) {
    return TRUE;
}

class ControlEvents {
  protected:
    ControlEvents() {
        static const BOOL installed = SetConsoleCtrlHandler(outlive_control_event, TRUE);
        EXPECT_TRUE(installed);
    }
};

struct ControlCase {
    const char *name;
    DWORD control_event;
    bool own_group;  // the program is started in a process group of its own, sent the event
};

void PrintTo(const ControlCase &control_case, std::ostream *out) {
    *out << control_case.name;
}

// The console delivers a control event by starting a thread in each process that it reaches at
// kernel32's control routine, with the event's number as the thread's parameter. Wine's kernel32
// exports the routine by name; Windows' does not, but there the console sends every event.
LPTHREAD_START_ROUTINE control_routine() {
    const FARPROC routine = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
    // Through a pointer to a function of no parameters, the one cast between function types
    // that the compiler takes as deliberate.
    return reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(routine));
}

testing::AssertionResult deliver_as_the_console_does(const Program &program, DWORD control_event) {
    const LPTHREAD_START_ROUTINE routine = control_routine();
    if (routine == nullptr) {
        return testing::AssertionFailure() << "kernel32 names no control routine";
    }
    if (!program.start_thread(routine, control_event)) {
        return testing::AssertionFailure() << "no thread started: error " << GetLastError();
    }
    return testing::AssertionSuccess();
}

class ControlEvent : public testing::TestWithParam<ControlCase>, ControlEvents {};

// The program ends with the status of a control event, which no key gives, and the mode back.
TEST_P(ControlEvent, EndsTheProgramWithTheSavedModeBack) {
    const ControlCase &control_case = GetParam();
    ConsoleInput console;
    const FileHandle null_output = open_output(L"NUL");
    Program program(null_output.get(), control_case.own_group ? CREATE_NEW_PROCESS_GROUP : 0);
    ASSERT_TRUE(console.wait_until_raw());
    if (GenerateConsoleCtrlEvent(control_case.control_event,
                                 control_case.own_group ? program.id() : 0) == FALSE) {
        // Wine's console sends Ctrl+C alone, and wine's control routine drops every event, not
        // Ctrl+C alone as Windows' does, in a process whose Ctrl+C is ignored: in a group of its
        // own, the program cannot be reached.
        if (control_case.own_group) {
            GTEST_SKIP() << "this system delivers no Ctrl+Break to a new process group";
        }
        ASSERT_TRUE(deliver_as_the_console_does(program, control_case.control_event));
    }
    EXPECT_EQ(program.exit_code(), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(console.mode(), console.starting_mode());
}

std::string control_case_name(const testing::TestParamInfo<ControlCase> &control_case) {
    return control_case.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Events, ControlEvent,
    testing::Values(ControlCase{"CtrlCToTheConsole", CTRL_C_EVENT, false},
                    ControlCase{"CtrlBreakToTheConsole", CTRL_BREAK_EVENT, false},
                    ControlCase{"CtrlBreakToItsGroup", CTRL_BREAK_EVENT, true}),
    control_case_name);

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
    console.inject({key('K', L'k')});
    EXPECT_EQ(program.exit_code(), static_cast<DWORD>('k'));
    EXPECT_EQ(console.mode(), console.starting_mode());
}

}  // namespace
