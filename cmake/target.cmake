# The target of a Linux build as Debian names and runs it, found the same way for the project's
# presets and for a distribution's build (dpkg-buildpackage, debhelper), which names no toolchain
# file and no emulator. Sets:
#   deb_architecture          the Debian architecture, for the package: the DEB_HOST_ARCH that
#                             dpkg-buildpackage exports, else what dpkg-architecture names the
#                             compiler's GNU type (which tells armel, arm-linux-gnueabi, from
#                             armhf, arm-linux-gnueabihf); empty where nothing names it, and then
#                             deb_architecture_missing says why: only the package needs it.
#   target_gnu_type           the compiler's GNU type.
#   cross_root                a cross build's copy of the target's libraries, /usr/<GNU type>.
#   CMAKE_CROSSCOMPILING_EMULATOR  where the toolchain named none, qemu-<cpu>-static or
#                             qemu-<cpu> if installed; else cross_emulator_missing says what to
#                             install.
# Run as a script, it is the deb target of a build that configure found no name for (the quick
# start configures before dpkg-dev is installed): it names the architecture then, so that
# installing dpkg-dev afterwards is enough, and makes the package with cmake/package.cmake.
#   cmake -DGNU_TYPE=<the compiler's GNU type> <cmake/package.cmake's -D...> -P target.cmake

function(name_deb_architecture gnu_type)
  set(architecture "")
  set(missing "")
  if(DEFINED ENV{DEB_HOST_ARCH})
    set(architecture $ENV{DEB_HOST_ARCH})
  else()
    find_program(DPKG_ARCHITECTURE dpkg-architecture)
    if(NOT DPKG_ARCHITECTURE)
      set(missing "naming the Debian architecture of ${gnu_type} needs dpkg-architecture "
                  "(Debian package dpkg-dev)")
    else()
      # It warns that the compiler it would use by default has another target: that is the
      # point.
      execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${gnu_type} -qDEB_HOST_ARCH
                      OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET RESULT_VARIABLE result)
      if(NOT result EQUAL 0 OR architecture STREQUAL "")
        set(architecture "")
        set(missing "dpkg-architecture names no Debian architecture for the compiler's target "
                    "'${gnu_type}'")
      endif()
    endif()
  endif()
  string(JOIN "" missing ${missing})
  set(deb_architecture "${architecture}" PARENT_SCOPE)
  set(deb_architecture_missing "${missing}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  name_deb_architecture(${GNU_TYPE})
  if(NOT deb_architecture)
    message(FATAL_ERROR "The deb target can't make a package: ${deb_architecture_missing}")
  endif()
  set(ARCHITECTURE ${deb_architecture})
  include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
  return()
endif()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE target_gnu_type
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

name_deb_architecture(${target_gnu_type})

set(cross_root "")
set(cross_emulator_missing "")
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(cross_root /usr/${target_gnu_type})
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    include(${CMAKE_CURRENT_LIST_DIR}/cross_emulator.cmake)
    find_cross_emulator(${target_gnu_type})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator_command})
  endif()
  # Under qemu-i386 (7.2) the dynamic loader of the i686 cross C library hangs in any forked
  # child, -z now or not: the tests that fork are linked statically.
  if(target_gnu_type MATCHES "^i[3-6]86-")
    set(CROSS_FORKING_TEST_LINK_OPTIONS -static)
  endif()
endif()
