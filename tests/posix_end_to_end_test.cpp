// End-to-end tests of the program on POSIX: the built executable is run as a job of a session on
// a pseudo-terminal that the test makes itself, in the foreground or in the background the way a
// job-control shell runs it, so no terminal of the user's (or of CI) is needed.
#include "expected_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
// openpty, after the headers of the types it takes.
#if __has_include(<pty.h>)
#include <pty.h>  // Linux
#elif __has_include(<util.h>)
#include <util.h>  // macOS, NetBSD, OpenBSD
#else
#include <libutil.h>  // FreeBSD
#endif

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 10s;  // far beyond what any step takes, on a busy machine too

// A parent that leaves many descriptors open, as some do: everything up to this one is taken, so
// the program's own descriptors land past FD_SETSIZE, where select can't watch them.
constexpr int last_occupied_descriptor = FD_SETSIZE + 75;
constexpr rlim_t descriptors_needed = last_occupied_descriptor + 32;

std::string read_file(const std::string &path) {
    std::string content;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            content.append(buffer, count);
        }
        std::fclose(file);
    }
    return content;
}

std::string temporary_path(const char *name) {
    const char *directory = std::getenv("TMPDIR");
    return std::string(directory != nullptr ? directory : "/tmp") + "/pyramid-test-" +
           std::to_string(getpid()) + "-" + name;
}

bool write_all(int fd, const void *data, std::size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t count = write(fd, bytes, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// A pipe whose ends the program does not inherit (macOS has no pipe2).
bool open_pipe(int (&ends)[2]) {
    if (pipe(ends) != 0) {
        return false;
    }
    return fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
}

// select, not poll: poll does not work on a pseudo-terminal's master side on macOS.
bool readable_within(int fd, std::chrono::milliseconds timeout) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval time_left{};
    time_left.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    time_left.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000) * 1000;
    int result = 0;
    do {
        result = select(fd + 1, &readable, nullptr, nullptr, &time_left);
    } while (result == -1 && errno == EINTR);
    return result > 0;
}

// A wait status in words, for failure messages.
std::string describe(int status) {
    if (status == -1) {
        return "no status in time";
    }
    if (WIFEXITED(status)) {
        return "exited with " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    if (WIFSTOPPED(status)) {
        return "stopped by signal " + std::to_string(WSTOPSIG(status));
    }
    return WIFCONTINUED(status) ? "continued" : "status " + std::to_string(status);
}

// A file descriptor closed on every way out of a test, failed assertions included.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ != -1) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd) {
        if (fd_ != -1) {
            close(fd_);
        }
        fd_ = fd;
    }
    int get() const {
        return fd_;
    }

  private:
    int fd_;
};

// A cooked mode with a few settings no program would guess, so that a restore that turns bits
// back on from a guess, instead of putting back what was saved, is caught. TOSTOP is off, as on
// most terminals, so a background job's rows reach the screen.
termios distinctive_mode(termios mode) {
    mode.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL | TOSTOP);
    mode.c_iflag |= ICRNL | IXON | IXANY;
    mode.c_cc[VMIN] = 5;
    mode.c_cc[VTIME] = 2;
    mode.c_cc[VINTR] = 0x07;
    return mode;
}

// The mode of a line-editing shell at its prompt, which a job started in the background finds:
// the shell takes keys one at a time and echoes them itself, but keeps the signal keys.
termios shell_editing_mode(termios mode) {
    mode = distinctive_mode(mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

bool same_mode(const termios &left, const termios &right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0;
}

bool descriptors_past_fd_setsize_allowed() {
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
           (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= descriptors_needed);
}

void occupy_descriptors_below_fd_setsize() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < descriptors_needed) {
        limit.rlim_cur = descriptors_needed;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int null_device = open("/dev/null", O_RDONLY);
    for (int fd = STDERR_FILENO + 1; fd <= last_occupied_descriptor; ++fd) {
        if (fd != null_device) {
            dup2(null_device, fd);
        }
    }
    if (null_device > last_occupied_descriptor) {
        close(null_device);
    }
}

struct Options {
    bool terminal = true;
    int stdin_fd = -1;   // -1: the terminal
    int stdout_fd = -1;  // -1: the terminal
    bool close_stdout = false;
    std::vector<std::string> arguments;
    // Started as `pyramid &`: its group is not the terminal's foreground group, and the terminal
    // is in the shell's line-editing mode.
    bool background = false;
    // Ignored when it starts: SIGHUP under nohup, SIGTTOU after `(trap '' TTOU; exec pyramid)`.
    std::vector<int> ignored_signals{};
    std::vector<int> blocked_signals{};
    // Started by a parent that leaves every descriptor up to last_occupied_descriptor open.
    bool terminal_past_fd_setsize = false;
};

// The program as a job of its own session, the way a shell runs it. A small runner process leads
// the session and reports each wait status of the program through a pipe, so the test sees stops
// and continues too; a job whose group had no such parent could not stop. A helper in the
// runner's group does `fg`, `bg` and the like on command: only a process of the session can move
// the terminal between groups.
class Job {
  public:
    explicit Job(const Options &options = {}) {
        if (options.terminal) {
            EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
            starting_mode_ =
                options.background ? shell_editing_mode(mode()) : distinctive_mode(mode());
            set_mode(starting_mode_);
        }
        int status_pipe[2];
        int command_pipe[2];
        EXPECT_TRUE(open_pipe(status_pipe));
        EXPECT_TRUE(open_pipe(command_pipe));
        runner_ = fork();
        if (runner_ == 0) {
            close(status_pipe[0]);
            close(command_pipe[1]);
            lead_session(options, status_pipe[1], command_pipe[0]);
        }
        close(status_pipe[1]);
        close(command_pipe[0]);
        status_pipe_ = status_pipe[0];
        command_pipe_ = command_pipe[1];
        EXPECT_TRUE(receive(pid_));
    }

    ~Job() {
        if (running_ && pid_ > 0) {
            kill(pid_, SIGKILL);
        }
        close(command_pipe_);
        waitpid(runner_, nullptr, 0);
        close(status_pipe_);
        for (const int fd : {master_, slave_}) {
            if (fd != -1) {
                close(fd);
            }
        }
    }

    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    // Sends a signal to the program. A pid of -1, left by a runner that never reported, would
    // reach every process.
    bool signal(int signal_number) const {
        return pid_ > 0 && kill(pid_, signal_number) == 0;
    }

    termios mode() const {
        termios mode{};
        tcgetattr(slave_, &mode);
        return mode;
    }

    // Sets the terminal's mode from outside the session, as a shell sets its own or its job's.
    void set_mode(const termios &mode) const {
        EXPECT_EQ(tcsetattr(slave_, TCSANOW, &mode), 0);
    }

    const termios &starting_mode() const {
        return starting_mode_;
    }

    bool is_raw() const {
        const termios current = mode();
        return (current.c_lflag & (ECHO | ICANON | ISIG)) == 0;
    }

    // The sign that the wait has begun: the terminal has left the starting cooked mode.
    bool wait_until_raw(bool raw = true) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (is_raw() != raw) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Closes the terminal's master side, as a terminal emulator does when its window closes.
    void hang_up() {
        close(master_);
        master_ = -1;
    }

    void type(const std::string &bytes) const {
        EXPECT_TRUE(write_all(master_, bytes.data(), bytes.size()));
    }

    // `fg`: the job's group becomes the terminal's foreground group and is continued.
    void bring_to_foreground() const {
        command(ShellCommand::foreground);
    }

    // `bg`: the job's group is continued and stays in the background.
    void continue_in_background() const {
        command(ShellCommand::background);
    }

    // What a shell does when its foreground job stops: it makes its own group the foreground.
    void take_terminal_back() const {
        command(ShellCommand::take_terminal);
    }

    // `kill %1`: SIGTERM to the job's group, then SIGCONT, as a stopped job can't act on it.
    void kill_as_shell() const {
        signal_group(SIGTERM);
        signal_group(SIGCONT);
    }

    // The next wait status of the program, or -1 if none came in time.
    int next_status() {
        int status = -1;
        if (!receive(status)) {
            return -1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            running_ = false;
        }
        return status;
    }

    // The next stop or end of the program. A continue is passed over: one that is followed by a
    // stop before the runner looks is never reported at all.
    int next_stop_or_end() {
        int status = next_status();
        while (status != -1 && WIFCONTINUED(status)) {
            status = next_status();
        }
        return status;
    }

    // The exit code of a program that ended normally, or -1.
    int exit_code() {
        const int status = next_status();
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // True when no status arrives for a while: the program is still waiting.
    bool still_waiting(std::chrono::milliseconds how_long) const {
        return !readable_within(status_pipe_, how_long);
    }

    // Everything the terminal has shown so far.
    std::string screen() const {
        std::string shown;
        char buffer[4096];
        while (readable_within(master_, 50ms)) {
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            shown.append(buffer, static_cast<std::size_t>(count));
        }
        return shown;
    }

    // What is left in the terminal's input for the next program (the shell) to read.
    std::string unread_input() const {
        const termios found = mode();
        termios drain = found;
        drain.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        drain.c_cc[VMIN] = 0;
        drain.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &drain);
        std::string left;
        char buffer[256];
        ssize_t count = 0;
        while ((count = read(slave_, buffer, sizeof buffer)) > 0) {
            left.append(buffer, static_cast<std::size_t>(count));
        }
        tcsetattr(slave_, TCSANOW, &found);
        return left;
    }

  private:
    enum class ShellCommand : char { foreground, background, take_terminal };

    void command(ShellCommand shell_command) const {
        EXPECT_TRUE(write_all(command_pipe_, &shell_command, sizeof shell_command));
    }

    void signal_group(int signal_number) const {
        EXPECT_TRUE(pid_ > 0 && kill(-pid_, signal_number) == 0);
    }

    [[noreturn]] void lead_session(const Options &options, int status_pipe,
                                   int command_pipe) const {
        // The runner leads the session, so a hang-up would end it before it could report.
        std::signal(SIGHUP, SIG_IGN);
        setsid();
        if (options.terminal) {
            ioctl(slave_, TIOCSCTTY, 0);
            close(master_);
        }
        const pid_t program = fork();
        if (program == -1) {
            _exit(1);
        }
        if (program == 0) {
            close(status_pipe);
            close(command_pipe);
            start_program(options);
        }
        // As a shell does, so that the group exists whichever of the two runs first.
        setpgid(program, program);
        const pid_t commander = fork();
        if (commander == 0) {
            close(status_pipe);
            follow_commands(command_pipe, program);
        }
        close(command_pipe);
        bool reporting = write_all(status_pipe, &program, sizeof program);
        int status = 0;
        while (reporting && waitpid(program, &status, WUNTRACED | WCONTINUED) == program) {
            reporting = write_all(status_pipe, &status, sizeof status);
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                break;
            }
        }
        if (commander > 0) {
            kill(commander, SIGKILL);
            waitpid(commander, nullptr, 0);
        }
        _exit(0);
    }

    // Carries out the commands in the order they were sent: a shell's `bg` after it took the
    // terminal back must not find the job still in the foreground.
    [[noreturn]] void follow_commands(int command_pipe, pid_t program) const {
        // Like a shell, it hands the terminal over from outside the foreground group at times.
        std::signal(SIGTTOU, SIG_IGN);
        ShellCommand command = ShellCommand::foreground;
        while (read(command_pipe, &command, sizeof command) == sizeof command) {
            switch (command) {
            case ShellCommand::foreground:
                tcsetpgrp(slave_, program);
                kill(-program, SIGCONT);
                break;
            case ShellCommand::background:
                kill(-program, SIGCONT);
                break;
            case ShellCommand::take_terminal:
                tcsetpgrp(slave_, getpgrp());
                break;
            }
        }
        _exit(0);
    }

    [[noreturn]] void start_program(const Options &options) const {
        // Like a shell with job control, the job starts with the default dispositions, also
        // when the tests themselves run in the background with SIGINT and SIGQUIT ignored.
        for (const int signal_number :
             {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
            std::signal(signal_number, SIG_DFL);
        }
        for (const int signal_number : options.ignored_signals) {
            std::signal(signal_number, SIG_IGN);
        }
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal_number : options.blocked_signals) {
            sigaddset(&blocked, signal_number);
        }
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        setpgid(0, 0);
        if (options.terminal && !options.background) {
            // A shell makes its job the foreground group; from outside that group, that takes
            // SIGTTOU out of the way.
            void (*const previous)(int) = std::signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(slave_, getpid());
            std::signal(SIGTTOU, previous);
        }
        const int terminal = options.terminal ? slave_ : open("/dev/null", O_RDWR);
        dup2(options.stdin_fd != -1 ? options.stdin_fd : terminal, STDIN_FILENO);
        dup2(options.stdout_fd != -1 ? options.stdout_fd : terminal, STDOUT_FILENO);
        dup2(terminal, STDERR_FILENO);
        if (options.close_stdout) {
            close(STDOUT_FILENO);
        }
        if (options.terminal_past_fd_setsize) {
            occupy_descriptors_below_fd_setsize();
        }
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::vector<char *> argv;
#ifdef PYRAMID_EMULATOR
        // A cross build: the program runs under the emulator that runs this test.
        for (const char *word : {PYRAMID_EMULATOR}) {
            argv.push_back(const_cast<char *>(word));
        }
#endif
        argv.push_back(const_cast<char *>(PYRAMID_PATH));
        for (const std::string &argument : options.arguments) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    bool receive(int &value) const {
        const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(patience);
        if (!readable_within(status_pipe_, timeout)) {
            return false;
        }
        return read(status_pipe_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    }

    int master_ = -1;
    int slave_ = -1;
    termios starting_mode_{};
    pid_t runner_ = -1;
    pid_t pid_ = -1;
    int status_pipe_ = -1;
    int command_pipe_ = -1;
    bool running_ = true;
};

class OutputFile : public testing::Test {
  protected:
    void SetUp() override {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_NE(fd, -1);
    }
    void TearDown() override {
        close(fd);
        unlink(path.c_str());
    }
    std::string path = temporary_path("stdout");
    int fd = -1;
};

TEST_F(OutputFile, HoldsExactlyTheEightRowsAndNothingIsEchoed) {
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--help", "-x", "42"}}) {
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        Job job({true, -1, fd, false, arguments});
        ASSERT_TRUE(job.wait_until_raw());
        EXPECT_EQ(read_file(path), expected_rows()) << "the rows stand before the wait";
        job.type("x");
        EXPECT_EQ(job.exit_code(), 'x');
        EXPECT_EQ(read_file(path), expected_rows());
        EXPECT_EQ(job.screen(), "") << "the key must not be echoed";
    }
}

TEST(Terminal, ShowsTheRowsWithTheTerminalsLineEndsAndNoEcho) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("q");
    EXPECT_EQ(job.exit_code(), 'q');
    EXPECT_EQ(job.screen(), expected_rows("\r\n"));
}

// Types `bytes` to a waiting program and checks that they end the wait with `code` and leave the
// terminal as it was: its mode back, nothing echoed, nothing left for the shell to read.
void expect_to_end_the_wait(const std::string &bytes, int code) {
    const Descriptor null_output(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Job job({true, -1, null_output.get(), false, {}});
    ASSERT_TRUE(job.wait_until_raw());
    job.type(bytes);
    EXPECT_EQ(job.exit_code(), code);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "") << "left for the shell to read";
    EXPECT_EQ(job.screen(), "") << "echoed";
}

struct KeyCase {
    const char *name;
    std::string bytes;
    int exit_code;
};

void PrintTo(const KeyCase &key_case, std::ostream *out) {
    *out << key_case.name;
}

template <typename Case> std::string case_name(const testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

class KeyPress : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyPress, EndsTheWaitWithItsCodeAndLeavesTheTerminalAsItWas) {
    expect_to_end_the_wait(GetParam().bytes, GetParam().exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPress,
    testing::Values(KeyCase{"Letter", "a", 'a'}, KeyCase{"ShiftLetter", "A", 'A'},
                    KeyCase{"Enter", "\r", 13}, KeyCase{"EscapeAlone", "\x1b", 27},
                    KeyCase{"Backspace", "\x7f", 8}, KeyCase{"CtrlC", "\x03", 3},
                    KeyCase{"CtrlZ", "\x1a", 26}, KeyCase{"CtrlBackslash", "\x1c", 28},
                    KeyCase{"CtrlS", "\x13", 19}, KeyCase{"Utf8Latin1", "\xc3\xa9", 0xe9},
                    KeyCase{"Utf8BeyondLatin1", "\xe2\x82\xac", 0}, KeyCase{"Up", "\x1b[A", 0},
                    KeyCase{"CtrlUp", "\x1b[1;5A", 0}, KeyCase{"F1", "\x1bOP", 0},
                    KeyCase{"ShiftF5", "\x1b[15;2~", 0}, KeyCase{"LinuxF1", "\x1b[[A", 0},
                    KeyCase{"RxvtShiftInsert", "\x1b[2$", 0}, KeyCase{"AltX", "\x1bx", 0},
                    KeyCase{"KeypadSeven", "\x1bOw", '7'}),
    case_name<KeyCase>);

// Keys in the forms of terminals that report every key unambiguously (the kitty keyboard
// protocol's CSI u, xterm's modifyOtherKeys), in 8-bit and malformed UTF-8 forms, and pastes,
// which are taken whole as one key so that none of their text reaches the shell.
INSTANTIATE_TEST_SUITE_P(
    ProtocolKeysAndPastes, KeyPress,
    testing::Values(KeyCase{"CsiUEscape", "\x1b[27u", 27},                // ESC [ 27 u
                    KeyCase{"CsiUCtrlC", "\x1b[99;5u", 3},                // ESC [ 99 ; 5 u
                    KeyCase{"CsiUAltA", "\x1b[97;3u", 0},                 // ESC [ 97 ; 3 u
                    KeyCase{"CsiUShiftA", "\x1b[97;2u", 'A'},             // ESC [ 97 ; 2 u
                    KeyCase{"CsiUEnter", "\x1b[13u", 13},                 // ESC [ 13 u
                    KeyCase{"CsiUBackspace", "\x1b[127u", 8},             // ESC [ 127 u
                    KeyCase{"CsiUKeypadOne", "\x1b[57400u", '1'},         // ESC [ 57400 u
                    KeyCase{"ModifyOtherKeysCtrlC", "\x1b[27;5;99~", 3},  // ESC [ 27 ; 5 ; 99 ~
                    KeyCase{"Utf8C1Up", "\xc2\x9b\x41", 0},               // C2 9B A
                    KeyCase{"OverlongUtf8", "\xe0\x80\xaf", 0xe0},        // E0 80 AF
                    KeyCase{"OldFormCtrlF3", "\x1b[1;5R", 0},             // ESC [ 1 ; 5 R
                    KeyCase{"BracketedPaste", "\x1b[200~echo pwned\r\x1b[201~", 0},
                    KeyCase{"LongBracketedPaste",
                            "\x1b[200~" + std::string(5000, 'p') + "\recho pwned\r\x1b[201~", 0}),
    case_name<KeyCase>);

// Replies of the terminal to queries that some other program sent, and key reports that are not
// presses: each is taken whole and skipped, and the key after it ends the wait.
struct SkippedCase {
    const char *name;
    std::string bytes;
};

void PrintTo(const SkippedCase &skipped_case, std::ostream *out) {
    *out << skipped_case.name;
}

class SkippedInput : public testing::TestWithParam<SkippedCase> {};

TEST_P(SkippedInput, IsTakenWholeAndTheNextKeyEndsTheWait) {
    expect_to_end_the_wait(GetParam().bytes + "k", 'k');
}

INSTANTIATE_TEST_SUITE_P(
    RepliesAndReports, SkippedInput,
    testing::Values(
        SkippedCase{"OscColourReply", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\"},  // ESC ] 11 ; ... ST
        SkippedCase{"OscEndedByBel", "\x1b]10;rgb:0/0/0\x07"},              // ESC ] 10 ; ... BEL
        SkippedCase{"DcsReply", "\x1bP1$r0m\x1b\\"},                        // ESC P 1 $ r 0 m ST
        SkippedCase{"ApcReply", "\x1b_Gi=1;OK\x1b\\"},                      // ESC _ G i=1;OK ST
        SkippedCase{"LongOsc", "\x1b]0;" + std::string(5000, 't') + "\x1b\\"},  // ESC ] 0 ; ...
        SkippedCase{"EightBitOsc", "\x9d\x30;t\x9c"},                           // 9D 0 ; t 9C
        SkippedCase{"Utf8C1Osc", "\xc2\x9d\x30;t\xc2\x9c"},                     // C2 9D 0 ; t C2 9C
        SkippedCase{"ModeReport", "\x1b[?2004;2$y"},                  // ESC [ ? 2004 ; 2 $ y
        SkippedCase{"DeviceAttributes", "\x1b[?62;22c"},              // ESC [ ? 62 ; 22 c
        SkippedCase{"SecondaryDeviceAttributes", "\x1b[>41;354;0c"},  // ESC [ > 41 ; 354 ; 0 c
        SkippedCase{"StatusReport", "\x1b[0n"},                       // ESC [ 0 n
        SkippedCase{"CursorPositionReport", "\x1b[24;80R"},           // ESC [ 24 ; 80 R
        SkippedCase{"CsiUKeyRelease", "\x1b[97;1:3u"},                // ESC [ 97 ; 1 : 3 u
        SkippedCase{"CsiUShiftAlone", "\x1b[57441;2u"},               // ESC [ 57441 ; 2 u
        SkippedCase{"CsiUKeypadFiveWithoutNumLock", "\x1b[57427u"}),  // ESC [ 57427 u
    case_name<SkippedCase>);

TEST(KeyWait, ReportsThatAreNoKeysDoNotEndIt) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\x1b[I");         // focus in
    job.type("\x1b[<0;12;5M");  // mouse press
    job.type("\x1b[E");         // keypad 5 with Num Lock off
    EXPECT_TRUE(job.still_waiting(200ms));
    job.type("k");
    EXPECT_EQ(job.exit_code(), 'k');
    EXPECT_EQ(job.unread_input(), "");
}

// A string that never ends (the rest of a reply lost) is dropped once the terminal has been quiet
// for a while, so the wait is not stuck in it.
TEST(KeyWait, AStringLeftUnfinishedIsDroppedAfterSilence) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\x1b]11;rgb");
    // Four times the program's half second of quiet: longer than needed holds on a slow machine.
    EXPECT_TRUE(job.still_waiting(2s));
    job.type("k");
    EXPECT_EQ(job.exit_code(), 'k');
    EXPECT_EQ(job.unread_input(), "");
}

// The program reads the first part alone and must take the second as the rest of the same key.
// Its 30 ms for the next byte can't start before the first write, so a second write done within
// 20 ms of that must reach it in time, however late either side is scheduled. A run in which the
// test itself was held up for longer between its writes shows nothing either way and is tried
// again.
TEST(KeyWait, TakesASequenceSplitAcrossWritesAsOneKey) {
    constexpr auto gap = 5ms;  // time for the program to read the first part
    constexpr auto most_between_parts = 20ms;
    constexpr int attempts = 20;
    for (const std::array<const char *, 2> &parts :
         {std::array<const char *, 2>{"\x1b", "[A"}, std::array<const char *, 2>{"\x1b[1;", "5C"},
          std::array<const char *, 2>{"\xe2\x82", "\xac"}}) {
        bool conclusive = false;
        for (int attempt = 0; attempt < attempts && !conclusive; ++attempt) {
            Job job;
            ASSERT_TRUE(job.wait_until_raw());
            const auto start = std::chrono::steady_clock::now();
            job.type(parts[0]);
            std::this_thread::sleep_for(gap);
            job.type(parts[1]);
            conclusive = std::chrono::steady_clock::now() - start < most_between_parts;
            const int code = job.exit_code();
            const std::string left = job.unread_input();
            if (conclusive) {
                EXPECT_EQ(code, 0) << parts[1];
                EXPECT_EQ(left, "") << parts[1];
            }
        }
        EXPECT_TRUE(conclusive) << parts[1] << ": the test was held up in every attempt";
    }
}

TEST(KeyWait, LeavesTheKeysTypedAfterTheFirstToTheShell) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\x1b[Dls\r");
    EXPECT_EQ(job.exit_code(), 0);
    EXPECT_EQ(job.unread_input(), "ls\r");
}

TEST(KeyWait, UnterminatedSequenceDoesNotHang) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    job.type("\x1b[" + std::string(200, '1'));
    EXPECT_EQ(job.exit_code(), 0);
}

// The kernel sends the hang-up signal to the session leader, whose shell passes it on; the
// program itself sees a failed read.
TEST(KeyWait, AHangUpEndsItWith255) {
    Options options;
    options.ignored_signals = {SIGHUP};  // as under nohup
    Job job(options);
    ASSERT_TRUE(job.wait_until_raw());
    job.hang_up();
    EXPECT_EQ(job.exit_code(), 255);
}

// Started by a parent that leaves many descriptors open, the program has its terminal past
// FD_SETSIZE, and it still tells a sequence and a character from a lone Escape.
class TerminalPastFdSetsize : public testing::TestWithParam<KeyCase> {};

TEST_P(TerminalPastFdSetsize, TakesTheWholeKey) {
#if defined(__APPLE__)
    GTEST_SKIP() << "on macOS the wait uses select, which can't watch a descriptor past FD_SETSIZE";
#endif
    if (!descriptors_past_fd_setsize_allowed()) {
        GTEST_SKIP() << "the descriptor limit is below " << descriptors_needed;
    }
    Options options;
    options.terminal_past_fd_setsize = true;
    Job job(options);
    ASSERT_TRUE(job.wait_until_raw());
    job.type(GetParam().bytes);
    EXPECT_EQ(job.exit_code(), GetParam().exit_code);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "") << "left for the shell to read";
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalPastFdSetsize,
                         testing::Values(KeyCase{"Up", "\x1b[A", 0},
                                         KeyCase{"Utf8Latin1", "\xc3\xa9", 0xe9},
                                         KeyCase{"EscapeAlone", "\x1b", 27}),
                         case_name<KeyCase>);

class RedirectedInput : public testing::TestWithParam<const char *> {};

TEST_P(RedirectedInput, DoesNotEndOrShortenTheWait) {
    Descriptor input;
    const std::string kind = GetParam();
    const std::string path = temporary_path("stdin");
    if (kind == "null") {
        input.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    } else if (kind == "file") {
        {
            const Descriptor file(
                open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            ASSERT_TRUE(write_all(file.get(), "y\n", 2));
        }
        input.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        unlink(path.c_str());
    } else {
        int ends[2];
        ASSERT_TRUE(open_pipe(ends));
        input.reset(ends[0]);
        const Descriptor write_end(ends[1]);
        ASSERT_TRUE(write_all(write_end.get(), "yes\n", 4));
    }
    Job job({true, input.get(), -1, false, {}});
    ASSERT_TRUE(job.wait_until_raw());
    EXPECT_TRUE(job.still_waiting(200ms));
    job.type("z");
    EXPECT_EQ(job.exit_code(), 'z');
}

INSTANTIATE_TEST_SUITE_P(StandardInput, RedirectedInput,
                         testing::Values("null", "file", "pipe_with_data"));

TEST_F(OutputFile, NoTerminalEndsAtOnceWith255AfterTheRows) {
    const auto start = std::chrono::steady_clock::now();
    Job job({false, -1, fd, false, {}});
    EXPECT_EQ(job.exit_code(), 255);
    EXPECT_LT(std::chrono::steady_clock::now() - start, patience);
    EXPECT_EQ(read_file(path), expected_rows());
}

class FailingOutput : public testing::TestWithParam<const char *> {};

TEST_P(FailingOutput, IsIgnoredAndTheWaitStillHappens) {
    const std::string kind = GetParam();
    Options options;
    Descriptor output;
    if (kind == "closed") {
        options.close_stdout = true;
    } else if (kind == "full_device") {
        output.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (output.get() == -1) {
            GTEST_SKIP() << "no /dev/full on this system";
        }
    } else {
        int ends[2];
        ASSERT_TRUE(open_pipe(ends));
        close(ends[0]);  // the reader is gone before the first row
        output.reset(ends[1]);
    }
    options.stdout_fd = output.get();
    Job job(options);
    ASSERT_TRUE(job.wait_until_raw());
    job.type("w");
    EXPECT_EQ(job.exit_code(), 'w');
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, FailingOutput,
                         testing::Values("closed", "full_device", "pipe_without_reader"));

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, RestoresTheModeAndEndsByThatSignal) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    ASSERT_TRUE(job.signal(GetParam()));
    const int status = job.next_status();
    ASSERT_TRUE(WIFSIGNALED(status)) << describe(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
}

std::string signal_name(const testing::TestParamInfo<int> &signal_case) {
    switch (signal_case.param) {
    case SIGTERM:
        return "TERM";
    case SIGHUP:
        return "HUP";
    case SIGINT:
        return "INT";
    default:
        return "QUIT";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         signal_name);

TEST(StopSignal, RestoresTheModeWhileStoppedAndTakesRawModeBackOnContinue) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    ASSERT_TRUE(job.signal(SIGTSTP));
    const int stopped = job.next_status();
    ASSERT_TRUE(WIFSTOPPED(stopped)) << describe(stopped);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));

    ASSERT_TRUE(job.signal(SIGCONT));
    EXPECT_TRUE(WIFCONTINUED(job.next_status()));
    ASSERT_TRUE(job.wait_until_raw());
    job.type("c");
    EXPECT_EQ(job.exit_code(), 'c');
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
}

// SIGSTOP passes by every handler, and the shell puts its cooked mode on the terminal when its
// job stops: on SIGCONT the wait must take raw mode again all the same.
TEST(StopSignal, AStopThatNoHandlerSeesStillEndsInRawModeOnContinue) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    ASSERT_TRUE(job.signal(SIGSTOP));
    const int stopped = job.next_status();
    ASSERT_TRUE(WIFSTOPPED(stopped)) << describe(stopped);
    job.set_mode(job.starting_mode());

    ASSERT_TRUE(job.signal(SIGCONT));
    EXPECT_TRUE(WIFCONTINUED(job.next_status()));
    ASSERT_TRUE(job.wait_until_raw());
    job.type("s");
    EXPECT_EQ(job.exit_code(), 's');
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "");
    EXPECT_EQ(job.screen(), expected_rows("\r\n")) << "the key must not be echoed";
}

// A second SIGTSTP that comes while the first is being handled must not stop the program a
// second time after it is continued. The race is narrow, so it is run many times.
TEST(StopSignal, TwoInQuickSuccessionNeedOneContinue) {
    constexpr int runs = 100;
    for (int run = 0; run < runs; ++run) {
        Job job;
        ASSERT_TRUE(job.wait_until_raw()) << "run " << run;
        ASSERT_TRUE(job.signal(SIGTSTP));
        ASSERT_TRUE(job.signal(SIGTSTP));
        const int stopped = job.next_status();
        ASSERT_TRUE(WIFSTOPPED(stopped)) << "run " << run << ": " << describe(stopped);
        EXPECT_TRUE(same_mode(job.mode(), job.starting_mode())) << "run " << run;

        ASSERT_TRUE(job.signal(SIGCONT));
        const int continued = job.next_status();
        ASSERT_TRUE(WIFCONTINUED(continued)) << "run " << run << ": " << describe(continued);
        ASSERT_TRUE(job.wait_until_raw()) << "run " << run;
        job.type("t");
        const int ended = job.next_status();
        ASSERT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 't')
            << "run " << run << ": " << describe(ended);
    }
}

// How a job started in the background (`pyramid &`) meets the wait: it stops as any background
// reader of the terminal does, or, where that stop can't happen, ends at once as without a
// terminal; either way after its rows and without touching the shell's mode.
struct BackgroundCase {
    const char *name;
    std::vector<int> ignored_signals;
    std::vector<int> blocked_signals;
    int stop_signal;  // 0: it ends at once with 255
};

void PrintTo(const BackgroundCase &background_case, std::ostream *out) {
    *out << background_case.name;
}

Options background_options(const BackgroundCase &background_case) {
    Options options;
    options.background = true;
    options.ignored_signals = background_case.ignored_signals;
    options.blocked_signals = background_case.blocked_signals;
    return options;
}

class BackgroundStart : public testing::TestWithParam<BackgroundCase> {};

// A stopped job is then ended by `kill %1`, while the shell has its own mode on the terminal,
// which no handler of the program may touch.
TEST_P(BackgroundStart, StopsOrEndsAfterTheRowsAndLeavesTheModeAlone) {
    Job job(background_options(GetParam()));
    const int status = job.next_status();
    if (GetParam().stop_signal == 0) {
        ASSERT_TRUE(WIFEXITED(status)) << describe(status);
        EXPECT_EQ(WEXITSTATUS(status), 255);
        EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    } else {
        ASSERT_TRUE(WIFSTOPPED(status)) << describe(status);
        EXPECT_EQ(WSTOPSIG(status), GetParam().stop_signal);
        EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));

        const termios shell_mode = distinctive_mode(job.mode());
        job.set_mode(shell_mode);
        job.kill_as_shell();
        const int ended = job.next_stop_or_end();
        ASSERT_TRUE(WIFSIGNALED(ended)) << describe(ended);
        EXPECT_EQ(WTERMSIG(ended), SIGTERM);
        EXPECT_TRUE(same_mode(job.mode(), shell_mode));
    }
    EXPECT_EQ(job.screen(), expected_rows("\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Jobs, BackgroundStart,
                         testing::Values(BackgroundCase{"Plain", {}, {}, SIGTTIN},
                                         BackgroundCase{"TtouIgnored", {SIGTTOU}, {}, SIGTTIN},
                                         BackgroundCase{"TtinIgnored", {SIGTTIN}, {}, 0},
                                         BackgroundCase{
                                             "TtinAndTtouIgnored", {SIGTTIN, SIGTTOU}, {}, 0},
                                         BackgroundCase{"TtinBlocked", {}, {SIGTTIN}, 0}),
                         case_name<BackgroundCase>);

// `fg` on a job stopped in the background: the shell gives it the foreground and its job mode
// (not the line-editing mode of the prompt); that mode is the one to put back after the key.
TEST(BackgroundJob, BroughtToTheForegroundTakesTheKeyAndPutsBackTheModeItWasGiven) {
    for (const std::vector<int> &ignored_signals :
         {std::vector<int>{}, std::vector<int>{SIGTTOU}}) {
        Options options;
        options.background = true;
        options.ignored_signals = ignored_signals;
        Job job(options);
        const int stopped = job.next_status();
        ASSERT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTTIN) << describe(stopped);

        const termios foreground_mode = distinctive_mode(job.mode());
        job.set_mode(foreground_mode);
        job.bring_to_foreground();
        const int continued = job.next_status();
        EXPECT_TRUE(WIFCONTINUED(continued)) << describe(continued);
        ASSERT_TRUE(job.wait_until_raw());
        job.type("f");
        EXPECT_EQ(job.exit_code(), 'f');
        EXPECT_TRUE(same_mode(job.mode(), foreground_mode));
        EXPECT_EQ(job.unread_input(), "");
        EXPECT_EQ(job.screen(), expected_rows("\r\n")) << "the key must not be echoed";
    }
}

// `bg` on a job stopped in the background: it is still no reader of the terminal and stops again;
// brought to the foreground after that, it takes its key.
TEST(BackgroundJob, ContinuedInTheBackgroundStopsAgain) {
    Options options;
    options.background = true;
    Job job(options);
    const int stopped = job.next_status();
    ASSERT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTTIN) << describe(stopped);

    job.continue_in_background();
    const int stopped_again = job.next_stop_or_end();
    ASSERT_TRUE(WIFSTOPPED(stopped_again)) << describe(stopped_again);
    EXPECT_EQ(WSTOPSIG(stopped_again), SIGTTIN);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));

    job.bring_to_foreground();
    const int continued = job.next_status();
    EXPECT_TRUE(WIFCONTINUED(continued)) << describe(continued);
    ASSERT_TRUE(job.wait_until_raw());
    job.type("b");
    EXPECT_EQ(job.exit_code(), 'b');
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
}

// Stopped in the foreground, then `bg`: the shell took the terminal back and put its own mode on
// it, so the job, no reader of the terminal now, stops again without touching that mode. After
// `fg` it takes raw mode again, and its key puts back the mode it saved at the start.
TEST(BackgroundJob, StoppedInTheForegroundThenContinuedInTheBackgroundStopsAgain) {
    Job job;
    ASSERT_TRUE(job.wait_until_raw());
    ASSERT_TRUE(job.signal(SIGTSTP));
    const int stopped = job.next_status();
    ASSERT_TRUE(WIFSTOPPED(stopped)) << describe(stopped);
    job.take_terminal_back();
    const termios shell_mode = shell_editing_mode(job.mode());
    job.set_mode(shell_mode);

    job.continue_in_background();
    const int stopped_again = job.next_stop_or_end();
    ASSERT_TRUE(WIFSTOPPED(stopped_again)) << describe(stopped_again);
    EXPECT_EQ(WSTOPSIG(stopped_again), SIGTTIN);
    EXPECT_TRUE(same_mode(job.mode(), shell_mode));

    job.set_mode(job.starting_mode());  // the shell gives its job back the job's mode
    job.bring_to_foreground();
    const int continued = job.next_status();
    EXPECT_TRUE(WIFCONTINUED(continued)) << describe(continued);
    ASSERT_TRUE(job.wait_until_raw());
    job.type("z");
    EXPECT_EQ(job.exit_code(), 'z');
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "");
}

}  // namespace
