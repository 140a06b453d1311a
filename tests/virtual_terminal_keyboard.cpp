// A library that the end-to-end tests preload into the program: on its pseudo-terminal, the Linux
// console's keyboard calls (KDGKBMODE, KDSKBMODE, KDGETMODE) answer as on a virtual terminal, so
// that the program's keyboard mode changes can be followed through its signals and stops. Set in
// the environment:
//   PYRAMID_KEYBOARD_STATE  a file holding the keyboard's mode as a word (raw, mediumraw, off,
//                           xlate, unicode), read and written by each call; the test may change it
//   PYRAMID_KEYBOARD_CALLS  a file to which each call adds a line: `get raw`, `set unicode`,
//                           `display text`, with ` failed` after one that failed
//   PYRAMID_DISPLAY_MODE    text (the default) or graphics
//   PYRAMID_KEYBOARD_FAILS  `unicode`: setting Unicode fails; `others`: setting any other fails
// On a terminal that is hung up every call fails, as on a real one; on anything that is no
// terminal they fail as there.
#if defined(__linux__)
#include "keyboard_modes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <unistd.h>

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

#if defined(__GLIBC__)
using request_type = unsigned long;
#else
using request_type = int;
#endif
using ioctl_function = int (*)(int, request_type, ...);

const char *word_of(int mode) {
    return keyboard_modes::word_of(keyboard_modes::keyboard, mode);
}

int mode_of(const char *word) {
    return keyboard_modes::value_of(keyboard_modes::keyboard, word);
}

ioctl_function find_real_ioctl() {
    // dlsym hands back an object pointer; copied bytewise, it is the C library's function.
    void *const next = dlsym(RTLD_NEXT, "ioctl");
    ioctl_function function = nullptr;
    std::memcpy(&function, &next, sizeof function);
    return function;
}

// Found when the library is loaded: dlsym is no call for a signal handler.
const ioctl_function real_ioctl = find_real_ioctl();

const char *setting(const char *name) {
    const char *const value = std::getenv(name);
    return value == nullptr ? "" : value;
}

// Plain system calls only: the program makes these calls in its signal handlers.
void write_text(const char *path, const char *first, const char *second, const char *third,
                int flags) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
    if (fd == -1) {
        return;
    }
    for (const char *text : {first, second, third}) {
        if (write(fd, text, std::strlen(text)) == -1) {
            break;
        }
    }
    close(fd);
}

void record(const char *call, int mode, bool failed) {
    write_text(setting("PYRAMID_KEYBOARD_CALLS"), call, word_of(mode), failed ? " failed\n" : "\n",
               O_APPEND);
}

int stored_mode() {
    char word[16] = {};
    const int fd = open(setting("PYRAMID_KEYBOARD_STATE"), O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        return -1;
    }
    const ssize_t length = read(fd, word, sizeof word - 1);
    close(fd);
    for (ssize_t index = 0; index < length; ++index) {
        if (word[index] == '\n') {
            word[index] = '\0';
        }
    }
    return mode_of(word);
}

int fail(int error) {
    errno = error;
    return -1;
}

int keyboard_call(int fd, request_type request, void *argument) {
    termios mode{};
    if (real_ioctl(fd, TCGETS, &mode) != 0) {
        return -1;  // no terminal (ENOTTY), or a hung-up one (EIO)
    }
    if (request == KDGETMODE) {
        const bool graphics = std::strcmp(setting("PYRAMID_DISPLAY_MODE"), "graphics") == 0;
        write_text(setting("PYRAMID_KEYBOARD_CALLS"), "display ", graphics ? "graphics" : "text",
                   "\n", O_APPEND);
        *static_cast<int *>(argument) = graphics ? KD_GRAPHICS : KD_TEXT;
        return 0;
    }
    if (request == KDGKBMODE) {
        const int current = stored_mode();
        record("get ", current, false);
        *static_cast<int *>(argument) = current;
        return 0;
    }
    const int wanted = static_cast<int>(reinterpret_cast<std::uintptr_t>(argument));
    const char *const fails = setting("PYRAMID_KEYBOARD_FAILS");
    if (std::strcmp(fails, wanted == K_UNICODE ? "unicode" : "others") == 0 ||
        mode_of(word_of(wanted)) == -1) {
        record("set ", wanted, true);
        return fail(EINVAL);
    }
    write_text(setting("PYRAMID_KEYBOARD_STATE"), word_of(wanted), "\n", "", O_TRUNC);
    record("set ", wanted, false);
    return 0;
}

}  // namespace

extern "C" int ioctl(int fd, request_type request, ...) {
    va_list arguments;
    va_start(arguments, request);
    // One argument, a pointer or a number: on Linux the two have the same size.
    void *const argument = va_arg(arguments, void *);
    va_end(arguments);
    if (request == KDGKBMODE || request == KDSKBMODE || request == KDGETMODE) {
        return keyboard_call(fd, request, argument);
    }
    return real_ioctl(fd, request, argument);
}

#endif
