# Cross build for 64-bit little-endian POWER Linux (Debian's ppc64el) with g++-powerpc64le-linux-
# gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(cross_triplet powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
