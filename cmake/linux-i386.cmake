# Cross build for 32-bit x86 Linux (Debian's i386) with g++-i686-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
