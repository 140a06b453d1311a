// The console key wait, and the pure pieces it is built on: the grammar, the meaning and the reader
// of terminal input, and the mapping of Windows console key events.
#pragma once

#include <cstddef>
#include <string_view>

namespace console {

// ---- The key wait (console/posix.cpp, console/windows.cpp) ----

// Blocks until one key press that yields a code arrives on the console's own input device (never
// standard input), with echo and line editing off for the time of the wait. Returns the key's
// code, 0 to 255, or -1 when there is no console to read or its mode can't be saved, set, or put
// back (on the Linux console, a keyboard mode that the wait changed, too).
int wait_for_key();

// How long the bytes of one key's sequence may stand apart. A terminal writes a sequence at once,
// so its bytes arrive together locally and a few milliseconds apart over a slow link; a lone
// Escape is known as such when nothing follows within this time.
constexpr int escape_timeout_ms = 30;
// How long a terminal string (a reply to a query) or a paste may pause before it counts as ended.
// A long one may come in chunks over a slow link; and since neither is a key, a longer wait
// costs nothing that shows.
constexpr int string_timeout_ms = 500;

// The PC convention gives 0 for a key that has no character of its own (function, cursor and
// editing keys), for Alt with any key, and for any sequence the decoder does not know, leaving a
// second code that this program never reads.
constexpr int extended_key_code = 0;

// ---- The grammar of terminal input (console/terminal_grammar.cpp) ----

enum class KeyStatus {
    key,  // a key press, or a whole paste: `code` is its code
    // Bytes that are no key press: a report or a key that yields no code (what the meaning and
    // the Windows mapping call no_key), but also a piece of a terminal string or paste, or no
    // bytes at all where only the state changes.
    skip,
    need_more,  // the bytes so far are the start of something longer
};

// Where the input stands between two decoded pieces: plain key input, inside a terminal string
// or a bracketed paste, whose bytes are dropped as they arrive, or after a key whose following
// bytes still belong to it. Each state's properties are its row of input_states below.
enum class InputState {
    keys,
    terminal_string,
    terminal_string_8bit,
    terminal_string_utf8,
    string_escape,
    paste,
    paste_8bit,
    paste_utf8,
    reply_tail,
    key_tail,
    discard,
    win32_pair,
};

// What a state reads: the grammar decodes each kind by its own rule.
enum class StateKind {
    keys,             // characters, sequences, and the starts of strings and pastes
    terminal_string,  // dropped up to its end (ST or BEL)
    string_escape,    // an ESC in a string: the start of ST, or of the key after the string
    paste,            // pasted text, up to its end marker
    reply_tail,       // the rest of a reply too long for `keys` (ESC [ ? 64 ; 1 ; 2 ; 6 ; ... c)
    key_tail,         // the rest of a key too long for `keys`, dropped with it up to its final byte
    discard,          // the key is known; the piece that follows at once is read whole and dropped
    win32_pair,       // a win32 input record began a surrogate pair: its records up to the low half
};

// The three encodings of a C1 control: ESC and a byte, one 8-bit byte, or that byte as UTF-8. A
// string or paste ends only at an end in the encoding of its start (or in 7-bit form, for a
// string): 9B and 9C are also UTF-8 continuation bytes, which must not end what ESC opened.
enum class Encoding { seven_bit, eight_bit, utf8 };

// How many bytes a read in a paste may take: as many as a terminal holds (Linux's input buffer
// holds 4096). Everything that comes until the input has been quiet after a paste belongs to it,
// so reading past its end takes nothing from the shell. Elsewhere a read takes one byte, since
// one byte can end a key or a string, and what follows it is the user's next input.
constexpr std::size_t paste_read_size = 4096;

struct InputStateProperties {
    InputState state;
    StateKind kind;
    Encoding encoding;            // of the introducer that opened the string or paste
    int quiet_gap_ms;             // how long the input may pause before what is pending is complete
    std::string_view end_marker;  // a paste's end, in the encoding of its start; empty elsewhere
    std::size_t read_size;        // how many bytes one read may take
};

// Builders for the rows: a state whose bytes stand as far apart as a key's, and the strings and
// pastes, which may pause as long as a reply.
constexpr InputStateProperties key_paced(InputState state, StateKind kind) {
    return {state, kind, Encoding::seven_bit, escape_timeout_ms, {}, 1};
}
constexpr InputStateProperties string_state(InputState state, Encoding encoding) {
    return {state, StateKind::terminal_string, encoding, string_timeout_ms, {}, 1};
}
constexpr InputStateProperties paste_state(InputState state, Encoding encoding,
                                           std::string_view end_marker) {
    return {state, StateKind::paste, encoding, string_timeout_ms, end_marker, paste_read_size};
}

// One row a state; a new state is one row here and its kind's rule in the grammar.
constexpr InputStateProperties input_states[] = {
    key_paced(InputState::keys, StateKind::keys),
    string_state(InputState::terminal_string, Encoding::seven_bit),       // ESC ] (OSC, DCS, ...)
    string_state(InputState::terminal_string_8bit, Encoding::eight_bit),  // 9D: ends at 9C too
    string_state(InputState::terminal_string_utf8, Encoding::utf8),  // C2 9D: ends at C2 9C too
    key_paced(InputState::string_escape, StateKind::string_escape),
    paste_state(InputState::paste, Encoding::seven_bit, "\033[201~"),      // ESC [ 201 ~
    paste_state(InputState::paste_8bit, Encoding::eight_bit, "\233201~"),  // 9B 201 ~
    paste_state(InputState::paste_utf8, Encoding::utf8, "\302\233201~"),   // C2 9B 201 ~
    {InputState::reply_tail, StateKind::reply_tail, Encoding::seven_bit, string_timeout_ms, {}, 1},
    key_paced(InputState::key_tail, StateKind::key_tail),
    key_paced(InputState::discard, StateKind::discard),
    key_paced(InputState::win32_pair, StateKind::win32_pair),
};

constexpr const InputStateProperties &properties_of(InputState state) {
    for (const InputStateProperties &properties : input_states) {
        if (properties.state == state) {
            return properties;
        }
    }
    return input_states[0];
}

// The state of a kind in an encoding: the string or paste that an introducer opens.
constexpr InputState state_of(StateKind kind, Encoding encoding) {
    for (const InputStateProperties &properties : input_states) {
        if (properties.kind == kind && properties.encoding == encoding) {
            return properties.state;
        }
    }
    return InputState::keys;
}

// What the grammar carries from one piece to the next.
struct GrammarState {
    InputState input;
    // A paste has ended, and the input has not been quiet for escape_timeout_ms since: what comes
    // belongs to the paste (its window). In the keys state every piece is then dropped; a string,
    // reply or further paste read in the window goes back to it at its end. A quiet gap ends it.
    bool after_paste;

    // A state alone is one outside a paste's window.
    constexpr GrammarState(InputState input_state = InputState::keys, bool in_window = false)
        : input(input_state), after_paste(in_window) {}
};

constexpr bool operator==(const GrammarState &left, const GrammarState &right) {
    return left.input == right.input && left.after_paste == right.after_paste;
}
constexpr bool operator!=(const GrammarState &left, const GrammarState &right) {
    return !(left == right);
}

// The window after a paste: the keys state, whose pieces all belong to the paste.
constexpr GrammarState paste_window{InputState::keys, true};

struct DecodedKey {
    KeyStatus status = KeyStatus::need_more;
    int code = 0;              // 0 to 255, meaningful when status is key
    std::size_t consumed = 0;  // bytes taken from the front of the input, 0 with need_more
    GrammarState next_state;   // the state in which to decode the bytes after `consumed`; after a
                               // key, anything but plain `keys` means that the bytes up to the
                               // next return to it still belong to the key and are dropped
};

// No key sent by a terminal is longer. A longer sequence in the keys state is known from these
// bytes as a key (an unknown one) or a reply, and the rest of it is read up to its final byte and
// dropped (key_tail, reply_tail): the bound limits memory, not what is read. Terminal strings and
// pastes have no bound: they stream through the decoder.
constexpr std::size_t max_sequence_length = 32;

// Decodes the first piece of the bytes read from a terminal, in `state`. With input_ended false
// it may answer need_more; with input_ended true (no further byte came in time) a lone Escape is
// told from the start of a sequence, and an unfinished string or paste ends. It holds to these
// invariants, which the fuzzer checks:
// - it reads no byte past `length`;
// - with input_ended true it answers need_more only in plain keys with no byte;
// - in the keys state it reads no byte past max_sequence_length, nor asks for more once there;
// - in the keys state a key or a skip takes at least one byte;
// - a skip takes no byte only when it changes the state;
// - in a string or paste it drops all but a possible start of its end, and accepts length 0.
DecodedKey decode_key(GrammarState state, const unsigned char *bytes, std::size_t length,
                      bool input_ended);

// ---- What a complete control sequence means (console/terminal_meaning.cpp) ----

enum class SequenceForm {
    csi,                 // ESC [ (or its 8-bit forms) ... final byte
    ss3,                 // ESC O ... final byte
    linux_function_key,  // ESC [ [ and a letter: the Linux console's F1 to F5
    x10_mouse,           // ESC [ M and three values: a mouse report in the X10 form
};

// The numbers of a control sequence's parameters: fields separated by ';', each of
// sub-parameters separated by ':'. Only the first few of each are kept; an empty one is 0. Six
// fields: a record of win32 input mode has them.
constexpr std::size_t kept_fields = 6;
constexpr std::size_t kept_sub_parameters = 3;

// A control sequence as the grammar parsed it.
struct ControlSequence {
    SequenceForm form;
    unsigned char private_marker;  // < = > or ? before the parameters, 0 without one
    unsigned char intermediate;    // the first intermediate byte ($ in ESC [ ? 1 $ y), 0 without
    unsigned long numbers[kept_fields][kept_sub_parameters];
    std::size_t field_count;  // all of them, kept or not; 0 when there are no parameters
    unsigned char final_byte;
};

enum class Meaning {
    key,     // a key press with `code`
    no_key,  // a report, or a key press that yields no code
};
struct SequenceMeaning {
    Meaning meaning;
    int code;  // 0 to 255, for a key
};

SequenceMeaning meaning_of(const ControlSequence &sequence);

// The code of a character typed, given by its code point: Latin-1 gives itself (DEL, which most
// terminals send for Backspace, gives 8), anything beyond 0.
int character_code(unsigned long code_point);

// ---- The reader (console/terminal_reader.cpp) ----

constexpr int no_timeout = -1;

// The terminal as the reader sees it: three functions (wait, read, clock) and the state they share.
// A plain struct, not a class with virtual functions, whose type information and deleting
// destructor would come from the C++ runtime: the program needs nothing beyond the C library.
struct TerminalInput {
    // Waits until a byte can be read: 1 when one can, 0 when timeout_ms (or no_timeout: never)
    // passed first, -1 on failure.
    int (*wait_readable_function)(void *context, int timeout_ms) = nullptr;
    // Reads up to `count` bytes of those already there, without waiting: how many it read, 0
    // when none was there, -1 on failure or hang-up.
    long (*read_available_function)(void *context, unsigned char *bytes,
                                    std::size_t count) = nullptr;
    // A monotonic clock in milliseconds, read where a time limit spans many waits.
    long long (*now_ms_function)(void *context) = nullptr;
    void *context = nullptr;

    int wait_readable(int timeout_ms) const {
        return wait_readable_function(context, timeout_ms);
    }
    long read_available(unsigned char *bytes, std::size_t count) const {
        return read_available_function(context, bytes, count);
    }
    long long now_ms() const {
        return now_ms_function(context);
    }
};

// Reads one key press from `input`, with every byte that belongs to it (the replies, strings and
// pastes before it, and those glued onto it), and of what follows at most the byte or two that
// showed the key had ended: what the user types next still reaches the shell. After a paste, all
// that comes until the input has been quiet for escape_timeout_ms belongs to the paste and is
// taken with it (a further paste restarts that window; a report or string begun in it is read to
// its end), for at most string_timeout_ms after the last paste's end (the grammar keeps the
// window in its state, the reader times it); nothing that begins after that. Returns its code, or
// -1 when the input fails.
int read_key(TerminalInput &input);

// ---- The Windows console (console/windows_keys.cpp) ----

// One key event of the Windows console, as the key wait reads it from the input device.
struct ConsoleKeyEvent {
    bool key_down;
    unsigned virtual_key;
    unsigned character;           // the UTF-16 unit the console reports, 0 when it reports none
    unsigned long control_state;  // which of Alt, Ctrl, Shift, Num Lock, Caps Lock are on
};

// What key_from_virtual_key gives for an event that yields no code, which the wait passes over.
constexpr int no_key = -1;

// The code of a Windows console key event by the classic PC keyboard convention, looked up by
// virtual key and modifier state (Alt first, then Ctrl, then Shift): 0 to 255, or no_key for an
// event that yields no code (a release, a modifier alone, keypad 5 without Num Lock, a keypad
// digit typed with Alt to compose a character). With Num Lock off, a keypad digit or decimal key
// that carries no character is the cursor or editing key printed on it, as the console reports it.
// A character composed with Alt and the keypad comes as the release of Alt carrying it: that
// release is the character's key press, with its code in Latin-1, else 0.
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

// A terminal left in win32 input mode (ESC [ ? 9001 h) by a program that died sends every key
// event as a record ESC [ Vk ; Sc ; Uc ; Kd ; Cs ; Rc _: the virtual key, the scan code, the
// UTF-16 unit, 1 for a press and 0 for a release, the control key state and the repeat count. A
// record is any control sequence with final byte _, parameters, and neither marker nor
// intermediate byte. Its event, a missing field 0, goes through the rules above as the console's
// events do; the meaning and the grammar (which reads a surrogate pair whole) share it. In
// console/terminal_meaning.cpp.
bool is_win32_input_record(const ControlSequence &sequence);
ConsoleKeyEvent win32_key_event(const ControlSequence &record);

}  // namespace console
