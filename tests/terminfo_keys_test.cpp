// Every key of every terminal description on this machine (the compiled terminfo entries of
// ncurses-base and ncurses-term, read with `infocmp -x`) read through the real reader: each must
// end the wait, alone, with the code the README gives it, and take exactly its own bytes. The few
// sequences that a terminal's key shares with a report, where the report wins, are listed below
// with the reason. Skipped, saying why, where infocmp or ncurses-term is missing.
#include "console/console.h"
#include "tests/scripted_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char *terminfo_directories[] = {"/usr/share/terminfo", "/lib/terminfo",
                                                "/etc/terminfo"};
// A file of ncurses-term, which holds the descriptions beyond the few basic ones.
constexpr const char *ncurses_term_entry = "/usr/share/terminfo/r/rxvt+pcfkeys";

// Capabilities named k... that are not keys: the starts of the mouse and focus reports.
const std::set<std::string> not_keys = {"kmous", "kxIN", "kxOUT"};

constexpr int skipped = -2;  // the wait goes on: the key typed after it ends it

// Sequences that a terminal's key shares with a report, a string or a key with no code, where the
// other wins, as the README says: keys that start with one of these are counted and listed, not
// checked.
struct Collision {
    const char *start;
    const char *reason;
};
const Collision collisions[] = {
    {"\x1b[I", "focus in wins over Insert or Page Up (cons25 and some VT52 kin)"},
    {"\x1b[O", "focus out wins over F3 of the ANSI consoles and a few ESC [ O keys"},
    {"\x1b[G", "keypad 5 of the Linux console wins over Page Down of cons25"},
    {"\x1b[E", "keypad 5 of xterm wins"},
    {"\x1bOE", "keypad 5 of xterm wins over F27 of the AT&T 730MTG"},
    {"\x1bOG", "keypad 5 of the Linux console wins over F29 of the AT&T 730MTG"},
    {"\x8f"
     "E",
     "keypad 5 of xterm wins (its 8-bit form)"},
    {"\x1b[ ", "an intermediate byte marks a reply (730MTG's Left and Right)"},
    {"\x9b ", "an intermediate byte marks a reply (amiga-8bit's End and Home)"},
    {"\x1b[?", "a private marker ? marks a reply (DEC dt100's F1, wy370's F1, amiga-vnc's Help)"},
    {"\x9b"
     "0t",
     "a window report wins over ofcons' F5"},
    {"\x9b"
     "0x",
     "a terminal parameters report wins over ofcons' F4"},
    {"\x9b"
     "0M",
     "a mouse report wins over ofcons' F10"},
};

// Keys sent as a terminal string (ESC P, ESC _, ESC X and their 8-bit forms): the string wins.
bool is_string_start(const std::string &bytes) {
    const std::string introducers_after_escape = "]P_^X";
    const std::string eight_bit_introducers = "\x9d\x90\x9f\x9e\x98";
    return (bytes[0] == '\x1b' && bytes.size() > 2 &&
            introducers_after_escape.find(bytes[1]) != std::string::npos) ||
           eight_bit_introducers.find(bytes[0]) != std::string::npos;
}

// ESC [ and a number and u is the progressive keyboard protocol's form of a key with that code
// point, which wins over the few function keys that IBM's twinax terminals send so.
bool is_progressive_protocol_form(const std::string &bytes) {
    std::size_t index = 2;
    while (index < bytes.size() && bytes[index] >= '0' && bytes[index] <= '9') {
        ++index;
    }
    return bytes.compare(0, 2, "\x1b[") == 0 && index > 2 && index < bytes.size() &&
           bytes[index] == 'u';
}

const char *collision_reason(const std::string &bytes) {
    for (const Collision &collision : collisions) {
        if (bytes.compare(0, std::string(collision.start).size(), collision.start) == 0) {
            return collision.reason;
        }
    }
    if (is_string_start(bytes)) {
        return "a terminal string wins";
    }
    if (is_progressive_protocol_form(bytes)) {
        return "the progressive keyboard protocol wins";
    }
    return nullptr;
}

std::string run(const std::string &command) {
    std::string output;
    // The commands are infocmp's, with the name of a file of the terminfo directories.
    FILE *pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    pclose(pipe);
    return output;
}

// One name for each description: the other names of one are links to the same file.
std::set<std::string> entry_names() {
    std::set<std::string> names;
    std::set<std::filesystem::path> files;
    for (const char *directory : terminfo_directories) {
        std::error_code error;
        for (const auto &file : std::filesystem::recursive_directory_iterator(directory, error)) {
            const std::filesystem::path target = std::filesystem::canonical(file.path(), error);
            if (!error && std::filesystem::is_regular_file(target) && files.insert(target).second) {
                names.insert(file.path().filename().string());
            }
        }
    }
    return names;
}

bool is_octal(char character) {
    return character >= '0' && character <= '7';
}

// A string capability as infocmp writes it: \E, ^X, \n, \0 (NUL), octal...
std::string unescape(const std::string &text) {
    std::string bytes;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (character == '^' && index + 1 < text.size()) {
            const char next = text[++index];
            bytes += next == '?' ? '\x7f' : static_cast<char>(next & 0x1f);
            continue;
        }
        if (character != '\\' || index + 1 == text.size()) {
            bytes += character;
            continue;
        }
        const char next = text[++index];
        static const std::map<char, char> escapes = {
            {'E', '\x1b'}, {'e', '\x1b'}, {'n', '\n'}, {'l', '\n'}, {'r', '\r'},
            {'t', '\t'},   {'b', '\b'},   {'f', '\f'}, {'s', ' '},
        };
        const auto escaped = escapes.find(next);
        if (escaped != escapes.end()) {
            bytes += escaped->second;
        } else if (is_octal(next)) {
            unsigned value = 0;
            std::size_t digits = 0;
            for (; digits < 3 && index < text.size() && is_octal(text[index]); ++digits) {
                value = value * 8 + static_cast<unsigned>(text[index++] - '0');
            }
            --index;
            bytes += static_cast<char>(value);  // \0 is NUL, as the terminal sends it
        } else {
            bytes += next;  // \\ \^ \, \:
        }
    }
    return bytes;
}

struct ReadOutcome {
    int code;
    std::size_t taken;  // bytes read; a skipped key's own, without the key typed after it
};

// Where a control sequence that starts at `bytes` ends, by ECMA-48: `start` is the index of the
// first byte after its introducer.
std::size_t sequence_end(const std::string &bytes, std::size_t start) {
    std::size_t index = start;
    while (index < bytes.size() && bytes[index] >= 0x20 && bytes[index] <= 0x3f) {
        ++index;  // parameters, and intermediates
    }
    return index < bytes.size() ? index + 1 : bytes.size();
}

// What the README says of a key that sends `bytes`: its code, and how much of it the wait takes.
ReadOutcome expected_outcome(const std::string &capability, const std::string &bytes) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const int first_code = first == 0x7f ? 8 : first;  // DEL is Backspace
    if (bytes.size() == 1) {
        return {first == 0x9c ? skipped : first_code, 1};  // a stray ST is skipped
    }
    // A character and more (Data General's ^^ a, Televideo's ^A @ CR, QNX's FF and a byte) or
    // ESC, a character that starts no sequence and more (AT&T's ESC N B, HP's ESC p CR): no
    // grammar tells these from the same keys typed one by one. The first is the key.
    const bool introducer = first == 0x1b || first == 0x9b || first == 0x8f;
    if (!introducer) {
        return {first_code, 1};
    }
    const char second = bytes[1];
    std::size_t start = 1;
    if (first == 0x1b) {
        if (second == '\x1b') {
            // rxvt's Alt: ESC and the key's own sequence.
            return {0, 1 + expected_outcome(capability, bytes.substr(1)).taken};
        }
        if (second != '[' && second != 'O') {
            return {0, 2};
        }
        start = 2;
    }
    if (bytes.compare(0, 3, "\x1b[[") == 0 && bytes.size() >= 4) {
        return {0, 4};  // the Linux console's F1 to F5
    }
    if (bytes.find('\x1b', 1) != std::string::npos) {
        return {0, bytes.size()};  // a sequence broken by ESC, and the one that ESC starts
    }
    // The keypad in application mode: SS3 and a letter, each giving its character.
    static const std::map<char, int> keypad = {
        {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
        {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'n', '.'}, {'o', '/'},
        {'j', '*'}, {'m', '-'}, {'k', '+'}, {'l', '+'}, {'X', '='}, {'M', 13},
    };
    const bool single_shift = first == 0x8f || second == 'O';
    const std::size_t end = sequence_end(bytes, start);
    if (single_shift && end == start + 1 && keypad.count(bytes[start]) != 0) {
        return {keypad.at(bytes[start]), end};
    }
    // Keypad 5 with Num Lock off yields no code.
    const char last = bytes[end - 1];
    if ((capability == "kb2" || capability.compare(0, 4, "kBEG") == 0) &&
        (last == 'E' || last == 'G')) {
        return {skipped, end};
    }
    return {0, end};  // a sequence, and possibly more that the shell gets (ESC O P #)
}

ReadOutcome read_alone(const std::string &bytes) {
    scripted::ScriptedInput input(
        {{0, bytes}, {scripted::pause_ms, "z"}, {scripted::pause_ms, "z"}});
    const int code = console::read_key(input);
    if (code == 'z') {
        return {skipped, input.taken() - 1};
    }
    return {code, input.taken()};
}

TEST(TerminfoKeys, EveryKeyOfEveryTerminalEndsTheWaitWithItsCode) {
    if (!std::filesystem::exists(ncurses_term_entry)) {
        GTEST_SKIP() << "ncurses-term is not installed (Debian package ncurses-term): no entries";
    }
    if (run("infocmp -V 2>/dev/null").empty()) {
        GTEST_SKIP() << "infocmp is missing (Debian package ncurses-bin)";
    }
    std::size_t entries = 0;
    std::size_t keys = 0;
    std::size_t partly_read = 0;
    std::set<std::string> sequences;
    std::map<std::string, std::size_t> collisions_seen;
    for (const std::string &name : entry_names()) {
        const std::string description = run("infocmp -1 -x -q '" + name + "' 2>/dev/null");
        if (description.empty()) {
            continue;
        }
        ++entries;
        std::size_t start = 0;
        while (start < description.size()) {
            std::size_t end = description.find('\n', start);
            end = end == std::string::npos ? description.size() : end;
            const std::string line = description.substr(start, end - start);
            start = end + 1;
            const std::size_t equals = line.find('=');
            if (line.size() < 4 || line[0] != '\t' || line[1] != 'k' ||
                equals == std::string::npos || line.back() != ',') {
                continue;
            }
            const std::string capability = line.substr(1, equals - 1);
            const std::string bytes = unescape(line.substr(equals + 1, line.size() - equals - 2));
            if (not_keys.count(capability) != 0 || bytes.empty()) {
                continue;
            }
            ++keys;
            sequences.insert(bytes);
            const char *reason = collision_reason(bytes);
            if (reason != nullptr) {
                ++collisions_seen[reason];
                continue;
            }
            const ReadOutcome expected = expected_outcome(capability, bytes);
            if (expected.taken < bytes.size()) {
                ++partly_read;
            }
            const ReadOutcome outcome = read_alone(bytes);
            EXPECT_TRUE(outcome.code == expected.code && outcome.taken == expected.taken)
                << name << " " << capability << "=" << line.substr(equals + 1) << ": code "
                << outcome.code << " after " << outcome.taken << " bytes, expected "
                << expected.code << " after " << expected.taken;
        }
    }
    std::size_t colliding_keys = 0;
    for (const auto &seen : collisions_seen) {
        std::printf("%zu keys: %s\n", seen.second, seen.first.c_str());
        colliding_keys += seen.second;
    }
    std::printf(
        "%zu terminal descriptions, %zu keys (%zu distinct sequences); %zu keys share "
        "their bytes with a report, a string or keypad 5, which wins (not checked); %zu keys "
        "of old terminals are a character or a sequence and more, of which the first "
        "ends the wait\n",
        entries, keys, sequences.size(), colliding_keys, partly_read);
    std::fflush(stdout);
    EXPECT_GT(entries, 1000U);
}

}  // namespace
