// End-to-end tests of the program on POSIX: the built executable is run as the foreground job of
// a pseudo-terminal that the test makes itself, so no terminal of the user's (or of CI) is needed.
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
#include <poll.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>
#endif
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 5s;  // far beyond what any step takes; only a hang reaches it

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
// back on from a guess, instead of putting back what was saved, is caught.
termios distinctive_mode(termios mode) {
    mode.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    mode.c_iflag |= ICRNL | IXON | IXANY;
    mode.c_cc[VMIN] = 5;
    mode.c_cc[VTIME] = 2;
    mode.c_cc[VINTR] = 0x07;
    return mode;
}

bool same_mode(const termios &left, const termios &right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0;
}

struct Options {
    bool terminal = true;
    int stdin_fd = -1;   // -1: the terminal
    int stdout_fd = -1;  // -1: the terminal
    bool close_stdout = false;
    std::vector<std::string> arguments;
    bool ignore_hangup = false;  // as under nohup
};

// The program as the foreground job of its own session, the way a shell runs it. A small runner
// process leads the session and reports each wait status of the program through a pipe, so the
// test sees stops and continues too; a job whose group had no such parent could not stop.
class Job {
  public:
    explicit Job(const Options &options = {}) {
        if (options.terminal) {
            EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
            starting_mode_ = distinctive_mode(mode());
            EXPECT_EQ(tcsetattr(slave_, TCSANOW, &starting_mode_), 0);
        }
        int status_pipe[2];
        EXPECT_EQ(pipe(status_pipe), 0);
        runner_ = fork();
        if (runner_ == 0) {
            close(status_pipe[0]);
            run(options, status_pipe[1]);
        }
        close(status_pipe[1]);
        status_pipe_ = status_pipe[0];
        EXPECT_TRUE(receive(pid_));
    }

    ~Job() {
        if (running_) {
            kill(pid_, SIGKILL);
        }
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

    pid_t pid() const {
        return pid_;
    }

    termios mode() const {
        termios mode{};
        tcgetattr(slave_, &mode);
        return mode;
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
        EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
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

    // The exit code of a program that ended normally, or -1.
    int exit_code() {
        const int status = next_status();
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // True when no status arrives for a while: the program is still waiting.
    bool still_waiting(std::chrono::milliseconds how_long) {
        pollfd ready{status_pipe_, POLLIN, 0};
        return poll(&ready, 1, static_cast<int>(how_long.count())) == 0;
    }

    // Everything the terminal has shown so far.
    std::string screen() const {
        std::string shown;
        char buffer[4096];
        pollfd ready{master_, POLLIN, 0};
        while (poll(&ready, 1, 50) > 0) {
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
        termios drain = mode();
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
        tcsetattr(slave_, TCSANOW, &starting_mode_);
        return left;
    }

  private:
    [[noreturn]] void run(const Options &options, int status_pipe) const {
        // The runner leads the session, so a hang-up would end it before it could report.
        std::signal(SIGHUP, SIG_IGN);
        setsid();
        if (options.terminal) {
            ioctl(slave_, TIOCSCTTY, 0);
            close(master_);
        }
        const pid_t program = fork();
        if (program == 0) {
            close(status_pipe);
            // Like a shell with job control, the job starts with the default dispositions, also
            // when the tests themselves run in the background with SIGINT and SIGQUIT ignored.
            for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP}) {
                std::signal(signal_number, SIG_DFL);
            }
            if (options.ignore_hangup) {
                std::signal(SIGHUP, SIG_IGN);
            }
            sigset_t no_signals;
            sigemptyset(&no_signals);
            sigprocmask(SIG_SETMASK, &no_signals, nullptr);
            setpgid(0, 0);
            if (options.terminal) {
                // A shell makes its job the foreground group; from outside it, that takes SIGTTOU
                // out of the way.
                std::signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(slave_, getpid());
                std::signal(SIGTTOU, SIG_DFL);
            }
            const int terminal = options.terminal ? slave_ : open("/dev/null", O_RDWR);
            dup2(options.stdin_fd != -1 ? options.stdin_fd : terminal, STDIN_FILENO);
            dup2(options.stdout_fd != -1 ? options.stdout_fd : terminal, STDOUT_FILENO);
            dup2(terminal, STDERR_FILENO);
            if (options.close_stdout) {
                close(STDOUT_FILENO);
            }
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            std::vector<char *> argv{const_cast<char *>(PYRAMID_PATH)};
            for (const std::string &argument : options.arguments) {
                argv.push_back(const_cast<char *>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(PYRAMID_PATH, argv.data());
            _exit(127);
        }
        write(status_pipe, &program, sizeof program);
        int status = 0;
        while (waitpid(program, &status, WUNTRACED | WCONTINUED) == program) {
            write(status_pipe, &status, sizeof status);
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                break;
            }
        }
        _exit(0);
    }

    bool receive(int &value) {
        pollfd ready{status_pipe_, POLLIN, 0};
        const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(patience);
        if (poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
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

struct KeyCase {
    const char *name;
    std::string bytes;
    int exit_code;
};

void PrintTo(const KeyCase &key_case, std::ostream *out) {
    *out << key_case.name;
}

std::string key_case_name(const testing::TestParamInfo<KeyCase> &key_case) {
    return key_case.param.name;
}

class KeyPress : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyPress, EndsTheWaitWithItsCodeAndLeavesTheTerminalAsItWas) {
    const Descriptor null_output(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Job job({true, -1, null_output.get(), false, {}});
    ASSERT_TRUE(job.wait_until_raw());
    job.type(GetParam().bytes);
    EXPECT_EQ(job.exit_code(), GetParam().exit_code);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "") << "left for the shell to read";
    EXPECT_EQ(job.screen(), "") << "echoed";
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
    key_case_name);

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

TEST(KeyWait, TakesASequenceSplitAcrossWritesAsOneKey) {
    for (const std::array<const char *, 2> &parts :
         {std::array<const char *, 2>{"\x1b", "[A"}, std::array<const char *, 2>{"\x1b[1;", "5C"},
          std::array<const char *, 2>{"\xe2\x82", "\xac"}}) {
        Job job;
        ASSERT_TRUE(job.wait_until_raw());
        job.type(parts[0]);
        std::this_thread::sleep_for(5ms);
        job.type(parts[1]);
        EXPECT_EQ(job.exit_code(), 0) << parts[1];
        EXPECT_EQ(job.unread_input(), "") << parts[1];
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
    options.ignore_hangup = true;
    Job job(options);
    ASSERT_TRUE(job.wait_until_raw());
    job.hang_up();
    EXPECT_EQ(job.exit_code(), 255);
}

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
            ASSERT_EQ(write(file.get(), "y\n", 2), 2);
        }
        input.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        unlink(path.c_str());
    } else {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        input.reset(ends[0]);
        const Descriptor write_end(ends[1]);
        ASSERT_EQ(write(write_end.get(), "yes\n", 4), 4);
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
        ASSERT_NE(output.get(), -1);
    } else {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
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
    ASSERT_EQ(kill(job.pid(), GetParam()), 0);
    const int status = job.next_status();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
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
    ASSERT_EQ(kill(job.pid(), SIGTSTP), 0);
    const int stopped = job.next_status();
    ASSERT_TRUE(WIFSTOPPED(stopped)) << stopped;
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));

    ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
    EXPECT_TRUE(WIFCONTINUED(job.next_status()));
    ASSERT_TRUE(job.wait_until_raw());
    job.type("c");
    EXPECT_EQ(job.exit_code(), 'c');
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
}

}  // namespace
