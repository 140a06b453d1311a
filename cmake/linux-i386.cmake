# Cross build for 32-bit x86 Linux (Debian's i386) with g++-i686-linux-gnu, run under
# qemu-i386-static.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
set(cross_emulator qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Under qemu-i386 (7.2) the dynamic loader of this cross C library hangs in any forked child,
# -z now or not: the tests that fork are linked statically.
set(CROSS_FORKING_TEST_LINK_OPTIONS -static)
