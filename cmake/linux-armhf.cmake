# Cross build for 32-bit ARM Linux with hardware floating point (ARMv7, Debian's armhf) with
# g++-arm-linux-gnueabihf, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(cross_triplet arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
