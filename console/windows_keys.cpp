// The mapping from a Windows console key event to a key code by the classic PC keyboard
// convention. It needs nothing of Windows, so every platform builds and tests it.
#include "console/console.h"

namespace console {
namespace {

// Virtual-key codes and control-key state bits, as the console documents them for its key
// events.
constexpr unsigned virtual_key_backspace = 0x08;
constexpr unsigned virtual_key_tab = 0x09;
constexpr unsigned virtual_key_clear = 0x0c;  // keypad 5 with Num Lock off
constexpr unsigned virtual_key_return = 0x0d;
constexpr unsigned virtual_key_shift = 0x10;
constexpr unsigned virtual_key_control = 0x11;
constexpr unsigned virtual_key_alt = 0x12;
constexpr unsigned virtual_key_caps_lock = 0x14;
constexpr unsigned virtual_key_escape = 0x1b;
constexpr unsigned virtual_key_space = 0x20;
constexpr unsigned virtual_key_left_windows = 0x5b;
constexpr unsigned virtual_key_right_windows = 0x5c;
constexpr unsigned virtual_key_keypad_0 = 0x60;
constexpr unsigned virtual_key_keypad_5 = 0x65;
constexpr unsigned virtual_key_keypad_9 = 0x69;
constexpr unsigned virtual_key_decimal = 0x6e;
constexpr unsigned virtual_key_num_lock = 0x90;
constexpr unsigned virtual_key_scroll_lock = 0x91;
constexpr unsigned virtual_key_left_shift = 0xa0;  // then the right Shift, both Ctrl, both Alt
constexpr unsigned virtual_key_right_alt = 0xa5;

constexpr unsigned high_surrogate_first = 0xd800;
constexpr unsigned low_surrogate_first = 0xdc00;
constexpr unsigned low_surrogate_last = 0xdfff;

// The state bits by their positions: a mistyped position names another key's bit, which shows,
// where a mistyped mask could add a bit that no rule reads.
constexpr unsigned long right_alt_pressed = 1UL << 0;   // 0x0001
constexpr unsigned long left_alt_pressed = 1UL << 1;    // 0x0002
constexpr unsigned long right_ctrl_pressed = 1UL << 2;  // 0x0004
constexpr unsigned long left_ctrl_pressed = 1UL << 3;   // 0x0008
constexpr unsigned long shift_pressed = 1UL << 4;       // 0x0010
constexpr unsigned long num_lock_on = 1UL << 5;         // 0x0020
constexpr unsigned long caps_lock_on = 1UL << 7;        // 0x0080

// Keys whose codes follow a US layout whatever the console's layout, with and without Shift.
// The keypad's operators are not among them: their characters are the same on every layout, and
// the console reports them.
struct LayoutKey {
    unsigned virtual_key;
    int plain;
    int shifted;
};
constexpr LayoutKey us_layout_keys[] = {
    {'0', '0', ')'},                          // 0 )
    {'1', '1', '!'},                          // 1 !
    {'2', '2', '@'},                          // 2 @
    {'3', '3', '#'},                          // 3 #
    {'4', '4', '$'},                          // 4 $
    {'5', '5', '%'},                          // 5 %
    {'6', '6', '^'},                          // 6 ^
    {'7', '7', '&'},                          // 7 &
    {'8', '8', '*'},                          // 8 *
    {'9', '9', '('},                          // 9 (
    {0xba, ';', ':'},                         // ; :
    {0xbb, '=', '+'},                         // = +
    {0xbc, ',', '<'},                         // , <
    {0xbd, '-', '_'},                         // - _
    {0xbe, '.', '>'},                         // . >
    {0xbf, '/', '?'},                         // / ?
    {0xc0, '`', '~'},                         // ` ~
    {0xdb, '[', '{'},                         // [ {
    {0xdc, '\\', '|'},                        // \ |
    {0xdd, ']', '}'},                         // ] }
    {0xde, '\'', '"'},                        // ' "
    {virtual_key_space, ' ', ' '},            // Space
    {virtual_key_return, 13, 13},             // Enter, also the keypad's
    {virtual_key_escape, 27, 27},             // Escape
    {virtual_key_backspace, 8, 8},            // Backspace
    {virtual_key_tab, 9, extended_key_code},  // Tab; Shift+Tab is an extended key
    {virtual_key_decimal, '.', '.'},          // keypad . with Num Lock on (, on some layouts)
};

// Ctrl with a key of that table gives the control character that the key's character names
// (Ctrl+[ is ESC, Ctrl+6 RS for ^), or that the convention gives (Ctrl+Enter LF, Ctrl+Backspace
// DEL); with any other of its keys, 0 (Ctrl+2, which names NUL, included).
struct ControlKey {
    unsigned virtual_key;
    int code;
};
constexpr ControlKey control_keys[] = {
    {'6', 30},                     // RS
    {0xbd, 31},                    // US, for _
    {0xdb, 27},                    // ESC, for [
    {0xdc, 28},                    // FS, for the backslash
    {0xdd, 29},                    // GS, for ]
    {virtual_key_space, ' '},      // Space
    {virtual_key_return, 10},      // LF
    {virtual_key_escape, 27},      // ESC
    {virtual_key_backspace, 127},  // DEL
};

bool is_modifier_alone(unsigned virtual_key) {
    return virtual_key == virtual_key_shift || virtual_key == virtual_key_control ||
           virtual_key == virtual_key_alt || virtual_key == virtual_key_caps_lock ||
           virtual_key == virtual_key_num_lock || virtual_key == virtual_key_scroll_lock ||
           virtual_key == virtual_key_left_windows || virtual_key == virtual_key_right_windows ||
           (virtual_key >= virtual_key_left_shift && virtual_key <= virtual_key_right_alt);
}

bool is_keypad_digit(unsigned virtual_key) {
    return virtual_key >= virtual_key_keypad_0 && virtual_key <= virtual_key_keypad_9;
}

bool alt_is_held(const ConsoleKeyEvent &event) {
    return (event.control_state & (left_alt_pressed | right_alt_pressed)) != 0;
}

// A character composed with Alt and the keypad digits (Alt+0233 for é) comes as the release of
// Alt carrying the character, and a console may pass on the same way a character that no key of
// its layout gives. It is the one release that is a key press.
bool is_composed_character(const ConsoleKeyEvent &event) {
    return !event.key_down && event.virtual_key == virtual_key_alt && event.character != 0;
}

bool is_key_press(const ConsoleKeyEvent &event) {
    return event.key_down || is_composed_character(event);
}

// With Num Lock off, the keypad's digit keys and its decimal key are the cursor and editing keys
// printed on them (keypad 7 Home, keypad . Delete), and keypad 5 is none. The console reports them
// as those keys (VK_HOME, and VK_CLEAR for keypad 5); a terminal in win32 input mode may report
// them as the keypad's own keys, with no character and Num Lock off in the state.
bool is_keypad_key_without_num_lock(const ConsoleKeyEvent &event) {
    return (is_keypad_digit(event.virtual_key) || event.virtual_key == virtual_key_decimal) &&
           event.character == 0 && (event.control_state & num_lock_on) == 0;
}

bool is_keypad_5_without_num_lock(const ConsoleKeyEvent &event) {
    return event.virtual_key == virtual_key_clear ||
           (event.virtual_key == virtual_key_keypad_5 && is_keypad_key_without_num_lock(event));
}

// A keypad digit typed with Alt, which composes a character by its number: with Num Lock off the
// key is a cursor key, which Alt does not compose with.
bool is_composing_digit(const ConsoleKeyEvent &event) {
    return alt_is_held(event) && is_keypad_digit(event.virtual_key) &&
           !is_keypad_key_without_num_lock(event);
}

// The events that lead up to a composed character: Alt going down, and the keypad digits typed
// with it.
bool is_part_of_composition(const ConsoleKeyEvent &event) {
    return (event.key_down && event.virtual_key == virtual_key_alt) || is_composing_digit(event);
}

// The reported character, where it fits a code; some consoles report none (0) for keys such as
// Escape, and one beyond Latin-1 has no code of its own.
bool has_usable_character(const ConsoleKeyEvent &event) {
    return event.character != 0 && event.character <= 0xff;
}

int code_with_ctrl(unsigned virtual_key) {
    for (const ControlKey &key : control_keys) {
        if (key.virtual_key == virtual_key) {
            return key.code;
        }
    }
    return extended_key_code;
}

int letter_code(const ConsoleKeyEvent &event, bool ctrl, bool shift) {
    const int index = static_cast<int>(event.virtual_key - 'A');
    if (ctrl) {
        return index + 1;
    }
    if (shift) {
        return 'A' + index;
    }
    if (has_usable_character(event)) {
        return static_cast<int>(event.character);
    }
    return (event.control_state & caps_lock_on) != 0 ? 'A' + index : 'a' + index;
}

}  // namespace

int key_from_virtual_key(const ConsoleKeyEvent &event) {
    if (is_composed_character(event)) {
        return has_usable_character(event) ? static_cast<int>(event.character) : extended_key_code;
    }
    // Any other release is no key press: the release of the Enter that started the program would
    // otherwise end the wait at once. Modifiers alone and keypad 5 without Num Lock have no code.
    if (!event.key_down || is_modifier_alone(event.virtual_key) ||
        is_keypad_5_without_num_lock(event)) {
        return no_key;
    }
    const bool alt = alt_is_held(event);
    const bool ctrl = (event.control_state & (left_ctrl_pressed | right_ctrl_pressed)) != 0;
    const bool shift = (event.control_state & shift_pressed) != 0;

    if (alt) {
        // The digits that compose a character by its number are no keys.
        return is_composing_digit(event) ? no_key : extended_key_code;
    }
    // A cursor or editing key, as the last rule gives the others; before the keypad's digits and
    // the layout's table, which hold the keypad's keys with Num Lock on.
    if (is_keypad_key_without_num_lock(event)) {
        return extended_key_code;
    }
    if (event.virtual_key >= 'A' && event.virtual_key <= 'Z') {
        return letter_code(event, ctrl, shift);
    }
    if (is_keypad_digit(event.virtual_key)) {
        return ctrl ? extended_key_code
                    : static_cast<int>('0' + event.virtual_key - virtual_key_keypad_0);
    }
    for (const LayoutKey &key : us_layout_keys) {
        if (key.virtual_key == event.virtual_key) {
            return ctrl ? code_with_ctrl(key.virtual_key) : shift ? key.shifted : key.plain;
        }
    }
    // Any other key: a function, cursor or editing key, a layout's own character key, a
    // character typed through an input method, a media key. It ends the wait with its
    // character, or 0 when it has none that fits: the function, cursor and editing keys carry
    // none.
    return has_usable_character(event) && !ctrl ? static_cast<int>(event.character)
                                                : extended_key_code;
}

bool starts_surrogate_pair(const ConsoleKeyEvent &event) {
    return is_key_press(event) && event.character >= high_surrogate_first &&
           event.character < low_surrogate_first;
}

PairStep pair_step(const ConsoleKeyEvent &next) {
    // Each half may come composed: Alt down, maybe keypad digits, then Alt up carrying it.
    if (!is_key_press(next) || is_part_of_composition(next)) {
        return PairStep::look_past;
    }
    return next.character >= low_surrogate_first && next.character <= low_surrogate_last
               ? PairStep::completes
               : PairStep::breaks;
}

}  // namespace console
