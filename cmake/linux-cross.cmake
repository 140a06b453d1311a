# The part that the toolchain files of the project's Linux cross builds share (each of
# cmake/linux-<Debian architecture>.cmake sets cross_triplet and CMAKE_SYSTEM_PROCESSOR, as uname
# -m names it on the target, then includes this): Debian's cross compiler g++-<triplet>, its C
# library in /usr/<triplet>, and qemu-user(-static) to run what it builds, tests included. A
# packager's cross build (dpkg-buildpackage -a) names no toolchain file: cmake/target.cmake finds
# the same emulator for it, where one is installed.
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

# The project's cross builds exist to run the suite on the target: without the emulator they stop.
include(${CMAKE_CURRENT_LIST_DIR}/cross_emulator.cmake)
find_cross_emulator(${cross_triplet})
if(NOT cross_emulator_command)
  message(FATAL_ERROR "The ${CMAKE_SYSTEM_PROCESSOR} build runs its tests under qemu-user: "
                      "${cross_emulator_missing}")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator_command})
