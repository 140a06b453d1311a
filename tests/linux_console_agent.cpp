// The first process of the emulated machine of the Linux console test
// (tests/linux_console_test.py): it runs the program on the first virtual terminal as often as the
// test asks, each time with the keyboard in the mode asked for, and tells the test on the serial
// line the keyboard mode and the terminal's mode before the wait, during it and after it, and the
// program's exit status. The test presses the keys on the machine's keyboard. Linked statically:
// the machine holds nothing but this and the program.
//
// The test writes one line a case to the serial line, `run KEYBOARD DISPLAY` (KEYBOARD one of
// raw, mediumraw, off, xlate, unicode; DISPLAY text or graphics), or `end`; this agent answers
// `agent ready` at start, `agent waiting KEYBOARD` once the wait has taken the terminal, and
// `agent result STATUS BEFORE DURING AFTER TERMINAL` when the program has ended (STATUS: the exit
// status, or 1000 and the signal's number; TERMINAL: same or changed). While the program waits,
// the test may stop and continue it (see obey).
#if defined(__linux__)
#include "keyboard_modes.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// As a shell ignores them: SIGTTOU to take the terminal back from the background, the others so
// that a key that the program left for the shell (the C of Ctrl+C after the program ended on
// Ctrl's scancode) can't end it.
constexpr int shell_ignored_signals[] = {SIGTTOU, SIGINT, SIGQUIT, SIGTSTP};

const char *keyboard_word(int mode) {
    return keyboard_modes::word_of(keyboard_modes::keyboard, mode);
}

int keyboard_mode(int console) {
    int mode = -1;
    return ioctl(console, KDGKBMODE, &mode) == 0 ? mode : -1;
}

bool same_terminal_mode(const termios &left, const termios &right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0;
}

void sleep_ms(long milliseconds) {
    const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

// The program as a job-control shell starts it in the foreground: a process group of its own,
// given the terminal. The shell (this process) leads the session, so the program's end does not
// hang the terminal up, as a session leader's end would.
pid_t start_program(int console) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        tcsetpgrp(console, getpgrp());
        for (const int signal_number : shell_ignored_signals) {
            signal(signal_number, SIG_DFL);
        }
        dup2(console, 0);
        dup2(console, 1);
        dup2(console, 2);
        execl("/pyramid", "pyramid", static_cast<char *>(nullptr));
        _exit(121);
    }
    setpgid(pid, pid);
    tcsetpgrp(console, pid);
    return pid;
}

// The wait has begun when the terminal is in raw mode and the keyboard sends characters, or,
// where the program leaves a keyboard that sends codes as it is (graphics mode), after a moment.
bool wait_has_begun(int console, int display) {
    termios mode{};
    if (tcgetattr(console, &mode) != 0 || (mode.c_lflag & ICANON) != 0) {
        return false;
    }
    const int keyboard = keyboard_mode(console);
    return keyboard == K_XLATE || keyboard == K_UNICODE || display == KD_GRAPHICS;
}

// Waits until the program's wait has begun; false when it ended first, its status in `status`.
bool await_wait(int console, int display, pid_t program, int &status) {
    for (int tries = 0; tries < 2000 && !wait_has_begun(console, display); ++tries) {
        if (waitpid(program, &status, WNOHANG) == program) {
            return false;
        }
        sleep_ms(5);
    }
    if (display == KD_GRAPHICS) {
        sleep_ms(300);
    }
    return true;
}

struct Case {
    FILE *report;
    int serial;
    int console;
    int display;
    termios mode_before;
};

// A command of the test during the wait: `stop TSTP` or `stop STOP` stops the program, which the
// shell then finds stopped (the keyboard mode and the terminal's, the same as before or not, are
// reported) and whose terminal it takes back, putting its mode back as shells do; `continue`
// gives it the terminal again and continues it; `kill` ends it, when no key did.
void obey(const Case &run, const char *command, pid_t program, int &status, bool &ended) {
    char signal_name[8] = {};
    if (std::sscanf(command, "stop %7s", signal_name) == 1) {
        kill(program, std::strcmp(signal_name, "STOP") == 0 ? SIGSTOP : SIGTSTP);
        waitpid(program, &status, WUNTRACED);
        ended = !WIFSTOPPED(status);
        tcsetpgrp(run.console, getpgrp());
        termios mode{};
        tcgetattr(run.console, &mode);
        std::fprintf(run.report, "agent stopped %s %s\n", keyboard_word(keyboard_mode(run.console)),
                     same_terminal_mode(run.mode_before, mode) ? "same" : "changed");
        tcsetattr(run.console, TCSANOW, &run.mode_before);
    } else if (std::strncmp(command, "continue", 8) == 0) {
        tcsetpgrp(run.console, program);
        kill(program, SIGCONT);
        ended = !await_wait(run.console, run.display, program, status);
        std::fprintf(run.report, "agent waiting %s\n", keyboard_word(keyboard_mode(run.console)));
    } else {
        kill(program, SIGTERM);
    }
}

void run_case(FILE *report, int serial, int console, int keyboard, int display) {
    ioctl(console, KDSETMODE, display);
    ioctl(console, KDSKBMODE, keyboard);
    tcflush(console, TCIFLUSH);
    Case run{report, serial, console, display, {}};
    tcgetattr(console, &run.mode_before);
    const int keyboard_before = keyboard_mode(console);

    const pid_t program = start_program(console);
    int status = 0;
    bool ended = !await_wait(console, display, program, status);
    // Read once, before the report: once the test has it, a key may end the wait at any moment.
    const int keyboard_during = keyboard_mode(console);
    std::fprintf(report, "agent waiting %s\n", keyboard_word(keyboard_during));
    while (!ended) {
        pollfd command{serial, POLLIN, 0};
        char line[64] = {};
        if (poll(&command, 1, 10) == 1 && read(serial, line, sizeof line - 1) > 0) {
            obey(run, line, program, status, ended);
        }
        ended = ended || waitpid(program, &status, WNOHANG) == program;
    }

    tcsetpgrp(console, getpgrp());
    termios mode_after{};
    tcgetattr(console, &mode_after);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    std::fprintf(report, "agent result %d %s %s %s %s\n", code, keyboard_word(keyboard_before),
                 keyboard_word(keyboard_during), keyboard_word(keyboard_mode(console)),
                 same_terminal_mode(run.mode_before, mode_after) ? "same" : "changed");
    ioctl(console, KDSETMODE, KD_TEXT);
    ioctl(console, KDSKBMODE, K_UNICODE);
    tcflush(console, TCIFLUSH);
}

// Whether the machine's keyboard has been found: the kernel probes its keyboard controller in a
// thread of its own, which a loaded host may run well after this program has started, and a key
// pressed before that is lost.
bool keyboard_found() {
    for (int index = 0; index < 16; ++index) {
        char path[64];
        std::snprintf(path, sizeof path, "/sys/class/input/input%d/name", index);
        FILE *name_file = std::fopen(path, "r");
        if (name_file == nullptr) {
            continue;
        }
        char name[128] = {};
        const bool is_keyboard = std::fgets(name, sizeof name, name_file) != nullptr &&
                                 std::strstr(name, "keyboard") != nullptr;
        std::fclose(name_file);
        if (is_keyboard) {
            return true;
        }
    }
    return false;
}

bool await_keyboard() {
    constexpr int tries = 12000;  // 5 ms apiece: a minute
    for (int tried = 0; tried < tries; ++tried) {
        if (keyboard_found()) {
            return true;
        }
        sleep_ms(5);
    }
    return false;
}

// The shell: leads a session with the console as its controlling terminal and runs the cases.
int run_cases(int serial) {
    setsid();
    const int console = open("/dev/tty1", O_RDWR);
    for (const int signal_number : shell_ignored_signals) {
        signal(signal_number, SIG_IGN);
    }
    FILE *commands = fdopen(serial, "r");
    FILE *report = fdopen(dup(serial), "w");
    setvbuf(report, nullptr, _IOLBF, 0);
    if (console == -1) {
        std::fprintf(report, "agent failed: no /dev/tty1\n");
    } else {
        std::fprintf(report, await_keyboard() ? "agent ready\n" : "agent failed: no keyboard\n");
    }
    char line[128];
    while (console != -1 && std::fgets(line, sizeof line, commands) != nullptr) {
        char keyboard_name[16] = {};
        char display_name[16] = {};
        if (std::sscanf(line, "run %15s %15s", keyboard_name, display_name) == 2) {
            run_case(report, serial, console,
                     keyboard_modes::value_of(keyboard_modes::keyboard, keyboard_name),
                     keyboard_modes::value_of(keyboard_modes::display, display_name));
        } else if (std::strncmp(line, "end", 3) == 0) {
            break;
        }
    }
    return 0;
}

}  // namespace

// The first process, which may not end: it starts the shell and powers the machine off after it.
int main() {
    mkdir("/dev", 0755);
    mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
    mkdir("/sys", 0755);
    mount("sysfs", "/sys", "sysfs", 0, nullptr);
    const int serial = open("/dev/ttyS0", O_RDWR | O_NOCTTY);
    termios serial_mode{};
    tcgetattr(serial, &serial_mode);
    serial_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(serial, TCSANOW, &serial_mode);
    const pid_t shell = fork();
    if (shell == 0) {
        _exit(run_cases(serial));
    }
    int status = 0;
    waitpid(shell, &status, 0);
    close(serial);
    sync();
    reboot(RB_POWER_OFF);
    return 0;
}

#else
// Only the emulated Linux machine runs this.
int main() {
    return 1;
}
#endif
