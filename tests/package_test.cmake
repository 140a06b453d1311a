# Builds the package and checks what it holds: the Debian package installs bin/pyramid and its
# compressed manual page under /usr, with its copyright and changelog, and depends on the C
# library, the one shared library it links; the Windows zip holds pyramid.exe with the README and
# the license.
#   cmake -DBUILD_DIR=... -DPACKAGE_TARGET=deb|zip -P package_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

if(PACKAGE_TARGET STREQUAL "deb")
  require_program(DPKG_SHLIBDEPS dpkg-shlibdeps dpkg-dev)
else()
  require_program(ZIP zip zip)
endif()

file(REMOVE_RECURSE ${BUILD_DIR}/packages)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${PACKAGE_TARGET}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the target ${PACKAGE_TARGET} failed: ${result}")
endif()

if(PACKAGE_TARGET STREQUAL "deb")
  file(GLOB package ${BUILD_DIR}/packages/pyramid_*.deb)
  execute_process(COMMAND dpkg-deb --contents ${package} OUTPUT_VARIABLE contents
                  COMMAND_ERROR_IS_FATAL ANY)
  foreach(entry ./usr/bin/pyramid ./usr/share/man/man1/pyramid.1.gz
                ./usr/share/doc/pyramid/copyright ./usr/share/doc/pyramid/changelog.gz)
    require_in("${contents}" "${entry}")
  endforeach()
  require_in("${contents}" "-rwxr-xr-x root/root")
  require_target_depends(${package})
else()
  file(GLOB package ${BUILD_DIR}/packages/pyramid-*.zip)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${package} OUTPUT_VARIABLE contents
                  COMMAND_ERROR_IS_FATAL ANY)
  require_in("${contents}" "pyramid.exe")
  require_in("${contents}" "README.txt")
  require_in("${contents}" "LICENSE.txt")
endif()
