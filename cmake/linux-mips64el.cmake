# Cross build for 64-bit little-endian MIPS Linux (the n64 ABI, Debian's mips64el) with
# g++-mips64el-linux-gnuabi64, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(cross_triplet mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
