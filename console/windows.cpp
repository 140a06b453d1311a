// The key wait on the Windows console: the console's own input device in raw mode for one key
// press, with its input mode put back before the wait returns.
#include "console/console.h"

#include <windows.h>

namespace console {
namespace {

HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;

// Ctrl+Break still ends the process in raw mode, and closing the console window does too; the
// handler runs on a thread of its own and puts the mode back before the default handler ends
// the process.
BOOL WINAPI on_console_control(DWORD control_type) {
    if (control_type == CTRL_BREAK_EVENT || control_type == CTRL_CLOSE_EVENT) {
        SetConsoleMode(console_input, saved_mode);
    }
    return FALSE;
}

ConsoleKeyEvent from_record(const KEY_EVENT_RECORD &key) {
    return {key.bKeyDown != FALSE, key.wVirtualKeyCode, key.uChar.UnicodeChar,
            key.dwControlKeyState};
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
            const int code = key_from_virtual_key(from_record(record.Event.KeyEvent));
            if (code >= 0) {
                return code;
            }
        }
    }
}

}  // namespace

int wait_for_key() {
    // The console's own input device, not standard input, which may be redirected.
    console_input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console_input == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int code = -1;
    if (GetConsoleMode(console_input, &saved_mode) != FALSE) {
        SetConsoleCtrlHandler(on_console_control, TRUE);
        // Mode zero: no echo, no line input, and Ctrl+C arrives as a key instead of a signal.
        if (SetConsoleMode(console_input, 0) != FALSE) {
            code = read_key();
            if (SetConsoleMode(console_input, saved_mode) == FALSE) {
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
