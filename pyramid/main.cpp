// The number pyramid: eight rows of numbers pushed right by a margin, then a wait for one key.
#include "console/console.h"

#include <csignal>
#include <cstdio>

namespace {

// The eight rows are 1737 bytes with their line ends: a buffer that holds them all lets them go
// out in one write, whatever standard output is. Static, so the program allocates nothing.
char output_buffer[4096];

}  // namespace

int main() {
    // Must come before any output. A terminal would otherwise be line buffered, one write a row.
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

#ifdef SIGPIPE
    // A reader that goes away must not kill the program before its wait; the failed write is
    // ignored like any other.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    int first_value = 1;
    int peak_value = 1;
    const int step = 1;
    for (int row_index = 0; row_index < 8; ++row_index) {
        for (int counter = 200; counter > 3 * row_index; --counter) {
            std::printf(" ");
        }
        for (int number = first_value; number <= peak_value; number += step) {
            std::printf(" %d ", number);
        }
        for (int number = peak_value - 1; number >= first_value; number -= step) {
            std::printf(" %d ", number);
        }
        ++first_value;
        peak_value = 2 * first_value - 1;
        std::printf("\n");
    }

    // A pipe or a file holds the rows in the buffer; they must stand before the wait begins.
    std::fflush(stdout);
    return console::wait_for_key();
}
