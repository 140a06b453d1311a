# Cross build for 32-bit ARM Linux with hardware floating point (Debian's armhf, ARMv7) with
# g++-arm-linux-gnueabihf, run under qemu-arm-static. The processor is named as uname -m names it
# on such a board.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(cross_triplet arm-linux-gnueabihf)
set(cross_emulator qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
