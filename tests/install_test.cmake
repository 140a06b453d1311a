# Installs the build into a temporary prefix and runs the installed program with no terminal: it
# must write the exact rows and end at once with 255.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P install_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/expected_rows.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file bin/pyramid share/man/man1/pyramid.1)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# setsid: a new session, so the program has no controlling terminal even under a user's one.
execute_process(COMMAND setsid ${prefix}/bin/pyramid an argument
                INPUT_FILE /dev/null OUTPUT_FILE ${WORK_DIR}/output TIMEOUT 30
                RESULT_VARIABLE result)
if(NOT result EQUAL 255)
  message(FATAL_ERROR "the installed program ended with ${result}, not 255")
endif()
file(READ ${WORK_DIR}/output output)
expected_rows(expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the installed program wrote other rows:\n${output}")
endif()
