# Cross build of the 32-bit Windows console program with Debian's i686 mingw-w64 compiler
# (g++-mingw-w64-i686). The tests run under wine, through tests/wine_on_terminal.py.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, so that the executable needs no runtime DLL beyond those of Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine gives a program a console only on a terminal, and the wine prefix lives in the build tree.
# Where the machine runs no 32-bit x86 programs, wine's run under qemu-user, whose start of a
# program under wine took up to 20 s on a loaded machine (5 to 8 s otherwise), and the end-to-end
# test starts the program some thirty times: a test program that has not ended after the time below
# is stopped, and fails saying so (tests/CMakeLists.txt gives ctest's own timeout beyond it).
set(wine_test_timeout 900)
set(CMAKE_CROSSCOMPILING_EMULATOR
    python3 ${CMAKE_CURRENT_LIST_DIR}/../tests/wine_on_terminal.py --prefix ${CMAKE_BINARY_DIR}/wine
    --timeout ${wine_test_timeout} --)
