# Cross build for 32-bit little-endian MIPS Linux (Debian's mipsel) with g++-mipsel-linux-gnu, run
# under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(cross_triplet mipsel-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
