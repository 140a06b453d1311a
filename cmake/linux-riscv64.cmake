# Cross build for 64-bit RISC-V Linux (Debian's riscv64) with g++-riscv64-linux-gnu, run under qemu-
# user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(cross_triplet riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
