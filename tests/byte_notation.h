// The bytes of a test case written once, the way the terminal documents write a sequence: "ESC [
// 1;5 A", "C2 9B A". Tokens stand apart by spaces: ESC, CR, LF, TAB, BS, BEL, NUL, DEL and SP
// name those bytes, ^@ to ^_ the controls that Ctrl gives (^C), two hex digits from 80 to FF (in
// capitals) a byte of that value, and any other token its own text. A sequence's parameters are
// written as one token ("ESC [ 24;80 R"): a number from 80 to 99 alone would read as a byte.
#pragma once

#include <cstddef>
#include <string>

namespace byte_notation {

struct NamedByte {
    const char *name;
    char byte;
};
constexpr NamedByte named_bytes[] = {
    {"NUL", '\0'}, {"BEL", '\a'},  {"BS", '\b'}, {"TAB", '\t'},   {"LF", '\n'},
    {"CR", '\r'},  {"ESC", '\33'}, {"SP", ' '},  {"DEL", '\177'},
};

inline int capital_hex_digit(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    return digit >= 'A' && digit <= 'F' ? digit - 'A' + 10 : -1;
}

inline std::string token_bytes(const std::string &token) {
    for (const NamedByte &named : named_bytes) {
        if (token == named.name) {
            return std::string(1, named.byte);
        }
    }
    if (token.size() == 2 && token[0] == '^' && token[1] >= '@' && token[1] <= '_') {
        return std::string(1, static_cast<char>(token[1] - '@'));
    }
    if (token.size() == 2) {
        const int high = capital_hex_digit(token[0]);
        const int low = capital_hex_digit(token[1]);
        if (high >= 8 && low >= 0) {
            return std::string(1, static_cast<char>(high * 16 + low));
        }
    }
    return token;
}

// The bytes that `notation` writes.
inline std::string bytes_of(const std::string &notation) {
    std::string bytes;
    std::size_t start = 0;
    while (start < notation.size()) {
        std::size_t end = notation.find(' ', start);
        if (end == std::string::npos) {
            end = notation.size();
        }
        if (end > start) {
            bytes += token_bytes(notation.substr(start, end - start));
        }
        start = end + 1;
    }
    return bytes;
}

}  // namespace byte_notation
