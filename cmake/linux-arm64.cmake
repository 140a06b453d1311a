# Cross build for 64-bit ARM Linux (Debian's arm64) with g++-aarch64-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
