# Cross build for 32-bit ARM Linux with software floating point (ARMv5TE, Debian's armel) with
# g++-arm-linux-gnueabi, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(cross_triplet arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
