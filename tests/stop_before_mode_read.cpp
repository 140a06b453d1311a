// A library that the end-to-end tests preload into the program: the program's first tcgetattr
// stops the process with SIGSTOP before it reads the mode, as a SIGSTOP from outside would if it
// came just after the program found itself in the foreground. The test then moves the stopped
// job to the background, as a shell's `bg` does, before the program goes on to change the mode.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

struct termios;

namespace {

using tcgetattr_function = int (*)(int, termios *);

bool stopped_once = false;

}  // namespace

extern "C" int tcgetattr(int fd, termios *mode) {
    if (!stopped_once) {
        stopped_once = true;
        kill(getpid(), SIGSTOP);
    }
    // dlsym hands back an object pointer; copied bytewise, it is the C library's function.
    void *const next = dlsym(RTLD_NEXT, "tcgetattr");
    tcgetattr_function real_tcgetattr = nullptr;
    std::memcpy(&real_tcgetattr, &next, sizeof real_tcgetattr);
    return real_tcgetattr(fd, mode);
}
