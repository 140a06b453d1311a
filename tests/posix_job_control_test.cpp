// End-to-end tests of the process states: signals that end or stop the program during the wait,
// and the program as a job of a job-control shell, started in the background, stopped, continued
// with `fg` or `bg`, and killed.
#include "expected_rows.h"
#include "posix_terminal_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <termios.h>

namespace {

using namespace terminal_harness;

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
    const int continued = job.next_status();
    EXPECT_TRUE(WIFCONTINUED(continued)) << describe(continued);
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
    const int continued = job.next_status();
    EXPECT_TRUE(WIFCONTINUED(continued)) << describe(continued);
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

// Led by the program itself, as `xterm -e` starts it, the session has no shell that could
// continue a stop, so the system discards the stop of SIGTSTP: the handler has put the starting
// mode back for nothing, and must take raw mode again at once. The test first puts a raw mode of
// its own on the terminal, which only the program taking its raw mode again replaces with a raw
// one.
TEST(StopSignal, DiscardedInAnOrphanedGroupTakesRawModeAgainAtOnce) {
    Job job(Options().as_session_leader());
    ASSERT_TRUE(job.wait_until_raw());
    termios tests_raw_mode = job.mode();
    tests_raw_mode.c_cc[VQUIT] = static_cast<cc_t>(tests_raw_mode.c_cc[VQUIT] ^ 0x1f);
    job.set_mode(tests_raw_mode);

    ASSERT_TRUE(job.signal(SIGTSTP));
    EXPECT_TRUE(job.wait_for_mode([&tests_raw_mode](const termios &mode) {
        return is_raw_mode(mode) && !same_mode(mode, tests_raw_mode);
    })) << "the wait went on in the starting mode";
    EXPECT_TRUE(job.still_waiting(100ms)) << describe(job.next_status());
    job.type("a");
    EXPECT_EQ(job.exit_code(), 'a');
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "");
    EXPECT_EQ(job.screen(), expected_rows("\r\n")) << "the key must not be echoed";
}

// How a job started in the background (`pyramid &`) meets the wait: it stops as any background
// reader of the terminal does, or, where that stop can't happen, ends at once as without a
// terminal; either way after its rows and without touching the shell's mode.
constexpr int ends_at_once = 0;  // with 255, instead of a stop by a signal

struct BackgroundCase {
    const char *name;
    Options start;  // as it starts, before it is put in the background
    int stop_signal;
};

void PrintTo(const BackgroundCase &background_case, std::ostream *out) {
    *out << background_case.name;
}

class BackgroundStart : public testing::TestWithParam<BackgroundCase> {};

// A stopped job is then ended by `kill %1`, while the shell has its own mode on the terminal,
// which no handler of the program may touch.
TEST_P(BackgroundStart, StopsOrEndsAfterTheRowsAndLeavesTheModeAlone) {
    Job job(GetParam().start.in_background());
    const int status = job.next_status();
    if (GetParam().stop_signal == ends_at_once) {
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

std::vector<BackgroundCase> background_cases() {
    return {
        {"Plain", Options(), SIGTTIN},
        {"TtouIgnored", Options().ignoring({SIGTTOU}), SIGTTIN},
        {"TtinIgnored", Options().ignoring({SIGTTIN}), ends_at_once},
        {"TtinAndTtouIgnored", Options().ignoring({SIGTTIN, SIGTTOU}), ends_at_once},
        {"TtinBlocked", Options().blocking({SIGTTIN}), ends_at_once},
    };
}

INSTANTIATE_TEST_SUITE_P(Jobs, BackgroundStart, testing::ValuesIn(background_cases()),
                         case_name<BackgroundCase>);

// `fg` on a job stopped in the background: the shell gives it the foreground and its job mode
// (not the line-editing mode of the prompt); that mode is the one to put back after the key.
TEST(BackgroundJob, BroughtToTheForegroundTakesTheKeyAndPutsBackTheModeItWasGiven) {
    for (const Options &start : {Options(), Options().ignoring({SIGTTOU})}) {
        Job job(start.in_background());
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
    Job job(Options().in_background());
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

// What a shell does with its foreground job when it stops, and what the job must do then: the
// shell takes the terminal back, puts its own mode on it and continues the job in the background
// (`bg`), where it stops again by `stop_signal` and leaves that mode alone; given its own mode
// back and the foreground (`fg`), it takes raw mode and `key`, and puts its mode back.
void expect_to_stop_in_the_background_and_wait_in_the_foreground(Job &job, int stop_signal,
                                                                 char key) {
    job.take_terminal_back();
    const termios shell_mode = shell_editing_mode(job.mode());
    job.set_mode(shell_mode);

    job.continue_in_background();
    const int stopped_again = job.next_stop_or_end();
    ASSERT_TRUE(WIFSTOPPED(stopped_again)) << describe(stopped_again);
    EXPECT_EQ(WSTOPSIG(stopped_again), stop_signal);
    EXPECT_TRUE(same_mode(job.mode(), shell_mode)) << "the shell's prompt is left in raw mode";

    job.set_mode(job.starting_mode());  // the shell gives its job back the job's mode
    job.bring_to_foreground();
    const int continued = job.next_status();
    EXPECT_TRUE(WIFCONTINUED(continued)) << describe(continued);
    ASSERT_TRUE(job.wait_until_raw());
    job.type(std::string(1, key));
    EXPECT_EQ(job.exit_code(), key);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    EXPECT_EQ(job.unread_input(), "");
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
    expect_to_stop_in_the_background_and_wait_in_the_foreground(job, SIGTTIN, 'z');
}

// A job moved to the background between the program's look at the foreground and its change of
// the mode: the test's library stops the program inside that window, with SIGSTOP from its first
// tcgetattr, and the test then does what a shell's `bg` does. However SIGTTOU stood when the
// program started, the kernel stops the change, leaving the shell's mode on the terminal; after
// `fg` the change is made and the wait goes on.
struct ModeChangeCase {
    const char *name;
    Options start;  // how SIGTTOU stands when it starts
};

void PrintTo(const ModeChangeCase &mode_change_case, std::ostream *out) {
    *out << mode_change_case.name;
}

class ModeChange : public testing::TestWithParam<ModeChangeCase> {};

TEST_P(ModeChange, MovedToTheBackgroundBeforeItIsStoppedThereUntilBroughtBack) {
#if !defined(PYRAMID_STOP_BEFORE_MODE_READ)
    GTEST_SKIP() << "no library can be preloaded into the program in this build (a static "
                    "program, one run through an emulator, or a system without LD_PRELOAD)";
#else
    if (!program_linked_dynamically()) {
        GTEST_SKIP() << "the program is linked statically: no library can be preloaded into it";
    }
    // AddressSanitizer wants its own library first, and a preloaded one comes before it.
    Job job(GetParam().start.with_environment(
        {std::string("LD_PRELOAD=") + PYRAMID_STOP_BEFORE_MODE_READ,
         "ASAN_OPTIONS=verify_asan_link_order=0"}));
    const int stopped = job.next_status();
    ASSERT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGSTOP) << describe(stopped);
    expect_to_stop_in_the_background_and_wait_in_the_foreground(job, SIGTTOU, 'm');
#endif
}

// For the time of each change SIGTTOU has its default action and is unblocked; after it, the
// program's own disposition and mask stand again: seen while the wait runs, after taking raw mode
// and after the stop handler's and the continue handler's changes.
TEST_P(ModeChange, LeavesSigttouAsItFoundIt) {
    if (!process_signal_sets_shown()) {
        GTEST_SKIP() << "the system shows no process's signal sets";
    }
    if (!program_runs_natively()) {
        GTEST_SKIP() << "the signal sets shown would be the emulator's, not the program's";
    }
    Job job(GetParam().start);
    const bool ignored = !GetParam().start.ignored_signals.empty();
    const bool blocked = !GetParam().start.blocked_signals.empty();
    // Once raw mode shows, the change is done, and what is left of it can only put SIGTTOU back.
    const auto sigttou_as_found = [&job, ignored, blocked] {
        return job.shows_signal_in("SigIgn", SIGTTOU) == ignored &&
               job.shows_signal_in("SigBlk", SIGTTOU) == blocked;
    };
    ASSERT_TRUE(job.wait_until_raw());
    EXPECT_TRUE(eventually(sigttou_as_found)) << "after taking raw mode";

    ASSERT_TRUE(job.signal(SIGTSTP));
    const int stopped = job.next_status();
    ASSERT_TRUE(WIFSTOPPED(stopped)) << describe(stopped);
    ASSERT_TRUE(job.signal(SIGCONT));
    const int continued = job.next_status();
    EXPECT_TRUE(WIFCONTINUED(continued)) << describe(continued);
    ASSERT_TRUE(job.wait_until_raw());
    EXPECT_TRUE(eventually(sigttou_as_found)) << "after a stop and a continue";
    job.type("l");
    EXPECT_EQ(job.exit_code(), 'l');
}

std::vector<ModeChangeCase> mode_change_cases() {
    return {
        {"Default", Options()},
        {"Ignored", Options().ignoring({SIGTTOU})},
        {"Blocked", Options().blocking({SIGTTOU})},
    };
}

INSTANTIATE_TEST_SUITE_P(Sigttou, ModeChange, testing::ValuesIn(mode_change_cases()),
                         case_name<ModeChangeCase>);

}  // namespace
