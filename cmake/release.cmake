# The release files, in <build>/dist: the source archive, the Debian package, an archive of a
# statically linked program for any x86-64 Linux, the zip of the 32-bit Windows program (a cross
# build of this same source tree, made as an external project) and SHA256SUMS. Included by
# CMakeLists.txt when PYRAMID_RELEASE is on; the preset `release` turns it on.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "The release files are built on Linux, natively")
endif()
if(NOT PYRAMID_REPRODUCIBLE OR NOT PYRAMID_HARDENING)
  message(FATAL_ERROR "The release files need PYRAMID_REPRODUCIBLE and PYRAMID_HARDENING on")
endif()

# The static program: the same sources, linked with the C library into one position-independent
# executable that needs no file of the system it runs on.
add_executable(pyramid_static pyramid/main.cpp)
target_link_libraries(pyramid_static PRIVATE console)
target_compile_options(pyramid_static PRIVATE ${warning_flags})
# Not the POSITION_INDEPENDENT_CODE property: its -pie would undo -static-pie.
target_compile_options(pyramid_static PRIVATE -fPIE)
target_link_options(pyramid_static PRIVATE -static-pie)
set_target_properties(pyramid_static PROPERTIES OUTPUT_NAME pyramid RUNTIME_OUTPUT_DIRECTORY
                                                                    ${PROJECT_BINARY_DIR}/static)

harden(pyramid_static OFF)

# The Windows program, cross-built in <build>/windows without its tests (they need wine).
include(ExternalProject)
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

find_program(DPKG dpkg)
if(NOT DPKG)
  message(FATAL_ERROR "The release needs dpkg (a Debian or Ubuntu system)")
endif()
execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE deb_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(dist_dir ${PROJECT_BINARY_DIR}/dist)
set(source_archive ${dist_dir}/pyramid-${PROJECT_VERSION}.tar.gz)
set(deb_file ${dist_dir}/pyramid_${PROJECT_VERSION}_${deb_architecture}.deb)
set(linux_archive ${dist_dir}/pyramid-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}.tar.gz)
set(windows_zip ${dist_dir}/pyramid-${PROJECT_VERSION}-win32.zip)
set(package_script ${PROJECT_SOURCE_DIR}/cmake/package.cmake)
set(release_arguments -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                      -DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR} -DOUTPUT_DIR=${dist_dir})
add_custom_target(
  release_files ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist_dir}
  COMMAND ${CMAKE_COMMAND} -DKIND=source-archive
          -DWORK_DIR=${PROJECT_BINARY_DIR}/release_work/source ${release_arguments}
          -P ${package_script}
  COMMAND ${CMAKE_COMMAND} -DKIND=deb -DPROGRAM=$<TARGET_FILE:pyramid> -DSTRIP=${CMAKE_STRIP}
          -DWORK_DIR=${PROJECT_BINARY_DIR}/release_work/deb ${release_arguments}
          -P ${package_script}
  COMMAND ${CMAKE_COMMAND} -DKIND=linux-archive -DPROGRAM=$<TARGET_FILE:pyramid_static>
          -DSTRIP=${CMAKE_STRIP} -DWORK_DIR=${PROJECT_BINARY_DIR}/release_work/linux
          ${release_arguments} -P ${package_script}
  COMMAND ${CMAKE_COMMAND} -DKIND=windows-zip -DPROGRAM=${windows_binary_dir}/pyramid.exe
          -DSTRIP=${MINGW_STRIP} -DWORK_DIR=${PROJECT_BINARY_DIR}/release_work/windows
          ${release_arguments} -P ${package_script}
  COMMAND ${CMAKE_COMMAND} -DKIND=sums ${release_arguments} -P ${package_script}
  DEPENDS pyramid pyramid_static windows_program
  COMMENT "Making the release files in ${dist_dir}"
  VERBATIM)

# The checks of the release files: what each holds, the sums, the source archive's listing, the
# static program run with no terminal, the hardening, and lintian on the package.
enable_testing()
add_test(NAME release_test
         COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${dist_dir} -DSOURCE_ARCHIVE=${source_archive}
                 -DDEB=${deb_file} -DLINUX_ARCHIVE=${linux_archive} -DWINDOWS_ZIP=${windows_zip}
                 -DWORK_DIR=${PROJECT_BINARY_DIR}/release_test
                 -P ${PROJECT_SOURCE_DIR}/tests/release_test.cmake)
add_test(NAME lintian_test COMMAND ${CMAKE_COMMAND} -DDEB=${deb_file} -P
                                   ${PROJECT_SOURCE_DIR}/tests/lintian_test.cmake)
