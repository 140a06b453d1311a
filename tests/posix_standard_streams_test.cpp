// End-to-end tests of the program's streams and terminal: the rows it writes, standard input and
// output redirected or failing, no terminal at all, and a terminal that hangs up.
#include "expected_rows.h"
#include "posix_terminal_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace terminal_harness;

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
        Job job(Options().output_to(fd).with_arguments(arguments));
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

// The kernel sends the hang-up signal to the session leader, whose shell passes it on; the
// program itself sees a failed read.
TEST(KeyWait, AHangUpEndsItWith255) {
    Job job(Options().ignoring({SIGHUP}));  // as under nohup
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
    Job job(Options().input_from(input.get()));
    ASSERT_TRUE(job.wait_until_raw());
    EXPECT_TRUE(job.still_waiting(200ms));
    job.type("z");
    EXPECT_EQ(job.exit_code(), 'z');
}

INSTANTIATE_TEST_SUITE_P(StandardInput, RedirectedInput,
                         testing::Values("null", "file", "pipe_with_data"));

TEST_F(OutputFile, NoTerminalEndsAtOnceWith255AfterTheRows) {
    const auto start = std::chrono::steady_clock::now();
    Job job(Options().without_terminal().output_to(fd));
    EXPECT_EQ(job.exit_code(), 255);
    EXPECT_LT(std::chrono::steady_clock::now() - start, patience);
    EXPECT_EQ(read_file(path), expected_rows());
}

class FailingOutput : public testing::TestWithParam<const char *> {};

TEST_P(FailingOutput, IsIgnoredAndTheWaitStillHappens) {
    const std::string kind = GetParam();
    Descriptor output;
    if (kind == "full_device") {
        output.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (output.get() == -1) {
            GTEST_SKIP() << "no /dev/full on this system";
        }
    } else if (kind == "pipe_without_reader") {
        int ends[2];
        ASSERT_TRUE(open_pipe(ends));
        close(ends[0]);  // the reader is gone before the first row
        output.reset(ends[1]);
    }
    Job job(kind == "closed" ? Options().with_output_closed() : Options().output_to(output.get()));
    ASSERT_TRUE(job.wait_until_raw());
    job.type("w");
    EXPECT_EQ(job.exit_code(), 'w');
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, FailingOutput,
                         testing::Values("closed", "full_device", "pipe_without_reader"));

}  // namespace
