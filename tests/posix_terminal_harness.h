// The harness of the POSIX end-to-end tests: a pseudo-terminal that the test makes itself, the
// built program run on it as a job of its own session the way a job-control shell runs it (in the
// foreground or in the background, moved between the two on command), its wait statuses, the
// bytes typed to it and what it shows. No terminal of the user's (or of CI) is needed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/select.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace terminal_harness {

using namespace std::chrono_literals;

constexpr auto patience = 10s;  // far beyond what any step takes, on a busy machine too

// A parent that leaves many descriptors open, as some do: everything up to this one is taken, so
// the program's own descriptors land past FD_SETSIZE, where select can't watch them.
constexpr int last_occupied_descriptor = FD_SETSIZE + 75;
constexpr rlim_t descriptors_needed = last_occupied_descriptor + 32;

std::string read_file(const std::string &path);

// A path in the temporary directory that no other test process uses.
std::string temporary_path(const char *name);

bool write_all(int fd, const void *data, std::size_t size);

// A pipe whose ends the program does not inherit.
bool open_pipe(int (&ends)[2]);

bool readable_within(int fd, std::chrono::milliseconds timeout);

// A wait status in words, for failure messages.
std::string describe(int status);

// A cooked mode with a few settings no program would guess, so that a restore that turns bits
// back on from a guess, instead of putting back what was saved, is caught. TOSTOP is off, as on
// most terminals, so a background job's rows reach the screen.
termios distinctive_mode(termios mode);

// The mode of a line-editing shell at its prompt, which a job started in the background finds:
// the shell takes keys one at a time and echoes them itself, but keeps the signal keys.
termios shell_editing_mode(termios mode);

bool same_mode(const termios &left, const termios &right);

// No echo, no line editing, no signal keys: the mode of the key wait.
bool is_raw_mode(const termios &mode);

bool descriptors_past_fd_setsize_allowed();

// Waits until `condition` holds; false if it did not in time.
bool eventually(const std::function<bool()> &condition);

// Whether the system shows each process's signal sets (Linux's /proc/<pid>/status).
bool process_signal_sets_shown();

// Whether the program runs as itself, not through an emulator (whose process it would then be).
bool program_runs_natively();

// Whether the built program is linked dynamically: an ELF program that names its dynamic loader
// (a PT_INTERP program header). A static program has no loader, so nothing can be preloaded.
bool program_linked_dynamically();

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

// How a job is started, its settings named where they are made:
//     Job job(Options().output_to(fd).in_background());
// Each setter hands back a copy with that setting changed.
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
    // Started as `xterm -e`, `ssh -t` and `script` start it: the leader of a session of its own
    // on a new terminal, its group orphaned, so the system discards the stops of SIGTSTP.
    bool session_leader = false;
    // Variables set in its environment, as NAME=value.
    std::vector<std::string> environment{};

    // With no terminal at all: its standard streams are /dev/null unless redirected.
    Options without_terminal() const;
    Options input_from(int fd) const;
    Options output_to(int fd) const;
    Options with_output_closed() const;
    Options with_arguments(std::vector<std::string> words) const;
    Options in_background() const;
    Options ignoring(std::vector<int> signals) const;
    Options blocking(std::vector<int> signals) const;
    Options with_terminal_past_fd_setsize() const;
    Options as_session_leader() const;
    Options with_environment(std::vector<std::string> variables) const;
};

// The program as a job of its own session, the way a shell runs it. A small runner process leads
// the session and reports each wait status of the program through a pipe, so the test sees stops
// and continues too; a job whose group had no such parent could not stop. A helper in the
// runner's group does `fg`, `bg` and the like on command: only a process of the session can move
// the terminal between groups.
class Job {
  public:
    explicit Job(const Options &options = {});
    ~Job();
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    // Sends a signal to the program.
    bool signal(int signal_number) const;

    termios mode() const;

    // Sets the terminal's mode from outside the session, as a shell sets its own or its job's.
    void set_mode(const termios &mode) const;

    const termios &starting_mode() const {
        return starting_mode_;
    }

    // The sign that the wait has begun: the terminal has left the starting cooked mode.
    bool wait_until_raw(bool raw = true) const;

    // Waits until the terminal's mode meets `condition`; false if it did not in time.
    bool wait_for_mode(const std::function<bool(const termios &)> &condition) const;

    // Whether `signal_number` is in the program's signal set `set_name` as the system shows it
    // (SigIgn: ignored, SigBlk: blocked).
    bool shows_signal_in(const char *set_name, int signal_number) const;

    // Closes the terminal's master side, as a terminal emulator does when its window closes.
    void hang_up();

    void type(const std::string &bytes) const;

    // `fg`: the job's group becomes the terminal's foreground group and is continued.
    void bring_to_foreground() const;

    // `bg`: the job's group is continued and stays in the background.
    void continue_in_background() const;

    // What a shell does when its foreground job stops: it makes its own group the foreground.
    void take_terminal_back() const;

    // `kill %1`: SIGTERM to the job's group, then SIGCONT, as a stopped job can't act on it.
    void kill_as_shell() const;

    // The next wait status of the program, or -1 if none came in time.
    int next_status();

    // The next stop or end of the program. A continue is passed over: one that is followed by a
    // stop before the runner looks is never reported at all.
    int next_stop_or_end();

    // The exit code of a program that ended normally, or -1.
    int exit_code();

    // True when no status arrives for a while: the program is still waiting.
    bool still_waiting(std::chrono::milliseconds how_long) const;

    // Everything the terminal has shown so far.
    std::string screen() const;

    // What is left in the terminal's input for the next program (the shell) to read.
    std::string unread_input() const;

  private:
    enum class ShellCommand : char { foreground, background, take_terminal };

    void command(ShellCommand shell_command) const;
    void signal_group(int signal_number) const;
    [[noreturn]] void lead_session(const Options &options, int status_pipe, int command_pipe) const;
    [[noreturn]] void follow_commands(int command_pipe, pid_t program) const;
    [[noreturn]] void start_program(const Options &options) const;
    bool receive(int &value) const;

    int master_ = -1;
    int slave_ = -1;
    termios starting_mode_{};
    pid_t runner_ = -1;
    pid_t pid_ = -1;
    int status_pipe_ = -1;
    int command_pipe_ = -1;
    bool running_ = true;
};

// Replaces the calling process with the built program, given `arguments`. Under an emulator (a
// cross build), the program runs through it: the emulator's command comes first.
[[noreturn]] void execute_program(const std::vector<std::string> &arguments);

// The name of a parameterised case, from the `name` of its row.
template <typename Case> std::string case_name(const testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

}  // namespace terminal_harness
