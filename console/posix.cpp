// The key wait on POSIX terminals: the controlling terminal in raw mode for one key press, with
// its mode put back on every way out, signals that end or stop the program included.
#include "console/console.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace console {
namespace {

// How long the bytes of one key's sequence may stand apart. A terminal writes a sequence at once,
// so its bytes arrive together locally and a few milliseconds apart over a slow link; a lone
// Escape is known as such when nothing follows within this time.
constexpr int escape_timeout_ms = 30;

// Signals that end the program: the mode is put back, then the signal is delivered again with
// its default action, so the parent learns the true cause of death.
constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The state that the signal handlers share with the wait. The handlers only read it and call
// async-signal-safe functions (tcsetattr, sigaction, sigprocmask, raise).
int terminal_fd = -1;
termios saved_mode;
termios raw_mode;
volatile sig_atomic_t raw_mode_active = 0;

struct sigaction previous_ending_actions[sizeof ending_signals / sizeof ending_signals[0]];
struct sigaction previous_stop_action;

int set_mode(const termios &mode) {
    int result = 0;
    do {
        result = tcsetattr(terminal_fd, TCSANOW, &mode);
    } while (result == -1 && errno == EINTR);
    return result;
}

termios make_raw(termios mode) {
    // No echo and no line editing: the key is taken as soon as it is typed and never shown.
    // IEXTEN would hold back Ctrl+V (and Ctrl+O on the BSDs) as editing keys.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl+C, Ctrl+\ and Ctrl+Z arrive as keys, not as signals.
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    // Ctrl+S and Ctrl+Q are keys and can't freeze the terminal; Enter arrives as the carriage
    // return that the terminal sends; all eight bits of each byte are kept for UTF-8; a break or
    // a parity error inserts nothing into the input.
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP |
                                           BRKINT | INPCK | PARMRK);
    // Output processing is left alone: the rows already on the screen keep their line ends.
    // VMIN and VTIME are set explicitly because on some systems they share slots with VEOF and
    // VEOL, which hold characters in canonical mode: one byte per read, no timer.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

void on_ending_signal(int signal_number) {
    if (raw_mode_active != 0) {
        tcsetattr(terminal_fd, TCSANOW, &saved_mode);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // The signal is blocked while its handler runs, so it is delivered the moment this returns.
    raise(signal_number);
}

void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    if (raw_mode_active != 0) {
        tcsetattr(terminal_fd, TCSANOW, &saved_mode);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction this_action {};
    sigaction(signal_number, &default_action, &this_action);

    sigset_t stop_set;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, signal_number);
    sigprocmask(SIG_UNBLOCK, &stop_set, nullptr);
    raise(signal_number);  // the process stops here and goes on at SIGCONT
    sigprocmask(SIG_BLOCK, &stop_set, nullptr);

    sigaction(signal_number, &this_action, nullptr);
    // Back in a background job, this tcsetattr stops the process again (SIGTTOU) until it is
    // brought to the foreground, where the raw mode belongs.
    if (raw_mode_active != 0) {
        tcsetattr(terminal_fd, TCSANOW, &raw_mode);
    }
    errno = saved_errno;
}

sigset_t handled_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : ending_signals) {
        sigaddset(&signals, signal_number);
    }
    sigaddset(&signals, SIGTSTP);
    return signals;
}

// Installs a handler unless the signal was ignored when the program started (nohup, a job
// started in the background by a shell without job control): an ignored signal stays ignored.
void install_handler(int signal_number, void (*handler)(int), struct sigaction *previous) {
    sigaction(signal_number, nullptr, previous);
    if (previous->sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    // One handler at a time: a second signal waits until the first one's restore is done.
    action.sa_mask = handled_signals();
    sigaction(signal_number, &action, nullptr);
}

void install_handlers() {
    for (std::size_t index = 0; index < sizeof ending_signals / sizeof ending_signals[0]; ++index) {
        install_handler(ending_signals[index], on_ending_signal, &previous_ending_actions[index]);
    }
    install_handler(SIGTSTP, on_stop_signal, &previous_stop_action);
}

void restore_handlers() {
    for (std::size_t index = 0; index < sizeof ending_signals / sizeof ending_signals[0]; ++index) {
        sigaction(ending_signals[index], &previous_ending_actions[index], nullptr);
    }
    sigaction(SIGTSTP, &previous_stop_action, nullptr);
}

// Waits until the terminal has a byte to read. Returns 1 when it has, 0 when the time ran out,
// -1 on failure. select, not poll: poll does not work on terminal devices on macOS.
int wait_readable(int timeout_ms) {
    if (terminal_fd >= FD_SETSIZE) {
        return 0;  // beyond what select can watch: take the bytes so far as the whole key
    }
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(terminal_fd, &readable);
        timeval timeout{};
        timeout.tv_usec = static_cast<suseconds_t>(timeout_ms) * 1000;
        const int result = select(terminal_fd + 1, &readable, nullptr, nullptr, &timeout);
        if (result >= 0) {
            return result > 0 ? 1 : 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

// Reads one key press a byte at a time, so that nothing after it is taken from the terminal:
// what the user types next still reaches the shell.
int read_key() {
    unsigned char bytes[max_sequence_length];
    std::size_t length = 0;
    for (;;) {
        bool input_ended = false;
        if (length > 0) {
            const int readable = wait_readable(escape_timeout_ms);
            if (readable < 0) {
                return -1;
            }
            input_ended = readable == 0;
        }
        if (!input_ended) {
            const ssize_t count = read(terminal_fd, bytes + length, 1);
            if (count < 0 && errno == EINTR) {
                continue;  // a signal that did not end the program, such as a resize
            }
            if (count <= 0) {
                return -1;  // hang-up or I/O error
            }
            ++length;
        }
        const DecodedKey decoded = decode_key(bytes, length, input_ended);
        switch (decoded.status) {
        case KeyStatus::key:
            return decoded.code;
        case KeyStatus::skip:
            length -= decoded.consumed;
            std::memmove(bytes, bytes + decoded.consumed, length);
            break;
        case KeyStatus::need_more:
            break;
        }
    }
}

}  // namespace

int wait_for_key() {
    terminal_fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal_fd == -1) {
        return -1;
    }
    if (tcgetattr(terminal_fd, &saved_mode) == -1) {
        close(terminal_fd);
        return -1;
    }
    raw_mode = make_raw(saved_mode);

    // The handlers and the mode change together: no signal may see one without the other.
    const sigset_t signals = handled_signals();
    sigset_t previous_mask;
    sigprocmask(SIG_BLOCK, &signals, &previous_mask);
    install_handlers();
    const bool raw = set_mode(raw_mode) == 0;
    raw_mode_active = raw ? 1 : 0;
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);

    int code = -1;
    if (raw) {
        code = read_key();
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        if (set_mode(saved_mode) == -1) {
            code = -1;
        }
        raw_mode_active = 0;
    }
    // A signal that came during the restore is delivered now, with the program's own disposition.
    restore_handlers();
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    close(terminal_fd);
    terminal_fd = -1;
    return code;
}

}  // namespace console
