// End-to-end tests of the Linux console's keyboard mode on a pseudo-terminal: a preloaded library
// (virtual_terminal_keyboard.cpp) answers the keyboard calls as a virtual terminal would and
// records them, so that the program's change of a keyboard that sends codes, and its put back, are
// followed through keys, signals, stops and failures. tests/linux_console_test.py checks the
// same on a real console.
#include "posix_terminal_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace {

using namespace terminal_harness;
using Calls = std::vector<std::string>;

// Why the library can't be preloaded here, or nullptr.
const char *why_no_keyboard_library() {
#if !defined(PYRAMID_VIRTUAL_TERMINAL_KEYBOARD)
    return "no library can be preloaded into the program in this build (not Linux, a static "
           "program, one run through an emulator, or a system without LD_PRELOAD)";
#else
    return program_linked_dynamically()
               ? nullptr
               : "the program is linked statically: no library can be preloaded into it";
#endif
}

// A test that is skipped where the library can't be preloaded.
template <typename Base> class WithKeyboardLibrary : public Base {
  protected:
    void SetUp() override {
        if (const char *why = why_no_keyboard_library()) {
            GTEST_SKIP() << why;
        }
    }
};

// The pretended keyboard: its mode in a file that the test may change, the calls made on it.
class Keyboard {
  public:
    explicit Keyboard(const std::string &mode, std::string display = "text", std::string fails = "")
        : display_(std::move(display)), fails_(std::move(fails)) {
        set_mode(mode);
        std::ofstream(calls_path_, std::ios::trunc).flush();
    }
    ~Keyboard() {
        std::remove(state_path_.c_str());
        std::remove(calls_path_.c_str());
    }
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    Options options(const Options &start = Options()) const {
#if defined(PYRAMID_VIRTUAL_TERMINAL_KEYBOARD)
        // AddressSanitizer wants its own library first, and a preloaded one comes before it.
        return start.with_environment(
            {std::string("LD_PRELOAD=") + PYRAMID_VIRTUAL_TERMINAL_KEYBOARD,
             "ASAN_OPTIONS=verify_asan_link_order=0", "PYRAMID_KEYBOARD_STATE=" + state_path_,
             "PYRAMID_KEYBOARD_CALLS=" + calls_path_, "PYRAMID_DISPLAY_MODE=" + display_,
             "PYRAMID_KEYBOARD_FAILS=" + fails_});
#else
        return start;
#endif
    }

    std::string mode() const {
        std::string word;
        std::ifstream(state_path_) >> word;
        return word;
    }

    // What a shell or another program does to the keyboard while the program is stopped.
    void set_mode(const std::string &mode) const {
        std::ofstream(state_path_, std::ios::trunc) << mode << '\n';
    }

    Calls calls() const {
        Calls lines;
        std::istringstream text(read_file(calls_path_));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Waits until the calls are `expected`; true if they came to be so in time.
    bool calls_become(const Calls &expected) const {
        return eventually([this, &expected] { return calls() == expected; });
    }

  private:
    std::string state_path_ = temporary_path("keyboard-state");
    std::string calls_path_ = temporary_path("keyboard-calls");
    std::string display_;
    std::string fails_;
};

std::string joined(const Calls &calls) {
    std::string text;
    for (const std::string &call : calls) {
        text += (text.empty() ? "" : ", ") + call;
    }
    return "[" + text + "]";
}

// A keyboard that sends codes is set to Unicode for the wait, once raw mode is taken, and put
// back after the key; a translating one, and one of a console in graphics mode, are only looked
// at. A failure to set Unicode leaves the wait as on any terminal; a failure to put the mode back
// ends it with 255, as one of the terminal's mode does.
struct KeyCase {
    const char *name;
    const char *mode;
    const char *display;
    const char *fails;
    Calls in_wait;    // the calls once the wait has begun
    Calls after_key;  // and those the key adds
    int code;
    const char *mode_after;
};

void PrintTo(const KeyCase &key_case, std::ostream *out) {
    *out << key_case.name;
}

class KeyboardKey : public WithKeyboardLibrary<testing::TestWithParam<KeyCase>> {};

TEST_P(KeyboardKey, SetsAKeyboardThatSendsCodesToUnicodeAndPutsItBack) {
    const KeyCase &key_case = GetParam();
    const Keyboard keyboard(key_case.mode, key_case.display, key_case.fails);
    Job job(keyboard.options());
    ASSERT_TRUE(job.wait_until_raw());
    ASSERT_TRUE(keyboard.calls_become(key_case.in_wait)) << joined(keyboard.calls());
    job.type("k");
    EXPECT_EQ(job.exit_code(), key_case.code);
    Calls all = key_case.in_wait;
    all.insert(all.end(), key_case.after_key.begin(), key_case.after_key.end());
    EXPECT_EQ(keyboard.calls(), all) << joined(keyboard.calls());
    EXPECT_EQ(keyboard.mode(), key_case.mode_after);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
}

std::vector<KeyCase> key_cases() {
    const Calls changed = {"get raw", "display text", "set unicode"};
    return {
        {"Raw", "raw", "text", "", changed, {"set raw"}, 'k', "raw"},
        {"MediumRaw",
         "mediumraw",
         "text",
         "",
         {"get mediumraw", "display text", "set unicode"},
         {"set mediumraw"},
         'k',
         "mediumraw"},
        {"Off",
         "off",
         "text",
         "",
         {"get off", "display text", "set unicode"},
         {"set off"},
         'k',
         "off"},
        {"TranslatingLeftAlone", "xlate", "text", "", {"get xlate"}, {}, 'k', "xlate"},
        {"UnicodeLeftAlone", "unicode", "text", "", {"get unicode"}, {}, 'k', "unicode"},
        {"GraphicsModeLeftAlone",
         "raw",
         "graphics",
         "",
         {"get raw", "display graphics"},
         {},
         'k',
         "raw"},
        {"SettingFailsTheWaitGoesOn",
         "raw",
         "text",
         "unicode",
         {"get raw", "display text", "set unicode failed"},
         {},
         'k',
         "raw"},
        {"PuttingBackFailsEndsWith255",
         "raw",
         "text",
         "others",
         changed,
         {"set raw failed"},
         255,
         "unicode"},
    };
}

INSTANTIATE_TEST_SUITE_P(Modes, KeyboardKey, testing::ValuesIn(key_cases()), case_name<KeyCase>);

class KeyboardSignal : public WithKeyboardLibrary<testing::Test> {};

const Calls raw_taken = {"get raw", "display text", "set unicode"};

// The wait begun on a raw keyboard, which it has set to Unicode.
void expect_raw_keyboard_taken(const Job &job, const Keyboard &keyboard) {
    ASSERT_TRUE(job.wait_until_raw());
    ASSERT_TRUE(keyboard.calls_become(raw_taken)) << joined(keyboard.calls());
}

TEST_F(KeyboardSignal, EndingSignalsPutTheModeBack) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        const Keyboard keyboard("raw");
        Job job(keyboard.options());
        ASSERT_NO_FATAL_FAILURE(expect_raw_keyboard_taken(job, keyboard));
        ASSERT_TRUE(job.signal(signal_number));
        const int status = job.next_status();
        ASSERT_TRUE(WIFSIGNALED(status)) << describe(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(keyboard.mode(), "raw") << "signal " << signal_number;
        EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
    }
}

// A stop and a continue during the wait on a raw keyboard. Its own SIGTSTP puts the mode back, so
// the stopped keyboard is the shell's, and the mode is read again on continue in the foreground:
// still raw, it is set to Unicode again; made translating meanwhile, it is left so, and nothing is
// put back after the key. SIGSTOP passes by every handler: the keyboard stays in the wait's
// Unicode mode, which a fresh read on continue would take for the mode to put back; it is set
// again, and the mode read at the start is put back.
struct StopCase {
    const char *name;
    int stop_signal;
    // `bg` first, as a shell's user does: the job stops again when it reads, changing nothing
    // from the background; `fg` then continues it.
    bool continued_in_background;
    const char *mode_while_stopped;
    const char *set_while_stopped;  // by the test, or nullptr
    Calls on_stop;
    Calls on_continue;  // in the foreground
    Calls after_key;
    const char *mode_after;
};

void PrintTo(const StopCase &stop_case, std::ostream *out) {
    *out << stop_case.name;
}

class KeyboardStop : public WithKeyboardLibrary<testing::TestWithParam<StopCase>> {};

void append(Calls &calls, const Calls &more) {
    calls.insert(calls.end(), more.begin(), more.end());
}

TEST_P(KeyboardStop, ReadsTheModeAgainOnlyWhereItPutItBack) {
    const StopCase &stop_case = GetParam();
    const Keyboard keyboard("raw");
    Job job(keyboard.options());
    ASSERT_NO_FATAL_FAILURE(expect_raw_keyboard_taken(job, keyboard));
    ASSERT_TRUE(job.signal(stop_case.stop_signal));
    const int stopped = job.next_status();
    ASSERT_TRUE(WIFSTOPPED(stopped)) << describe(stopped);
    Calls expected = raw_taken;
    append(expected, stop_case.on_stop);
    EXPECT_EQ(keyboard.calls(), expected) << joined(keyboard.calls());
    EXPECT_EQ(keyboard.mode(), stop_case.mode_while_stopped);
    if (stop_case.set_while_stopped != nullptr) {
        keyboard.set_mode(stop_case.set_while_stopped);
    }
    job.set_mode(job.starting_mode());  // as the shell does when its job stops

    if (stop_case.continued_in_background) {
        job.take_terminal_back();
        job.continue_in_background();
        const int stopped_again = job.next_stop_or_end();
        ASSERT_TRUE(WIFSTOPPED(stopped_again)) << describe(stopped_again);
        EXPECT_EQ(WSTOPSIG(stopped_again), SIGTTIN);
        EXPECT_EQ(keyboard.calls(), expected)
            << "from the background: " << joined(keyboard.calls());
        job.bring_to_foreground();
    } else {
        ASSERT_TRUE(job.signal(SIGCONT));
    }
    const int continued = job.next_status();
    EXPECT_TRUE(WIFCONTINUED(continued)) << describe(continued);
    append(expected, stop_case.on_continue);
    ASSERT_TRUE(keyboard.calls_become(expected)) << joined(keyboard.calls());
    job.type("c");
    EXPECT_EQ(job.exit_code(), 'c');
    append(expected, stop_case.after_key);
    EXPECT_EQ(keyboard.calls(), expected) << joined(keyboard.calls());
    EXPECT_EQ(keyboard.mode(), stop_case.mode_after);
    EXPECT_TRUE(same_mode(job.mode(), job.starting_mode()));
}

// Its own SIGTSTP: the mode is put back on the stop, and read and set again on continue.
StopCase own_stop(const char *name, bool continued_in_background) {
    return {name,
            SIGTSTP,
            continued_in_background,
            "raw",
            nullptr,
            {"set raw"},
            {"get raw", "display text", "set unicode"},
            {"set raw"},
            "raw"};
}

// SIGSTOP: nothing is put back on the stop, and Unicode set again on continue.
StopCase unseen_stop(const char *name, bool continued_in_background) {
    return {name,    SIGSTOP, continued_in_background,         "unicode",
            nullptr, {},      {"display text", "set unicode"}, {"set raw"},
            "raw"};
}

std::vector<StopCase> stop_cases() {
    StopCase made_translating = own_stop("OwnStopMadeTranslatingMeanwhile", false);
    made_translating.set_while_stopped = "xlate";
    made_translating.on_continue = {"get xlate"};
    made_translating.after_key = {};
    made_translating.mode_after = "xlate";
    return {
        own_stop("OwnStop", false),
        made_translating,
        unseen_stop("StopNoHandlerSees", false),
        own_stop("OwnStopThenBackground", true),
        unseen_stop("StopNoHandlerSeesThenBackground", true),
    };
}

INSTANTIATE_TEST_SUITE_P(Stops, KeyboardStop, testing::ValuesIn(stop_cases()), case_name<StopCase>);

// Led by the program itself, the session has no shell to continue a stop, so the system discards
// that of SIGTSTP: the handler has put the mode back for nothing, and reads and sets it again at
// once.
TEST_F(KeyboardSignal, ADiscardedStopTakesTheKeyboardAgainAtOnce) {
    const Keyboard keyboard("raw");
    Job job(keyboard.options(Options().as_session_leader()));
    ASSERT_NO_FATAL_FAILURE(expect_raw_keyboard_taken(job, keyboard));
    ASSERT_TRUE(job.signal(SIGTSTP));
    Calls expected = raw_taken;
    append(expected, {"set raw", "get raw", "display text", "set unicode"});
    ASSERT_TRUE(keyboard.calls_become(expected)) << joined(keyboard.calls());
    job.type("o");
    EXPECT_EQ(job.exit_code(), 'o');
    expected.emplace_back("set raw");
    EXPECT_EQ(keyboard.calls(), expected) << joined(keyboard.calls());
}

// After a hang-up neither mode can be put back: the wait ends with 255, and no call claims a put
// back.
TEST_F(KeyboardSignal, AHangUpEndsItWith255) {
    const Keyboard keyboard("raw");
    Job job(keyboard.options());
    ASSERT_NO_FATAL_FAILURE(expect_raw_keyboard_taken(job, keyboard));
    job.hang_up();
    EXPECT_EQ(job.exit_code(), 255);
    EXPECT_EQ(keyboard.calls(), raw_taken) << joined(keyboard.calls());
}

}  // namespace
