# Builds the package and checks what it holds: the Debian package installs bin/pyramid and its
# manual page under /usr and depends on the C library, the one shared library it links; the
# Windows zip holds pyramid.exe with the README and the license.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DGENERATOR=DEB|ZIP -P package_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND cpack -G ${GENERATOR} -B ${WORK_DIR} WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${result}")
endif()

function(require_in listing entry)
  string(FIND "${listing}" "${entry}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "'${entry}' is not in:\n${listing}")
  endif()
endfunction()

if(GENERATOR STREQUAL "DEB")
  file(GLOB package ${WORK_DIR}/pyramid_*.deb)
  execute_process(COMMAND dpkg-deb --contents ${package} OUTPUT_VARIABLE contents
                  COMMAND_ERROR_IS_FATAL ANY)
  require_in("${contents}" "./usr/bin/pyramid")
  require_in("${contents}" "./usr/share/man/man1/pyramid.1")
  execute_process(COMMAND dpkg-deb --field ${package} Depends OUTPUT_VARIABLE depends
                  COMMAND_ERROR_IS_FATAL ANY)
  require_in("${depends}" "libc6")
else()
  file(GLOB package ${WORK_DIR}/pyramid-*.zip)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${package} OUTPUT_VARIABLE contents
                  COMMAND_ERROR_IS_FATAL ANY)
  require_in("${contents}" "pyramid.exe")
  require_in("${contents}" "README.txt")
  require_in("${contents}" "LICENSE.txt")
endif()
