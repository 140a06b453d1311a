// The harness of the POSIX end-to-end tests: the pseudo-terminal, the session that runs the
// program as a job, and the launch of the program.
#include "posix_terminal_harness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

#if __has_include(<elf.h>)
#include <elf.h>  // Linux, the BSDs
#endif
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
// openpty, after the headers of the types it takes.
#if __has_include(<pty.h>)
#include <pty.h>  // Linux
#elif __has_include(<util.h>)
#include <util.h>  // macOS, NetBSD, OpenBSD
#else
#include <libutil.h>  // FreeBSD
#endif

// The command that runs a program built for another machine (a cross build's emulator, its
// words separated by spaces), or empty when the program runs natively.
#ifndef PYRAMID_EMULATOR
#define PYRAMID_EMULATOR ""
#endif

namespace terminal_harness {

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

// macOS has no pipe2.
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

termios distinctive_mode(termios mode) {
    mode.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL | TOSTOP);
    mode.c_iflag |= ICRNL | IXON | IXANY;
    mode.c_cc[VMIN] = 5;
    mode.c_cc[VTIME] = 2;
    mode.c_cc[VINTR] = 0x07;
    return mode;
}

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

bool is_raw_mode(const termios &mode) {
    return (mode.c_lflag & (ECHO | ICANON | ISIG)) == 0;
}

bool eventually(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool process_signal_sets_shown() {
    return read_file("/proc/self/status").find("\nSigIgn:") != std::string::npos;
}

bool program_runs_natively() {
    return std::string(PYRAMID_EMULATOR).empty();
}

#if __has_include(<elf.h>)
namespace {

// The program headers of an ELF file of the test's own class and byte order (the program is run
// natively whenever this is asked), searched for an interpreter.
template <typename FileHeader, typename ProgramHeader>
bool names_an_interpreter(const std::string &file) {
    FileHeader header{};
    if (file.size() < sizeof header) {
        return false;
    }
    std::memcpy(&header, file.data(), sizeof header);
    for (std::size_t index = 0; index < header.e_phnum; ++index) {
        // 64 bits wide: a 32-bit build reads the 64-bit offsets of a 64-bit file too.
        const unsigned long long offset =
            static_cast<unsigned long long>(header.e_phoff) + index * header.e_phentsize;
        ProgramHeader program_header{};
        if (offset + sizeof program_header > file.size()) {
            return false;
        }
        std::memcpy(&program_header, file.data() + static_cast<std::size_t>(offset),
                    sizeof program_header);
        if (program_header.p_type == PT_INTERP) {
            return true;
        }
    }
    return false;
}

}  // namespace
#endif

bool program_linked_dynamically() {
#if __has_include(<elf.h>)
    const std::string file = read_file(PYRAMID_PATH);
    if (file.compare(0, SELFMAG, ELFMAG) != 0 || file.size() <= EI_CLASS) {
        return false;
    }
    return file[EI_CLASS] == ELFCLASS64 ? names_an_interpreter<Elf64_Ehdr, Elf64_Phdr>(file)
                                        : names_an_interpreter<Elf32_Ehdr, Elf32_Phdr>(file);
#else
    return false;  // not ELF: no LD_PRELOAD either
#endif
}

bool descriptors_past_fd_setsize_allowed() {
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
           (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= descriptors_needed);
}

Options Options::without_terminal() const {
    Options changed = *this;
    changed.terminal = false;
    return changed;
}

Options Options::input_from(int fd) const {
    Options changed = *this;
    changed.stdin_fd = fd;
    return changed;
}

Options Options::output_to(int fd) const {
    Options changed = *this;
    changed.stdout_fd = fd;
    return changed;
}

Options Options::with_output_closed() const {
    Options changed = *this;
    changed.close_stdout = true;
    return changed;
}

Options Options::with_arguments(std::vector<std::string> words) const {
    Options changed = *this;
    changed.arguments = std::move(words);
    return changed;
}

Options Options::in_background() const {
    Options changed = *this;
    changed.background = true;
    return changed;
}

Options Options::ignoring(std::vector<int> signals) const {
    Options changed = *this;
    changed.ignored_signals = std::move(signals);
    return changed;
}

Options Options::blocking(std::vector<int> signals) const {
    Options changed = *this;
    changed.blocked_signals = std::move(signals);
    return changed;
}

Options Options::with_terminal_past_fd_setsize() const {
    Options changed = *this;
    changed.terminal_past_fd_setsize = true;
    return changed;
}

Options Options::as_session_leader() const {
    Options changed = *this;
    changed.session_leader = true;
    return changed;
}

Options Options::with_environment(std::vector<std::string> variables) const {
    Options changed = *this;
    changed.environment = std::move(variables);
    return changed;
}

namespace {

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

}  // namespace

[[noreturn]] void execute_program(const std::vector<std::string> &arguments) {
    std::vector<std::string> words;
    std::istringstream emulator(PYRAMID_EMULATOR);
    std::string word;
    while (emulator >> word) {
        words.push_back(word);
    }
    words.emplace_back(PYRAMID_PATH);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &each : words) {
        argv.push_back(each.data());
    }
    argv.push_back(nullptr);
    // The emulator is looked up on PATH, as the build's own test commands do.
    execvp(argv[0], argv.data());
    _exit(127);
}

Job::Job(const Options &options) {
    if (options.terminal) {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        starting_mode_ = options.background ? shell_editing_mode(mode()) : distinctive_mode(mode());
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

Job::~Job() {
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

// A pid of -1, left by a runner that never reported, would reach every process.
bool Job::signal(int signal_number) const {
    return pid_ > 0 && kill(pid_, signal_number) == 0;
}

termios Job::mode() const {
    termios mode{};
    tcgetattr(slave_, &mode);
    return mode;
}

void Job::set_mode(const termios &mode) const {
    EXPECT_EQ(tcsetattr(slave_, TCSANOW, &mode), 0);
}

bool Job::wait_until_raw(bool raw) const {
    return wait_for_mode([raw](const termios &mode) { return is_raw_mode(mode) == raw; });
}

bool Job::wait_for_mode(const std::function<bool(const termios &)> &condition) const {
    return eventually([this, &condition] { return condition(mode()); });
}

bool Job::shows_signal_in(const char *set_name, int signal_number) const {
    std::istringstream status(read_file("/proc/" + std::to_string(pid_) + "/status"));
    const std::string field = std::string(set_name) + ":";
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size(), field) == 0) {
            // A hexadecimal mask, signal n in bit n - 1.
            const unsigned long long set = std::stoull(line.substr(field.size()), nullptr, 16);
            return ((set >> static_cast<unsigned>(signal_number - 1)) & 1U) != 0;
        }
    }
    return false;
}

void Job::hang_up() {
    close(master_);
    master_ = -1;
}

void Job::type(const std::string &bytes) const {
    EXPECT_TRUE(write_all(master_, bytes.data(), bytes.size()));
}

void Job::bring_to_foreground() const {
    command(ShellCommand::foreground);
}

void Job::continue_in_background() const {
    command(ShellCommand::background);
}

void Job::take_terminal_back() const {
    command(ShellCommand::take_terminal);
}

void Job::kill_as_shell() const {
    signal_group(SIGTERM);
    signal_group(SIGCONT);
}

int Job::next_status() {
    int status = -1;
    if (!receive(status)) {
        return -1;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
        running_ = false;
    }
    return status;
}

int Job::next_stop_or_end() {
    int status = next_status();
    while (status != -1 && WIFCONTINUED(status)) {
        status = next_status();
    }
    return status;
}

int Job::exit_code() {
    const int status = next_status();
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Job::still_waiting(std::chrono::milliseconds how_long) const {
    return !readable_within(status_pipe_, how_long);
}

std::string Job::screen() const {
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

std::string Job::unread_input() const {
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

void Job::command(ShellCommand shell_command) const {
    EXPECT_TRUE(write_all(command_pipe_, &shell_command, sizeof shell_command));
}

void Job::signal_group(int signal_number) const {
    EXPECT_TRUE(pid_ > 0 && kill(-pid_, signal_number) == 0);
}

void Job::lead_session(const Options &options, int status_pipe, int command_pipe) const {
    // The runner leads the session, so a hang-up would end it before it could report.
    std::signal(SIGHUP, SIG_IGN);
    setsid();
    if (options.terminal) {
        if (!options.session_leader) {
            ioctl(slave_, TIOCSCTTY, 0);
        }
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
    // As a shell does, so that the group exists whichever of the two runs first; a session
    // leader makes its own (and could not, were it already a group's leader).
    if (!options.session_leader) {
        setpgid(program, program);
    }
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
void Job::follow_commands(int command_pipe, pid_t program) const {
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

void Job::start_program(const Options &options) const {
    // Like a shell with job control, the job starts with the default dispositions, also when the
    // tests themselves run in the background with SIGINT and SIGQUIT ignored.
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
    if (options.session_leader) {
        // Its parent, the runner, is in another session: no process of this one can continue it.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
    } else {
        setpgid(0, 0);
    }
    if (options.terminal && !options.background && !options.session_leader) {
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
    for (const std::string &variable : options.environment) {
        putenv(const_cast<char *>(variable.c_str()));
    }
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execute_program(options.arguments);
}

bool Job::receive(int &value) const {
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(patience);
    if (!readable_within(status_pipe_, timeout)) {
        return false;
    }
    return read(status_pipe_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

}  // namespace terminal_harness

namespace {

// A build machine's chroot may have no pseudo-terminals (no devpts mounted). The tests need them,
// so there each says why and is skipped, instead of failing on what the program did not do.
class PseudoTerminals : public testing::Environment {
  public:
    void SetUp() override {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            GTEST_SKIP() << "these tests need pseudo-terminals, and none can be made here: "
                         << std::strerror(errno);
        }
        close(master);
        close(slave);
    }
};
testing::Environment *const pseudo_terminals =
    testing::AddGlobalTestEnvironment(new PseudoTerminals);

}  // namespace
