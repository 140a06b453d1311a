// libFuzzer target for the mapping of Windows console key events: any event gives a code in
// 0-255 or -1, and the same event always the same answer; a release gives -1 unless it is Alt's
// carrying a composed character, which always gives a code. Only a key press (that release
// included) starts or completes a surrogate pair, never both at once, and a release that gives
// no code is looked past on the way to a pair's second half.
#include "console/console.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::uint8_t fields[8] = {};
    std::memcpy(fields, data, size < sizeof fields ? size : sizeof fields);
    console::ConsoleKeyEvent event{};
    event.key_down = (fields[0] & 1U) != 0;
    event.virtual_key = fields[1] | (static_cast<unsigned>(fields[2]) << 8U);
    event.character = fields[3] | (static_cast<unsigned>(fields[4]) << 8U);
    event.control_state = fields[5] | (static_cast<unsigned long>(fields[6]) << 8U) |
                          (static_cast<unsigned long>(fields[7]) << 16U);

    constexpr unsigned alt = 0x12;
    const bool composed = !event.key_down && event.virtual_key == alt && event.character != 0;
    const int code = console::key_from_virtual_key(event);
    if (code < -1 || code > 255 || (!event.key_down && (code != console::no_key) != composed) ||
        console::key_from_virtual_key(event) != code) {
        std::abort();
    }
    const bool key_press = event.key_down || composed;
    const bool starts_pair = console::starts_surrogate_pair(event);
    const console::PairStep step = console::pair_step(event);
    if ((starts_pair && (!key_press || step == console::PairStep::completes)) ||
        (!key_press && step != console::PairStep::look_past)) {
        std::abort();
    }
    return 0;
}
