// The harness of the Windows end-to-end tests: the console's input events and buffer, the
// inheritable file handles, the launch of the program and the delivery of control events. It is
// the Windows end-to-end test's alone: built for any other system, it holds nothing, so that what
// compiles every test source for a POSIX system passes over it.
#if defined(_WIN32)
#include "windows_console_harness.h"

namespace console_harness {

namespace {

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

INPUT_RECORD key(WORD virtual_key, wchar_t character, DWORD state, bool down, WORD repeat_count) {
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

// The test shares its console with the program, so an event sent to the whole console reaches
// it as well; this handler keeps it running. It stays in place to the end of the run, for the
// event comes on a thread of its own, maybe after the test that sent it is over.
BOOL WINAPI outlive_control_event(DWORD /*control_type*/) {
    return TRUE;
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

}  // namespace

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

INPUT_RECORD press(WORD virtual_key, wchar_t character, DWORD state) {
    return key(virtual_key, character, state, true, 1);
}

INPUT_RECORD release(WORD virtual_key, wchar_t character, DWORD state) {
    return key(virtual_key, character, state, false, 1);
}

INPUT_RECORD held(WORD virtual_key, wchar_t character, WORD repeat_count) {
    return key(virtual_key, character, 0, true, repeat_count);
}

INPUT_RECORD packet(wchar_t character) {
    return press(VK_PACKET, character);
}

INPUT_RECORD packet_release(wchar_t character) {
    return release(VK_PACKET, character);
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

std::vector<INPUT_RECORD> composing(const char *digits) {
    constexpr DWORD alt_held = alt | num_lock;
    std::vector<INPUT_RECORD> events{press(VK_MENU, 0, alt_held)};
    for (const char *digit = digits; *digit != '\0'; ++digit) {
        const auto keypad_digit = static_cast<WORD>(VK_NUMPAD0 + (*digit - '0'));
        events.push_back(press(keypad_digit, 0, alt_held));
        events.push_back(release(keypad_digit, 0, alt_held));
    }
    return events;
}

INPUT_RECORD composed_character(wchar_t character) {
    return release(VK_MENU, character, num_lock);
}

ConsoleInput::ConsoleInput()
    : handle_(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "the tests need a console";
    FlushConsoleInputBuffer(handle_);
    SetConsoleMode(handle_, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                ENABLE_INSERT_MODE | ENABLE_EXTENDED_FLAGS);
    starting_mode_ = mode();
}

ConsoleInput::~ConsoleInput() {
    CloseHandle(handle_);
}

DWORD ConsoleInput::mode() const {
    DWORD current = 0;
    GetConsoleMode(handle_, &current);
    return current;
}

bool ConsoleInput::wait_until_raw() const {
    for (DWORD waited = 0; waited < patience_ms; waited += 5) {
        if (mode() == 0) {
            return true;
        }
        Sleep(5);
    }
    return false;
}

void ConsoleInput::inject(const std::vector<INPUT_RECORD> &records) const {
    DWORD written = 0;
    EXPECT_TRUE(
        WriteConsoleInputW(handle_, records.data(), static_cast<DWORD>(records.size()), &written));
    EXPECT_EQ(written, records.size());
}

DWORD ConsoleInput::pending_events() const {
    DWORD count = 0;
    GetNumberOfConsoleInputEvents(handle_, &count);
    return count;
}

wchar_t ConsoleInput::next_character() const {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (PeekConsoleInputW(handle_, &record, 1, &count) == FALSE || count == 0 ||
        record.EventType != KEY_EVENT) {
        return 0;
    }
    return record.Event.KeyEvent.uChar.UnicodeChar;
}

FileHandle::FileHandle(const std::wstring &path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // FILE_SHARE_DELETE: a test may delete the file while the handle is still open.
    handle_ =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inheritable, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

FileHandle::~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
    }
}

FileHandle open_output(const std::wstring &path) {
    return {path, GENERIC_WRITE, CREATE_ALWAYS};
}

Program::Program(HANDLE output, DWORD creation_flags, HANDLE input) {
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

Program::~Program() {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool Program::start_thread(LPTHREAD_START_ROUTINE routine, DWORD parameter) const {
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

bool Program::still_running(DWORD how_long_ms) const {
    return WaitForSingleObject(process_.hProcess, how_long_ms) == WAIT_TIMEOUT;
}

DWORD Program::exit_code() const {
    if (still_running(patience_ms)) {
        return 99;
    }
    DWORD code = 99;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

ControlEvents::ControlEvents() {
    static const BOOL installed = SetConsoleCtrlHandler(outlive_control_event, TRUE);
    EXPECT_TRUE(installed);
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

}  // namespace console_harness
#endif
