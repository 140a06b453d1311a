# Cross build for IBM Z Linux, a big-endian target on which the decoders and the tests run too
# (Debian's s390x) with g++-s390x-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
