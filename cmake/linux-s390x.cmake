# Cross build for IBM Z Linux (Debian's s390x) with g++-s390x-linux-gnu, run under
# qemu-s390x-static: a big-endian target, on which the decoders and the tests run too.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(cross_emulator qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
