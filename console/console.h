// The console key wait, and the pure decoders of terminal input and of Windows console key events
// that it is built on.
#pragma once

#include <cstddef>

namespace console {

// Blocks until one key press that yields a code arrives on the console's own input device (never
// standard input), with echo and line editing off for the time of the wait. Returns the key's
// code, 0 to 255, or -1 when there is no console to read or its mode can't be saved, set, or put
// back.
int wait_for_key();

enum class KeyStatus {
    key,        // a key press, or a whole paste: `code` is its code
    skip,       // bytes that are no key press: a report, a terminal string or a part of one
    need_more,  // the bytes so far are the start of something longer
};

// Where the input stands between two decoded pieces: plain key input, or inside a terminal
// string or a bracketed paste, whose bytes are dropped as they arrive.
enum class InputState {
    keys,
    terminal_string,       // OSC, DCS, APC, PM or SOS opened in 7-bit form (ESC ] ...)
    terminal_string_8bit,  // opened by an 8-bit introducer: also ends at the 8-bit ST 0x9c
    terminal_string_utf8,  // opened by a C1 introducer sent as UTF-8: also ends at C2 9C
    paste,                 // between ESC [ 200 ~ and ESC [ 201 ~
    reply_tail,  // the rest of a reply too long for `keys` (ESC [ ? 64 ; 1 ; 2 ; 6 ; ... c)
};

struct DecodedKey {
    KeyStatus status;
    int code;               // 0 to 255, meaningful when status is key
    std::size_t consumed;   // bytes taken from the front of the input, 0 with need_more
    InputState next_state;  // the state in which to decode the bytes after `consumed`
};

// No key sent by a terminal is longer; longer input in the keys state is taken as one unknown
// key. Terminal strings and pastes have no bound: they stream through the decoder.
constexpr std::size_t max_sequence_length = 32;

// Decodes the first piece of the bytes read from a terminal, in `state`. With input_ended false
// it may answer need_more; with input_ended true (no further byte came in time) it never does,
// so a lone Escape is told from the start of a sequence, and an unfinished string or paste ends.
// Reads no byte past `length`. In the keys state it reads none past max_sequence_length and never
// asks for more once that many bytes are there; a key or a skip there takes at least one byte.
// In a string or paste it drops all but a possible start of its end, and accepts length 0. A skip
// takes no byte only when it changes the state.
DecodedKey decode_key(InputState state, const unsigned char *bytes, std::size_t length,
                      bool input_ended);

// One key event of the Windows console, as the key wait reads it from the input device.
struct ConsoleKeyEvent {
    bool key_down;
    unsigned virtual_key;
    unsigned character;           // the UTF-16 unit the console reports, 0 when it reports none
    unsigned long control_state;  // which of Alt, Ctrl, Shift, Num Lock, Caps Lock are on
};

// The code of a Windows console key event by the classic PC keyboard convention, looked up by
// virtual key and modifier state (Alt first, then Ctrl, then Shift): 0 to 255, or -1 for an event
// that yields no code (a release, a modifier alone, keypad 5 without Num Lock, a keypad digit
// with Alt). A character composed with Alt and the keypad comes as the release of Alt carrying
// it: that release is the character's key press, with its code in Latin-1, else 0.
int key_from_virtual_key(const ConsoleKeyEvent &event);

// A character beyond the Basic Multilingual Plane arrives as the key presses of its two UTF-16
// halves, a high surrogate then a low one, with releases possibly between them; each half may be
// composed, a release of Alt carrying it. The pair is one key press with the code of its first
// event: 0, for the console reports it with no key of its own (virtual key 0, VK_PACKET or the
// release of Alt). True for the key press of a high surrogate, which starts one.
bool starts_surrogate_pair(const ConsoleKeyEvent &event);

enum class PairStep {
    completes,  // the key press of the low half, the pair's last event
    look_past,  // a release or what composes the low half, taken on the way to it
    breaks,     // any other key press: the high half stood alone, and this event is not its pair's
};

// What a key event that follows the key press of a high surrogate does to the pair.
PairStep pair_step(const ConsoleKeyEvent &next);

}  // namespace console
