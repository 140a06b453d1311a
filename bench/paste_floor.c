/* The floor of a paste's drain, for the benchmark: the fastest loop that never reads past a
 * bracketed paste's end. It reads the terminal (left in raw mode by its caller) without blocking,
 * at most as many bytes as the end marker ESC [ 201 ~ still needs to complete, and polls only
 * when a read finds nothing. Once the marker is read it waits out the 30 ms that the key wait
 * holds after a paste's end, so that the two times differ only in how the paste is read. It
 * returns 0, or 1 on a failure or a quiet gap of the string timeout. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

static const char end_marker[] = "\033[201~";
enum { end_marker_length = sizeof end_marker - 1, escape_timeout_ms = 30, quiet_gap_ms = 500 };

int main(void) {
    const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (terminal == -1) {
        return 1;
    }
    unsigned char bytes[end_marker_length];
    int matched = 0; /* how much of the end marker the last bytes read are */
    while (matched < end_marker_length) {
        const ssize_t count = read(terminal, bytes, (size_t)(end_marker_length - matched));
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd readable = {terminal, POLLIN, 0};
            if (poll(&readable, 1, quiet_gap_ms) <= 0) {
                return 1;
            }
            continue;
        }
        if (count <= 0) {
            return 1;
        }
        /* ESC appears in the marker only at its start, so a byte that breaks the match starts
         * a new one exactly when it is ESC. */
        for (ssize_t index = 0; index < count && matched < end_marker_length; ++index) {
            if (bytes[index] == (unsigned char)end_marker[matched]) {
                ++matched;
            } else {
                matched = bytes[index] == (unsigned char)end_marker[0] ? 1 : 0;
            }
        }
    }
    poll(0, 0, escape_timeout_ms);
    return 0;
}
