# Runs lintian on the Debian package, info and pedantic tags included: any tag it reports fails
# the test.
#   cmake -DDEB=path/to/pyramid_<version>_<arch>.deb -P lintian_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

require_program(LINTIAN lintian lintian)
execute_process(COMMAND ${LINTIAN} --display-info --pedantic --tag-display-limit 0 ${DEB}
                OUTPUT_VARIABLE tags ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT tags STREQUAL "")
  message(FATAL_ERROR "lintian (${result}) on ${DEB}:\n${tags}${errors}")
endif()
