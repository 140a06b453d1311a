# The list of skipped tests finds a skip after a test whose output holds what a CMake list can't
# hold as it stands: an unmatched square bracket and a semicolon (a decoder case's ESC [ O, a
# cursor report's 24;80), and shows the skip's reason as the test gave it.
#   cmake -DWORK_DIR=<folder> -P skipped_tests_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/LastTest.log [=[
1/2 Testing: Decoder.Keys
1/2 Test: Decoder.Keys
Output:
----------------------------------------------------------
[ RUN      ] Decoder.Keys
43 keys: focus out wins over F3 and a few ESC [ O keys; ESC [ 24;80 R is a report
[       OK ] Decoder.Keys (0 ms)
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Passed.
2/2 Testing: console_test
2/2 Test: console_test
Output:
----------------------------------------------------------
console_test skipped: no kernel in [build]; see a;b
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Passed.
Skip regular expression found in output. Regex=[console_test skipped: ]
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -DLOG=${WORK_DIR}/LastTest.log -P
                        ${CMAKE_CURRENT_LIST_DIR}/skipped_tests.cmake
                ERROR_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
require_in("${listing}" "1 tests were skipped")
require_in("${listing}" "  console_test\n    console_test skipped: no kernel in [build]; see a;b\n")
require_not_in("${listing}" "Decoder.Keys")
