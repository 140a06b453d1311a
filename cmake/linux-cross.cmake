# The part that the toolchain files of the Linux cross builds share (each of
# cmake/linux-<architecture>.cmake sets cross_triplet, cross_emulator and CMAKE_SYSTEM_PROCESSOR,
# then includes this): Debian's cross compiler g++-<triplet>, its C library in /usr/<triplet>,
# and qemu-user-static to run what it builds, tests included.
set(CMAKE_SYSTEM_NAME Linux)
find_program(CROSS_COMPILER_${cross_triplet} ${cross_triplet}-g++)
if(NOT CROSS_COMPILER_${cross_triplet})
  message(FATAL_ERROR "The ${CMAKE_SYSTEM_PROCESSOR} build needs ${cross_triplet}-g++ (Debian "
                      "package g++-${cross_triplet})")
endif()
set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Named in full, never left to binfmt_misc, which a container often lacks: every program of the
# build, and every program that a test starts itself, runs through this. -L is where the
# emulated dynamic loader finds the target's C library.
find_program(CROSS_EMULATOR_${cross_emulator} ${cross_emulator})
if(NOT CROSS_EMULATOR_${cross_emulator})
  message(FATAL_ERROR "The ${CMAKE_SYSTEM_PROCESSOR} build runs its programs with "
                      "${cross_emulator} (Debian package qemu-user-static)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_EMULATOR_${cross_emulator}} -L /usr/${cross_triplet})
