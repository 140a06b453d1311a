// A terminal for the reader made of a script: pieces of input, each arriving a given time after
// the one before, on a clock of its own that moves only when the reader waits. The tests and the
// fuzzer drive the real reader with it, pauses in the middle of a stream included.
#pragma once

#include "console/console.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace scripted {

struct Arrival {
    int after_ms;  // after the arrival before it (or the start)
    std::string bytes;
};

// Longer than any quiet gap the reader waits for: a pause after which a person types again.
constexpr int pause_ms = 1000;

// It is the reader's input itself, whose context points back at it: it can't be copied or moved.
class ScriptedInput final : public console::TerminalInput {
  public:
    explicit ScriptedInput(std::vector<Arrival> arrivals)
        : console::TerminalInput{wait_readable_of, read_available_of, elapsed_ms_of, this},
          arrivals_(std::move(arrivals)) {
        for (const Arrival &arrival : arrivals_) {
            arrival_ms_ += arrival.after_ms;
            times_.push_back(arrival_ms_);
            all_.append(arrival.bytes);
            ends_.push_back(all_.size());
        }
    }

    ScriptedInput(const ScriptedInput &) = delete;
    ScriptedInput &operator=(const ScriptedInput &) = delete;

    int wait_readable(int timeout_ms) {
        if (arrived() > taken_) {
            return 1;
        }
        if (next_ >= times_.size()) {
            return timeout_ms == console::no_timeout ? -1 : pass(timeout_ms);  // no more input
        }
        const long until = times_[next_] - now_ms_;
        if (timeout_ms != console::no_timeout && until > timeout_ms) {
            return pass(timeout_ms);
        }
        now_ms_ = times_[next_];
        ++next_;
        return 1;
    }

    long read_available(unsigned char *bytes, std::size_t count) {
        // Whatever has arrived by now, arrivals at this very moment included.
        while (next_ < times_.size() && times_[next_] <= now_ms_) {
            ++next_;
        }
        const std::size_t available = arrived() - taken_;
        const std::size_t given = count < available ? count : available;
        for (std::size_t index = 0; index < given; ++index) {
            bytes[index] = static_cast<unsigned char>(all_[taken_ + index]);
        }
        taken_ += given;
        largest_read_ = given > largest_read_ ? given : largest_read_;
        return static_cast<long>(given);
    }

    std::size_t taken() const {
        return taken_;
    }  // bytes read from the script
    std::string left() const {
        return all_.substr(taken_);
    }
    std::size_t size() const {
        return all_.size();
    }
    long elapsed_ms() const {
        return now_ms_;
    }
    std::size_t largest_read() const {
        return largest_read_;
    }

  private:
    static int wait_readable_of(void *context, int timeout_ms) {
        return static_cast<ScriptedInput *>(context)->wait_readable(timeout_ms);
    }
    static long read_available_of(void *context, unsigned char *bytes, std::size_t count) {
        return static_cast<ScriptedInput *>(context)->read_available(bytes, count);
    }
    static long long elapsed_ms_of(void *context) {
        return static_cast<ScriptedInput *>(context)->elapsed_ms();
    }
    std::size_t arrived() const {
        return next_ > 0 ? ends_[next_ - 1] : 0;
    }
    int pass(int timeout_ms) {
        now_ms_ += timeout_ms;
        return 0;
    }

    std::vector<Arrival> arrivals_;
    std::vector<long> times_;
    std::vector<std::size_t> ends_;
    std::string all_;
    long arrival_ms_ = 0;
    long now_ms_ = 0;
    std::size_t next_ = 0;  // the first arrival not yet arrived
    std::size_t taken_ = 0;
    std::size_t largest_read_ = 0;
};

}  // namespace scripted
