# The release files, in <build>/dist: the source archive, the Debian packages, archives of a
# statically linked program for any Linux of their processor, the zip of the 32-bit Windows
# program and SHA256SUMS. The native build (x86-64) makes the source archive, its own package and
# program, and the other targets' as external projects, cross builds of this same source tree:
# the Windows program, and Linux on each other architecture that Debian 12 has cross compilers
# for (those of the toolchain files cmake/linux-<architecture>.cmake), each of which makes its own
# package and static program (the part of this file above `if(CMAKE_CROSSCOMPILING)`). Included by
# CMakeLists.txt when PYRAMID_RELEASE is on; the preset `release` turns it on.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR "The release files are built on Linux")
endif()
if(NOT PYRAMID_REPRODUCIBLE OR NOT PYRAMID_HARDENING)
  message(FATAL_ERROR "The release files need PYRAMID_REPRODUCIBLE and PYRAMID_HARDENING on")
endif()

# The static program: the same sources, linked with the C library into one executable that
# needs no file of the system it runs on; position-independent where the C library has the
# start-up code for it (rcrt1.o: of the cross C libraries only arm64's and i386's have it).
add_executable(pyramid_static pyramid/main.cpp)
target_link_libraries(pyramid_static PRIVATE console)
target_compile_options(pyramid_static PRIVATE ${warning_flags})
include(CheckLinkerFlag)
check_linker_flag(CXX -static-pie PYRAMID_STATIC_PIE_LINKS)
if(PYRAMID_STATIC_PIE_LINKS)
  # Not the POSITION_INDEPENDENT_CODE property: its -pie would undo -static-pie.
  target_compile_options(pyramid_static PRIVATE -fPIE)
  target_link_options(pyramid_static PRIVATE -static-pie)
else()
  target_link_options(pyramid_static PRIVATE -static)
endif()
set_target_properties(pyramid_static PROPERTIES OUTPUT_NAME pyramid RUNTIME_OUTPUT_DIRECTORY
                                                                    ${PROJECT_BINARY_DIR}/static)

harden(pyramid_static OFF)

# This target's package and static program, in <build>/dist, and their checks: what each holds,
# the package's architecture and Depends, lintian, the static program's headers, and both
# programs run (through the emulator, in a cross build) with no terminal.
if(NOT deb_architecture)
  message(FATAL_ERROR "The release makes Debian packages: ${deb_architecture_missing}")
endif()
set(dist_dir ${PROJECT_BINARY_DIR}/dist)
set(deb_file ${dist_dir}/pyramid_${PROJECT_VERSION}_${deb_architecture}.deb)
set(linux_archive ${dist_dir}/pyramid-${PROJECT_VERSION}-linux-${deb_architecture}.tar.gz)
set(package_script ${PROJECT_SOURCE_DIR}/cmake/package.cmake)
set(target_release_commands
    COMMAND ${CMAKE_COMMAND} -DKIND=deb -DPROGRAM=$<TARGET_FILE:pyramid> -DOUTPUT_DIR=${dist_dir}
            -DWORK_DIR=${PROJECT_BINARY_DIR}/release_work/deb ${package_arguments}
            -P ${package_script}
    COMMAND ${CMAKE_COMMAND} -DKIND=linux-archive -DPROGRAM=$<TARGET_FILE:pyramid_static>
            -DOUTPUT_DIR=${dist_dir} -DWORK_DIR=${PROJECT_BINARY_DIR}/release_work/linux
            ${package_arguments} -P ${package_script})
enable_testing()
add_test(NAME linux_release_test
         COMMAND ${CMAKE_COMMAND} -DDEB=${deb_file} -DARCHITECTURE=${deb_architecture}
                 -DLINUX_ARCHIVE=${linux_archive}
                 "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                 -DWORK_DIR=${PROJECT_BINARY_DIR}/linux_release_test
                 -P ${PROJECT_SOURCE_DIR}/tests/linux_release_test.cmake)
add_test(NAME lintian_test COMMAND ${CMAKE_COMMAND} -DDEB=${deb_file} -P
                                   ${PROJECT_SOURCE_DIR}/tests/lintian_test.cmake)

if(CMAKE_CROSSCOMPILING)
  add_custom_target(
    release_files ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist_dir} ${target_release_commands}
    DEPENDS pyramid pyramid_static
    COMMENT "Making the ${deb_architecture} release files in ${dist_dir}"
    VERBATIM)
  return()
endif()

include(ExternalProject)

# The Windows program, cross-built in <build>/windows without its tests (they need wine).
set(windows_binary_dir ${PROJECT_BINARY_DIR}/windows)
ExternalProject_Add(
  windows_program
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${windows_binary_dir}
  PREFIX ${PROJECT_BINARY_DIR}/windows_project
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake
             -DCMAKE_BUILD_TYPE=Release -DPYRAMID_BUILD_TESTS=OFF -DPYRAMID_REPRODUCIBLE=ON
             -DPYRAMID_WARNINGS_AS_ERRORS=${PYRAMID_WARNINGS_AS_ERRORS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${windows_binary_dir} --target pyramid
  BUILD_BYPRODUCTS ${windows_binary_dir}/pyramid.exe
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

find_program(MINGW_STRIP i686-w64-mingw32-strip)
if(NOT MINGW_STRIP)
  message(FATAL_ERROR "The release needs i686-w64-mingw32-strip (Debian package "
                      "binutils-mingw-w64-i686, with g++-mingw-w64-i686)")
endif()
set(windows_zip ${dist_dir}/pyramid-${PROJECT_VERSION}-win32.zip)
set(source_archive ${dist_dir}/pyramid-${PROJECT_VERSION}.tar.gz)

# The other Linux targets, each cross-built in <build>/linux-<architecture> with its toolchain
# file, making its own package and static program there and checking them with its own tests
# (run from this build's test step, through the target's emulator); copied into <build>/dist.
# The architectures are those of the toolchain files, cmake/linux-<architecture>.cmake, but for
# the part they share, cmake/linux-cross.cmake.
file(GLOB cross_toolchain_files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/cmake
     ${PROJECT_SOURCE_DIR}/cmake/linux-*.cmake)
list(REMOVE_ITEM cross_toolchain_files linux-cross.cmake)
list(SORT cross_toolchain_files)
list(TRANSFORM cross_toolchain_files REPLACE "^linux-(.*)\\.cmake$" "\\1"
     OUTPUT_VARIABLE cross_architectures)
set(cross_release_files "")
set(cross_projects "")
set(copy_cross_release_files "")
foreach(architecture IN LISTS cross_architectures)
  set(binary_dir ${PROJECT_BINARY_DIR}/linux-${architecture})
  ExternalProject_Add(
    linux_${architecture}_release_files
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    PREFIX ${PROJECT_BINARY_DIR}/linux-${architecture}_project
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/linux-${architecture}.cmake
               -DCMAKE_BUILD_TYPE=Release -DPYRAMID_BUILD_TESTS=OFF -DPYRAMID_REPRODUCIBLE=ON
               -DPYRAMID_RELEASE=ON -DPYRAMID_WARNINGS_AS_ERRORS=${PYRAMID_WARNINGS_AS_ERRORS}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${binary_dir} --target release_files
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  list(APPEND cross_projects linux_${architecture}_release_files)
  list(APPEND cross_release_files pyramid_${PROJECT_VERSION}_${architecture}.deb
       pyramid-${PROJECT_VERSION}-linux-${architecture}.tar.gz)
  list(APPEND copy_cross_release_files COMMAND ${CMAKE_COMMAND} -E copy
       ${binary_dir}/dist/pyramid_${PROJECT_VERSION}_${architecture}.deb
       ${binary_dir}/dist/pyramid-${PROJECT_VERSION}-linux-${architecture}.tar.gz ${dist_dir})
  add_test(NAME linux_${architecture}_release_test
           COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${binary_dir} --output-on-failure
                   --no-tests=error)
endforeach()

set(release_arguments -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                      -DOUTPUT_DIR=${dist_dir})
add_custom_target(
  release_files ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist_dir} ${target_release_commands}
  COMMAND ${CMAKE_COMMAND} -DKIND=source-archive
          -DWORK_DIR=${PROJECT_BINARY_DIR}/release_work/source ${release_arguments}
          -P ${package_script}
  COMMAND ${CMAKE_COMMAND} -DKIND=windows-zip -DPROGRAM=${windows_binary_dir}/pyramid.exe
          -DSTRIP=${MINGW_STRIP} -DWORK_DIR=${PROJECT_BINARY_DIR}/release_work/windows
          ${release_arguments} -P ${package_script}
  ${copy_cross_release_files}
  COMMAND ${CMAKE_COMMAND} -DKIND=sums ${release_arguments} -P ${package_script}
  DEPENDS pyramid pyramid_static windows_program ${cross_projects}
  COMMENT "Making the release files in ${dist_dir}"
  VERBATIM)

# The checks of the whole set: every file there, the sums, what the Windows zip holds, and the
# source archive against its listing.
add_test(NAME release_test
         COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${dist_dir} -DSOURCE_ARCHIVE=${source_archive}
                 -DDEB=${deb_file}
                 -DLINUX_ARCHIVE=${linux_archive} -DWINDOWS_ZIP=${windows_zip}
                 "-DCROSS_FILES=${cross_release_files}"
                 -DWORK_DIR=${PROJECT_BINARY_DIR}/release_test
                 -P ${PROJECT_SOURCE_DIR}/tests/release_test.cmake)
