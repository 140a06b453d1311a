# Lists the tests that the last ctest run skipped, each with the reason it gave: ctest prints none
# of a skipped test's output, and a skip that says nothing hides what the machine lacks. The test
# workflows end with it (the build target skipped_tests).
#   cmake -DLOG=<build>/Testing/Temporary/LastTest.log -P skipped_tests.cmake
if(NOT EXISTS ${LOG})
  message("No tests have run in this build yet (no ${LOG})")
  return()
endif()
# The log is made a list of its lines by hand: a test's output holds semicolons and unmatched
# square brackets (ESC [ O), and a CMake list splits on the one and, after the other, no longer
# splits at all, which would run the next tests' lines into one. Both stand in for themselves as
# control characters until a line is shown.
file(READ ${LOG} text)
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "[" "${open_bracket}" text "${text}")
string(REPLACE "]" "${close_bracket}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

# Each test's entry in the log: its name, then its output between the two marks, then how it
# ended; a skip says so in its pass reason.
set(skips "")
set(count 0)
set(in_output OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(name "${CMAKE_MATCH_1}")
    set(reason "")
  elseif(line STREQUAL "Output:")
    set(in_output ON)
  elseif(line STREQUAL "<end of output>")
    set(in_output OFF)
  elseif(in_output)
    # GoogleTest's own lines say nothing about why: what is left is the test's message.
    if(NOT line MATCHES "^(${open_bracket}|-+$|Running main\\(\\)|Note: Google Test filter|$)")
      string(APPEND reason "    ${line}\n")
    endif()
  elseif(line MATCHES "^Skip regular expression found in output")
    math(EXPR count "${count} + 1")
    string(APPEND skips "  ${name}\n${reason}")
  endif()
endforeach()
string(REPLACE "${semicolon}" ";" skips "${skips}")
string(REPLACE "${open_bracket}" "[" skips "${skips}")
string(REPLACE "${close_bracket}" "]" skips "${skips}")

if(count EQUAL 0)
  message("No test was skipped in the last run.")
else()
  message("${count} tests were skipped in the last run, saying why:\n${skips}")
endif()
