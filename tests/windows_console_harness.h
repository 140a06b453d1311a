// The harness of the Windows end-to-end tests: this test's own console, whose input buffer the
// test fills with the events a keyboard would send, the input events themselves, file handles
// the program inherits, the built program started on the console, and the console's control
// events delivered to it. No console of the user's (or of CI) is needed: under wine the test is
// given one of its own on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace console_harness {

// Far beyond what any step takes, on a loaded machine too (with every core busy several times
// over and the tests at the lowest priority, a test took some 8 s; where wine's programs run
// under qemu-user, a program took up to 20 s to start); only a hang reaches it.
constexpr DWORD patience_ms = 60000;

// The modifier and lock key states of a key event, as the cases name them.
constexpr DWORD alt = LEFT_ALT_PRESSED;
constexpr DWORD right_alt = RIGHT_ALT_PRESSED;
constexpr DWORD ctrl = LEFT_CTRL_PRESSED;
constexpr DWORD shift = SHIFT_PRESSED;
constexpr DWORD num_lock = NUMLOCK_ON;
constexpr DWORD caps_lock = CAPSLOCK_ON;
constexpr DWORD scroll_lock = SCROLLLOCK_ON;
constexpr DWORD enhanced = ENHANCED_KEY;

// A path in the temporary directory that no other test process uses.
std::wstring temporary_path(const wchar_t *name);

std::string read_file(const std::wstring &path);

// A key going down, with the character it gives (0: none) and the modifier and lock key states.
INPUT_RECORD press(WORD virtual_key, wchar_t character, DWORD state = 0);

// A key coming up.
INPUT_RECORD release(WORD virtual_key, wchar_t character, DWORD state = 0);

// A key held down until the console repeats it: one event that counts the presses.
INPUT_RECORD held(WORD virtual_key, wchar_t character, WORD repeat_count);

// A character that no key of the layout gives, as the console reports it.
INPUT_RECORD packet(wchar_t character);
INPUT_RECORD packet_release(wchar_t character);

// An input event that is no key event: MOUSE_EVENT, FOCUS_EVENT, MENU_EVENT or
// WINDOW_BUFFER_SIZE_EVENT.
INPUT_RECORD event_of_type(WORD type);

// What the console sends for a character composed with Alt and the keypad digits (Alt+0233):
// Alt down, each digit down and up with Alt held; then comes the release of Alt carrying the
// character, composed_character().
std::vector<INPUT_RECORD> composing(const char *digits);
INPUT_RECORD composed_character(wchar_t character);

// This test's console input, set to a distinctive cooked mode before each run of the program.
class ConsoleInput {
  public:
    ConsoleInput();
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput &) = delete;
    ConsoleInput &operator=(const ConsoleInput &) = delete;

    DWORD mode() const;
    DWORD starting_mode() const {
        return starting_mode_;
    }
    // The sign that the wait has begun: the whole input mode is zero.
    bool wait_until_raw() const;
    void inject(const std::vector<INPUT_RECORD> &records) const;
    DWORD pending_events() const;
    // The character of the first key event still in the buffer, left there for the next
    // program; 0 when there is none.
    wchar_t next_character() const;

  private:
    HANDLE handle_;
    DWORD starting_mode_ = 0;
};

// A file handle that the program can inherit, closed on every way out of a test, failed
// assertions included.
class FileHandle {
  public:
    FileHandle(const std::wstring &path, DWORD access, DWORD disposition);
    ~FileHandle();
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    HANDLE get() const {
        return handle_;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A file made empty for writing; L"NUL" for output that goes nowhere.
FileHandle open_output(const std::wstring &path);

// The program, started on this test's console with standard output to `output` (and standard
// input from `input` when given).
class Program {
  public:
    explicit Program(HANDLE output, DWORD creation_flags = 0,
                     HANDLE input = GetStdHandle(STD_INPUT_HANDLE));
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    DWORD id() const {
        return process_.dwProcessId;
    }
    // Starts a thread in the program at `routine`, which must stand at the same address in it
    // as in this test (a routine of kernel32, which every process maps at one address).
    bool start_thread(LPTHREAD_START_ROUTINE routine, DWORD parameter) const;
    bool still_running(DWORD how_long_ms) const;
    // The exit code once the program has ended, or 99 if it went on running.
    DWORD exit_code() const;

  private:
    PROCESS_INFORMATION process_{};
};

// The test shares its console with the program, so a control event sent to the whole console
// reaches the test as well. A test class that sends one derives from this, whose handler keeps
// the test running.
class ControlEvents {
  protected:
    ControlEvents();
};

// Delivers a control event to the program as the console itself does, for a console that
// would not send it.
testing::AssertionResult deliver_as_the_console_does(const Program &program, DWORD control_event);

// The name of a parameterised case, from the `name` of its row.
template <typename Case> std::string case_name(const testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

}  // namespace console_harness
