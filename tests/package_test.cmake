# Makes the package of this platform from the program already built, into a folder of its own
# (never the build's), with the script that the build's package target runs, and checks what it
# holds: the Debian package, or the Windows zip. Where a Debian package can't be made (no
# dpkg-deb, not Debian or Ubuntu), it says so and is skipped.
#   cmake -DKIND=deb|windows-zip -DPROGRAM=... -DWORK_DIR=... -DSOURCE_DIR=... -DVERSION=...
#         -DSTRIP=... [-DARCHITECTURE=...] [-DCROSS_ROOT=..., a Linux cross build's]
#         [-DARCHITECTURE_MISSING=why no Debian architecture is known] -P package_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

if(KIND STREQUAL "deb")
  find_program(DPKG_DEB dpkg-deb)
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS)
    message("package_test skipped: making a Debian package needs dpkg-deb and dpkg-shlibdeps "
            "(Debian package dpkg-dev), and this system lacks them")
    return()
  endif()
  if(NOT ARCHITECTURE)
    message("package_test skipped: ${ARCHITECTURE_MISSING}")
    return()
  endif()
else()
  require_program(ZIP zip zip)
endif()

set(output_dir ${WORK_DIR}/packages)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -DKIND=${KIND} -DPROGRAM=${PROGRAM}
                        -DOUTPUT_DIR=${output_dir} -DWORK_DIR=${WORK_DIR}/package_work
                        -DSOURCE_DIR=${SOURCE_DIR} -DVERSION=${VERSION}
                        -DSTRIP=${STRIP}
                        -DARCHITECTURE=${ARCHITECTURE} -DCROSS_ROOT=${CROSS_ROOT}
                        -P ${SOURCE_DIR}/cmake/package.cmake
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packaging failed: ${result}")
endif()

if(KIND STREQUAL "deb")
  file(GLOB package ${output_dir}/pyramid_*.deb)
  check_deb(${package} ${WORK_DIR}/unpacked)
else()
  file(GLOB package ${output_dir}/pyramid-*-win32.zip)
  check_windows_zip(${package} ${WORK_DIR}/unpacked)
endif()
