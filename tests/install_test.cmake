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

# The program must run in a new session, so that it has no controlling terminal even under a
# user's one: with setsid (util-linux) or, where there is none (macOS, the BSDs), with perl.
find_program(SETSID setsid)
find_program(PERL perl)
if(SETSID)
  set(new_session ${SETSID})
elseif(PERL)
  # A child, which leads no process group, can always start a new session.
  set(new_session ${PERL} -MPOSIX=setsid -e "fork ? (wait, exit($? >> 8)) : (setsid, exec @ARGV)")
else()
  message("install_test skipped running the installed program: it needs setsid or perl")
  return()
endif()
execute_process(COMMAND ${new_session} ${prefix}/bin/pyramid an argument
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
