// The Linux console's keyboard and display modes by the words that the console keyboard tests
// write them in (raw, mediumraw, off, xlate, unicode; text, graphics), shared by the library that
// pretends a virtual terminal and the agent on the real one, both Linux only. Plain lookups, no
// allocation: they are called from signal handlers and from a machine's first process.
#pragma once

#if defined(__linux__)
#include <cstddef>
#include <cstring>

#include <linux/kd.h>

namespace keyboard_modes {

struct Name {
    const char *word;
    int value;
};

constexpr Name keyboard[] = {
    {"raw", K_RAW},     {"mediumraw", K_MEDIUMRAW}, {"off", K_OFF},
    {"xlate", K_XLATE}, {"unicode", K_UNICODE},
};
constexpr Name display[] = {{"text", KD_TEXT}, {"graphics", KD_GRAPHICS}};

// The mode a word names, or -1.
template <std::size_t count> int value_of(const Name (&names)[count], const char *word) {
    for (const Name &name : names) {
        if (std::strcmp(name.word, word) == 0) {
            return name.value;
        }
    }
    return -1;
}

// The word of a mode, or "unknown".
template <std::size_t count> const char *word_of(const Name (&names)[count], int value) {
    for (const Name &name : names) {
        if (name.value == value) {
            return name.word;
        }
    }
    return "unknown";
}

}  // namespace keyboard_modes

#endif
