// The key wait on POSIX terminals: the controlling terminal in raw mode for one key press, taken
// only in the foreground, with its mode put back on every way out, signals that end or stop the
// program included. On the Linux console a keyboard left sending scancodes or keycodes is made to
// send characters for the wait, and put back the same way.
#include "console/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#if defined(__linux__)
#include <linux/kd.h>
#include <sys/ioctl.h>
#endif
#if defined(__APPLE__)
#include <sys/select.h>
#else
#include <poll.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace console {
namespace {

// Signals that end the program: the mode is put back, then the signal is delivered again with
// its default action, so the parent learns the true cause of death.
constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr std::size_t ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];

// The state that the signal handlers share with the wait. The handlers only read it, but for the
// record of the console's keyboard mode (below), and call async-signal-safe functions (tcgetpgrp,
// getpgrp, tcsetattr, sigaction, sigprocmask, sigpending, raise, and on Linux the console's
// ioctl, a plain system call).
// saved_mode and raw_mode are written before raw_mode_active is set and never change after.
int terminal_fd = -1;
termios saved_mode;
termios raw_mode;
volatile sig_atomic_t raw_mode_active = 0;
// Set by every SIGCONT: tells the foreground wait that its stop really happened.
volatile sig_atomic_t continued = 0;

struct sigaction previous_ending_actions[ending_signal_count];
struct sigaction previous_stop_action;
struct sigaction previous_continue_action;

// Every change of the terminal, the handlers' too, runs through here. A look at the foreground
// before it can't be enough: a SIGSTOP and `bg` may come between the look and the change, and
// with SIGTTOU ignored or blocked the change would then go through onto the terminal of the shell
// or of another job. So for the time of the change SIGTTOU has its default action and is
// unblocked, and the kernel itself stops a caller that is in the background. Continued, the
// change is made again: restarted by the kernel, or retried here after the SIGCONT handler
// interrupted it; it stops again in the background and is made in the foreground. In an orphaned
// group, whose stop no shell could end, the kernel fails it instead (EIO). The disposition and
// the mask are put back exactly as they were; a handler that changes the mode in the middle of
// another change saves and puts back the outer change's own. Async-signal-safe: sigaction and
// sigprocmask around the change, and errno is what the change left.
template <typename Change> int change_in_foreground(const Change &change) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction previous_action {};
    sigaction(SIGTTOU, &default_action, &previous_action);
    sigset_t background_change_set;
    sigemptyset(&background_change_set);
    sigaddset(&background_change_set, SIGTTOU);
    sigset_t previous_mask;
    sigprocmask(SIG_UNBLOCK, &background_change_set, &previous_mask);

    int result = 0;
    do {
        result = change();
    } while (result == -1 && errno == EINTR);
    const int change_errno = errno;

    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    sigaction(SIGTTOU, &previous_action, nullptr);
    errno = change_errno;
    return result;
}

int set_mode(const termios &mode) {
    return change_in_foreground([&mode] { return tcsetattr(terminal_fd, TCSANOW, &mode); });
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

// Whether this process's group owns the terminal. A background process never changes the
// terminal's mode: the mode it would find belongs to the shell or to the job in the foreground,
// and a change from the background would stop it with SIGTTOU, inside a handler too (so that
// `kill %1` would not end a background job until `fg`).
bool in_foreground() {
    return tcgetpgrp(terminal_fd) == getpgrp();
}

sigset_t handled_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : ending_signals) {
        sigaddset(&signals, signal_number);
    }
    sigaddset(&signals, SIGTSTP);
    sigaddset(&signals, SIGCONT);
    return signals;
}

#if defined(__linux__)
// The Linux console's keyboard mode. A program that dies while it holds the keyboard in raw
// scancodes or medium-raw keycodes (a display server, a game) leaves every key sending codes for
// its press and its release, and one that turns the keyboard off leaves no key to end the wait.
// Such a keyboard sends characters (Unicode) for the time of the wait. A translating keyboard is
// left as it is, and so is a console in graphics mode, whose keyboard a display server reads
// itself. On anything but a virtual terminal the calls fail and nothing changes.
//
// The kernel does not stop a background change of the keyboard mode as it stops one of the
// terminal's mode, so each change follows a look at the foreground. The mode is read once, before
// its first change, and again only once the program itself has put it back (its own SIGTSTP): the
// stopped keyboard is the shell's, to leave as it likes. After a SIGSTOP, which no handler sees,
// the wait's own Unicode mode still stands, and reading it would save that.
constexpr int keyboard_left_alone = -1;
// The record of the keyboard mode, written by the handlers (one at a time) and by the wait only
// while they are blocked: whether the mode has been read,
volatile sig_atomic_t keyboard_mode_read = 0;
// the mode to put back, or keyboard_left_alone,
volatile sig_atomic_t saved_keyboard_mode = keyboard_left_alone;
// and whether the wait has set Unicode, so that the saved mode is owed.
volatile sig_atomic_t keyboard_mode_changed = 0;

// Sets the keyboard to Unicode when it sends codes; a failure leaves it as it was, and the wait
// goes on as on any terminal. Called in the foreground, after raw mode has been taken.
void take_keyboard_mode() {
    if (keyboard_mode_read == 0) {
        int mode = 0;
        const bool sends_codes = ioctl(terminal_fd, KDGKBMODE, &mode) == 0 &&
                                 (mode == K_RAW || mode == K_MEDIUMRAW || mode == K_OFF);
        saved_keyboard_mode = sends_codes ? mode : keyboard_left_alone;
        keyboard_mode_read = 1;
    }
    int display_mode = KD_TEXT;
    if (saved_keyboard_mode == keyboard_left_alone ||
        ioctl(terminal_fd, KDGETMODE, &display_mode) != 0 || display_mode != KD_TEXT) {
        return;
    }
    if (ioctl(terminal_fd, KDSKBMODE, static_cast<unsigned long>(K_UNICODE)) == 0) {
        keyboard_mode_changed = 1;
    }
}

// Puts the saved keyboard mode back where the wait changed it; false when that fails. Put back,
// the keyboard is no longer the wait's: a later take reads it again.
bool put_back_keyboard_mode() {
    if (keyboard_mode_changed == 0) {
        return true;
    }
    if (ioctl(terminal_fd, KDSKBMODE, static_cast<unsigned long>(saved_keyboard_mode)) != 0) {
        return false;
    }
    keyboard_mode_changed = 0;
    keyboard_mode_read = 0;
    return true;
}

// The wait's own take, after raw mode: no handler may come between its look at the foreground
// and its change, nor between a change and its record.
void take_keyboard_mode_for_wait() {
    const sigset_t signals = handled_signals();
    sigset_t previous_mask;
    sigprocmask(SIG_BLOCK, &signals, &previous_mask);
    if (in_foreground()) {
        take_keyboard_mode();
    }
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}
#else
void take_keyboard_mode() {}
bool put_back_keyboard_mode() {
    return true;
}
void take_keyboard_mode_for_wait() {}
#endif

// The handlers' only access to the modes, for the time of the wait and in the foreground: the
// keyboard's is put back before the terminal's, and taken after it.
void put_back_from_handler() {
    if (raw_mode_active != 0 && in_foreground()) {
        put_back_keyboard_mode();
        set_mode(saved_mode);
    }
}

void take_from_handler() {
    if (raw_mode_active != 0 && in_foreground() && set_mode(raw_mode) == 0 && in_foreground()) {
        take_keyboard_mode();
    }
}

void on_ending_signal(int signal_number) {
    put_back_from_handler();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // The signal is blocked while its handler runs, so it is delivered the moment this returns.
    raise(signal_number);
}

void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    put_back_from_handler();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction this_action {};
    sigaction(signal_number, &default_action, &this_action);

    // Raised while still blocked, the signal merges with one that came during this handler, so
    // two stops in quick succession stop the process once and one SIGCONT is enough.
    raise(signal_number);
    sigset_t stop_set;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, signal_number);
    sigprocmask(SIG_UNBLOCK, &stop_set, nullptr);  // the process stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop_set, nullptr);
    sigaction(signal_number, &this_action, nullptr);

    // Raw mode comes back in the SIGCONT handler, which runs after this one: SIGCONT is blocked
    // here, so the one that ended the stop is still pending. But the stop may not have happened:
    // in an orphaned group (the program leading a session of its own, as `xterm -e`, `ssh -t` and
    // `script` start it), which no shell could continue, the kernel discards it. With no SIGCONT
    // pending, raw mode is taken again at once. The pending set, unlike a flag that the SIGCONT
    // handler would set, can be asked before that handler runs; sigpending is async-signal-safe.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGCONT) == 0) {
        take_from_handler();
    }
    errno = saved_errno;
}

// However the process was stopped (SIGTSTP, or SIGSTOP, which no handler sees), the shell may
// have put its own mode on the terminal meanwhile: the wait takes raw mode again once it is back
// in the foreground. Continued in the background, it leaves the mode alone; its next read stops
// it again with SIGTTIN until it is brought to the foreground.
void on_continue_signal(int /*signal_number*/) {
    const int saved_errno = errno;
    continued = 1;
    take_from_handler();
    errno = saved_errno;
}

// Installs a handler, keeping the previous action to put back. A signal that was ignored when
// the program started (nohup, a job started in the background by a shell without job control)
// stays ignored; SIGCONT continues the process whether ignored or not, so its handler is always
// needed.
void install_handler(int signal_number, void (*handler)(int), struct sigaction *previous) {
    sigaction(signal_number, nullptr, previous);
    if (previous->sa_handler == SIG_IGN && signal_number != SIGCONT) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    // One handler at a time: a second signal waits until the first one's restore is done.
    action.sa_mask = handled_signals();
    sigaction(signal_number, &action, nullptr);
}

void install_handlers() {
    for (std::size_t index = 0; index < ending_signal_count; ++index) {
        install_handler(ending_signals[index], on_ending_signal, &previous_ending_actions[index]);
    }
    install_handler(SIGTSTP, on_stop_signal, &previous_stop_action);
    install_handler(SIGCONT, on_continue_signal, &previous_continue_action);
}

void restore_handlers() {
    for (std::size_t index = 0; index < ending_signal_count; ++index) {
        sigaction(ending_signals[index], &previous_ending_actions[index], nullptr);
    }
    sigaction(SIGTSTP, &previous_stop_action, nullptr);
    sigaction(SIGCONT, &previous_continue_action, nullptr);
}

// A background read stops its process group with SIGTTIN, or fails when that signal is ignored
// or blocked.
bool background_read_can_stop() {
    struct sigaction action {};
    sigaction(SIGTTIN, nullptr, &action);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    return action.sa_handler != SIG_IGN && sigismember(&blocked, SIGTTIN) == 0;
}

// Reads the mode to put back after the key: the job's own. A read from the background succeeds
// and would find the shell's mode, were the process stopped and sent to the background (SIGSTOP,
// `bg`) after it found itself in the foreground. So the foreground is first confirmed by a call
// that the kernel lets through only there, and the read counts when no stop came between the two;
// otherwise both are made again. That call gives the terminal to the group that already has it:
// in the foreground it changes nothing, and from the background the kernel stops it before it
// could take anything (tcdrain, the other call that changes nothing, would wait for the rows to
// reach a slow line or a terminal that has stopped reading).
bool save_mode() {
    do {
        continued = 0;
        if (change_in_foreground([] { return tcsetpgrp(terminal_fd, getpgrp()); }) != 0 ||
            tcgetattr(terminal_fd, &saved_mode) != 0) {
            return false;
        }
    } while (continued != 0);
    return true;
}

// Waits, as a background reader of the terminal would, until this process's group is the
// terminal's foreground group, so that the mode saved is the one the job was given (not the
// shell's line-editing mode) and the background never sees a mode change. The ending signals are
// deliverable all the while: `kill %1` ends a background or stopped job at once. Returns false
// when the foreground can't be reached: no foreground group, SIGTTIN ignored or blocked, or an
// orphaned group, whose stop the system discards because no shell is left to continue it.
bool wait_for_foreground() {
    for (;;) {
        const pid_t foreground = tcgetpgrp(terminal_fd);
        if (foreground == -1) {
            return false;
        }
        if (foreground == getpgrp()) {
            return true;
        }
        if (!background_read_can_stop()) {
            return false;
        }
        continued = 0;
        // A signal sent to the sender's own group is delivered before kill returns: the process
        // stops here, and `fg` or `bg` continues it through the SIGCONT handler.
        kill(0, SIGTTIN);
        if (continued == 0) {
            return false;
        }
    }
}

// The terminal as the reader sees it. Its descriptor is this program's own open of /dev/tty, so
// O_NONBLOCK on it reaches no other process: a read takes what has arrived, and the reader waits
// with a timeout only when nothing has, so that a string or paste costs one read per piece.
struct TerminalDevice {
    int held_byte = -1;  // read by the wait itself (see below), not yet handed over
};

// The wait for the first byte of a key, which has no timeout, is a blocking read of that byte,
// not a poll. Only a read stops a process that is in the background (SIGTTIN): one stopped and
// continued with `bg` between a read that found nothing and a poll would sit in the poll for
// ever. Returns 1 when the byte is held, or when a signal interrupted the read (the reader then
// reads again, and that read stops a process continued in the background), -1 on hang-up or
// failure.
int read_first_byte(TerminalDevice &device) {
    const int flags = fcntl(terminal_fd, F_GETFL);
    if (flags == -1 || fcntl(terminal_fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        return -1;
    }
    unsigned char byte = 0;
    const ssize_t result = read(terminal_fd, &byte, 1);
    const int read_errno = errno;
    if (fcntl(terminal_fd, F_SETFL, flags) == -1) {
        return -1;
    }
    if (result == 1) {
        device.held_byte = byte;
        return 1;
    }
    return result < 0 && read_errno == EINTR ? 1 : -1;
}

// Waits until the terminal has a byte to read. Returns 1 when it has, 0 when the time ran out,
// -1 on failure. A signal that interrupts the wait (a SIGCONT after a stop) also gives 1: the
// read that follows is what stops a process continued in the background, which a wait never
// does.
int wait_readable(void *context, int timeout_ms) {
    TerminalDevice &device = *static_cast<TerminalDevice *>(context);
    if (device.held_byte >= 0) {
        return 1;
    }
    if (timeout_ms == no_timeout) {
        return read_first_byte(device);
    }
#if defined(__APPLE__)
    // poll does not work on terminal devices on macOS, so select it is; a descriptor beyond what
    // an fd_set holds can't be watched, and the bytes so far are taken as the whole key.
    if (terminal_fd >= FD_SETSIZE) {
        return 0;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(terminal_fd, &readable);
    timeval timeout{};
    timeout.tv_sec = timeout_ms / 1000;
    timeout.tv_usec = static_cast<suseconds_t>(timeout_ms % 1000) * 1000;
    const int result = select(terminal_fd + 1, &readable, nullptr, nullptr, &timeout);
#else
    // poll, not select: a parent that leaves many descriptors open may give the terminal a number
    // past FD_SETSIZE, which select can't watch.
    pollfd readable{terminal_fd, POLLIN, 0};
    const int result = poll(&readable, 1, timeout_ms);
#endif
    if (result >= 0) {
        return result > 0 ? 1 : 0;
    }
    return errno == EINTR ? 1 : -1;
}

long read_available(void *context, unsigned char *bytes, std::size_t count) {
    TerminalDevice &device = *static_cast<TerminalDevice *>(context);
    if (device.held_byte >= 0 && count > 0) {
        bytes[0] = static_cast<unsigned char>(device.held_byte);
        device.held_byte = -1;
        return 1;
    }
    for (;;) {
        const ssize_t result = read(terminal_fd, bytes, count);
        if (result > 0) {
            return static_cast<long>(result);
        }
        if (result < 0 && errno == EINTR) {
            continue;  // a signal that did not end the program, such as a resize
        }
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        return -1;  // hang-up (end of file) or I/O error
    }
}

long long now_ms(void * /*context*/) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads one key press; nothing after it is taken from the terminal, so what the user types next
// still reaches the shell.
int read_terminal_key() {
    const int flags = fcntl(terminal_fd, F_GETFL);
    if (flags == -1 || fcntl(terminal_fd, F_SETFL, flags | O_NONBLOCK) == -1) {
        return -1;
    }
    TerminalDevice device;
    TerminalInput input{wait_readable, read_available, now_ms, &device};
    return console::read_key(input);
}

}  // namespace

int wait_for_key() {
    terminal_fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal_fd == -1) {
        return -1;
    }
    install_handlers();
    int code = -1;
    if (wait_for_foreground() && save_mode()) {
        raw_mode = make_raw(saved_mode);
        // The flag goes up before the mode changes, so that a signal in between finds a mode to
        // put back (the saved one, still in force); the fence keeps the modes' stores ahead of it.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        raw_mode_active = 1;
        if (set_mode(raw_mode) == 0) {
            take_keyboard_mode_for_wait();
            code = read_terminal_key();
        }
    }

    // No handler may run between the restore and the flag going down (a stop in between would
    // take raw mode back on continue), and one that comes now is delivered with the program's
    // own disposition.
    const sigset_t signals = handled_signals();
    sigset_t previous_mask;
    sigprocmask(SIG_BLOCK, &signals, &previous_mask);
    if (raw_mode_active != 0) {
        // Sent to the background meanwhile (a SIGSTOP, then `bg`), the wait left the terminal to
        // the shell, whose mode stands.
        if (in_foreground()) {
            const bool keyboard_put_back = put_back_keyboard_mode();
            if (set_mode(saved_mode) == -1 || !keyboard_put_back) {
                code = -1;
            }
        }
        raw_mode_active = 0;
    }
    restore_handlers();
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    close(terminal_fd);
    terminal_fd = -1;
    return code;
}

}  // namespace console
