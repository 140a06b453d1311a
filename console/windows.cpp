// The key wait on the Windows console: the console's own input device in raw mode for one key
// press, with its input mode put back before the wait returns or a control event ends the process.
#include "console/console.h"

#include <windows.h>

namespace console {
namespace {

// How long the low half of a surrogate pair may follow its high half. The console writes both
// halves into the input buffer together; the wait is for a source that writes them apart, and
// bounds the wait after a high half that stands alone.
constexpr DWORD pair_timeout_ms = 30;

// The control handler runs on a thread of its own while the main thread may be putting the mode
// back and closing the device. The lock makes "raw mode active" and the device one state: the
// main thread sets the flag once the mode is zero, and clears it as it puts the mode back, before
// it closes the device. The handler puts the mode back only while the flag is set, so it never
// uses a closed device, nor writes the saved mode over one that another program set since.
CRITICAL_SECTION raw_mode_lock;
bool raw_mode_lock_ready = false;
bool raw_mode_active = false;
HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;

// Puts the saved mode back if raw mode is still active. False when that fails.
bool leave_raw_mode() {
    EnterCriticalSection(&raw_mode_lock);
    bool restored = true;
    if (raw_mode_active) {
        restored = SetConsoleMode(console_input, saved_mode) != FALSE;
        raw_mode_active = false;
    }
    LeaveCriticalSection(&raw_mode_lock);
    return restored;
}

// Every control event that reaches the program ends the process: Ctrl+C or Ctrl+Break sent to
// its process group (a typed Ctrl+C is a key in mode zero, not an event), Ctrl+Break typed,
// closing the console window, logoff and shutdown. The mode goes back first. The handler then
// ends the process itself, with the status that Windows' default handler gives: wine's gives 0,
// which would read as the code of an extended key.
BOOL WINAPI on_console_control(DWORD /*control_type*/) {
    leave_raw_mode();
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

ConsoleKeyEvent from_record(const KEY_EVENT_RECORD &key) {
    return {key.bKeyDown != FALSE, key.wVirtualKeyCode, key.uChar.UnicodeChar,
            key.dwControlKeyState};
}

// After the key press of a high surrogate: consumes the releases on the way to its low half, and
// the low half's key press. Anything else is left in the buffer for the next program, and so is
// all that follows a high half that stands alone. False when a read fails.
bool read_rest_of_pair() {
    for (;;) {
        if (WaitForSingleObject(console_input, pair_timeout_ms) != WAIT_OBJECT_0) {
            return true;
        }
        INPUT_RECORD record;
        DWORD count = 0;
        if (PeekConsoleInputW(console_input, &record, 1, &count) == FALSE) {
            return false;
        }
        if (count == 0 || record.EventType != KEY_EVENT) {
            return true;
        }
        const PairStep step = pair_step(from_record(record.Event.KeyEvent));
        if (step == PairStep::breaks) {
            return true;
        }
        if (ReadConsoleInputW(console_input, &record, 1, &count) == FALSE) {
            return false;
        }
        if (step == PairStep::completes) {
            return true;
        }
    }
}

// Reads input events one at a time until a key press that yields a code. The read blocks, so
// the wait takes no processor time while nobody types.
int read_key() {
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (ReadConsoleInputW(console_input, &record, 1, &count) == FALSE) {
            return -1;
        }
        // Mouse, focus, menu and window-size events are consumed and ignored. A key event's
        // repeat count does not matter: one event ends the wait once.
        if (count == 1 && record.EventType == KEY_EVENT) {
            const ConsoleKeyEvent event = from_record(record.Event.KeyEvent);
            const int code = key_from_virtual_key(event);
            if (code != no_key) {
                // A character beyond the Basic Multilingual Plane is one key press in two
                // events; its second half must not be left for the next program.
                if (starts_surrogate_pair(event) && !read_rest_of_pair()) {
                    return -1;
                }
                return code;
            }
        }
    }
}

}  // namespace

int wait_for_key() {
    // The lock is made once and never deleted: a control handler may still be running when a
    // wait returns.
    if (!raw_mode_lock_ready) {
        InitializeCriticalSection(&raw_mode_lock);
        raw_mode_lock_ready = true;
    }
    // The console's own input device, not standard input, which may be redirected.
    console_input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console_input == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int code = -1;
    if (GetConsoleMode(console_input, &saved_mode) != FALSE) {
        // The handler is in place before the mode changes, so no control event finds raw mode
        // without it. The lock is never held across these calls: the system may hold its own
        // lock of the handler list while a handler runs.
        SetConsoleCtrlHandler(on_console_control, TRUE);
        EnterCriticalSection(&raw_mode_lock);
        // Mode zero: no echo, no line input, and Ctrl+C arrives as a key instead of a signal.
        const bool raw = SetConsoleMode(console_input, 0) != FALSE;
        raw_mode_active = raw;
        LeaveCriticalSection(&raw_mode_lock);
        if (raw) {
            code = read_key();
            if (!leave_raw_mode()) {
                code = -1;
            }
        }
        SetConsoleCtrlHandler(on_console_control, FALSE);
    }
    CloseHandle(console_input);
    console_input = INVALID_HANDLE_VALUE;
    return code;
}

}  // namespace console
