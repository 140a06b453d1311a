# The target of a Linux build as Debian names and runs it, found the same way for the project's
# presets and for a distribution's build (dpkg-buildpackage, debhelper), which names no toolchain
# file and no emulator. Sets:
#   deb_architecture          the Debian architecture, for the package: the DEB_HOST_ARCH that
#                             dpkg-buildpackage exports, else what dpkg-architecture names the
#                             compiler's GNU type (which tells armel, arm-linux-gnueabi, from
#                             armhf, arm-linux-gnueabihf); empty where nothing names it, and then
#                             deb_architecture_missing says why: only the package needs it.
#   cross_root                a cross build's copy of the target's libraries, /usr/<GNU type>.
#   CMAKE_CROSSCOMPILING_EMULATOR  where the toolchain named none, qemu-<cpu>-static if installed;
#                             else cross_emulator_missing says what to install.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE target_gnu_type
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

set(deb_architecture "")
set(deb_architecture_missing "")
if(DEFINED ENV{DEB_HOST_ARCH})
  set(deb_architecture $ENV{DEB_HOST_ARCH})
else()
  find_program(DPKG_ARCHITECTURE dpkg-architecture)
  if(NOT DPKG_ARCHITECTURE)
    set(deb_architecture_missing "naming the Debian architecture of ${target_gnu_type} needs "
                                 "dpkg-architecture (Debian package dpkg-dev)")
  else()
    # It warns that the compiler it would use by default has another target: that is the point.
    execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${target_gnu_type} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR deb_architecture STREQUAL "")
      set(deb_architecture "")
      set(deb_architecture_missing "dpkg-architecture names no Debian architecture for the "
                                   "compiler's target '${target_gnu_type}'")
    endif()
  endif()
endif()
string(JOIN "" deb_architecture_missing ${deb_architecture_missing})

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
