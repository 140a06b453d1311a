# The checks that the tests written as CMake scripts share: the tools they need, the expected
# rows, listings that must or must not hold an entry, and a run of the program with no terminal.
include(${CMAKE_CURRENT_LIST_DIR}/expected_rows.cmake)

# Finds a tool into `variable`, or fails naming the Debian package that has it: a missing tool
# fails the test, never shrinks it.
function(require_program variable name package)
  find_program(${variable} ${name})
  if(NOT ${variable})
    get_filename_component(test ${CMAKE_SCRIPT_MODE_FILE} NAME_WE)
    message(FATAL_ERROR "${test} needs ${name} (Debian package ${package})")
  endif()
endfunction()

function(require_in listing entry)
  string(FIND "${listing}" "${entry}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "'${entry}' is not in:\n${listing}")
  endif()
endfunction()

function(require_not_in listing entry)
  string(FIND "${listing}" "${entry}" position)
  if(NOT position EQUAL -1)
    message(FATAL_ERROR "'${entry}' should not be in:\n${listing}")
  endif()
endfunction()

# The command that runs a program in a new session, so that it has no controlling terminal even
# under a user's one: setsid (util-linux) or, where there is none (macOS, the BSDs), perl. Empty
# when there is neither.
function(new_session_command output_variable)
  find_program(SETSID setsid)
  find_program(PERL perl)
  if(SETSID)
    set(${output_variable} ${SETSID} PARENT_SCOPE)
  elseif(PERL)
    # A child, which leads no process group, can always start a new session.
    set(${output_variable} ${PERL} -MPOSIX=setsid -e
                           "fork ? (wait, exit($? >> 8)) : (setsid, exec @ARGV)" PARENT_SCOPE)
  else()
    set(${output_variable} "" PARENT_SCOPE)
  endif()
endfunction()

# Runs `program` with the further arguments in a new session, with an empty environment and no
# input: it must write exactly the rows and end at once with 255. `work_dir` holds its output.
function(expect_rows_without_terminal work_dir program)
  new_session_command(new_session)
  if(NOT new_session)
    message(FATAL_ERROR "running ${program} without a terminal needs setsid (util-linux) or perl")
  endif()
  execute_process(COMMAND ${new_session} env -i ${program} ${ARGN} INPUT_FILE /dev/null
                  OUTPUT_FILE ${work_dir}/output TIMEOUT 30 RESULT_VARIABLE result)
  if(NOT result EQUAL 255)
    message(FATAL_ERROR "${program} ended with ${result}, not 255")
  endif()
  file(READ ${work_dir}/output output)
  expected_rows(rows)
  if(NOT output STREQUAL rows)
    message(FATAL_ERROR "${program} wrote other rows:\n${output}")
  endif()
endfunction()

# The Depends of a Debian package names packages of the target system itself, the C library
# among them, and none of a cross toolchain (libc6-arm64-cross, libgcc-s1-armhf-cross) nor one
# qualified by an architecture (libc6:arm64), which no system of that architecture can install.
function(require_target_depends deb)
  execute_process(COMMAND dpkg-deb --field ${deb} Depends OUTPUT_VARIABLE depends
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ", " ";" entries "${depends}")
  set(fault "")
  if(NOT "${entries}" MATCHES "(^|;)libc6 ")
    set(fault "no C library")
  endif()
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^[a-z0-9][a-z0-9.+-]*( \\(>= [0-9][^)]*\\))?$"
       OR entry MATCHES "-cross( |$)")
      set(fault "'${entry}'")
    endif()
  endforeach()
  if(fault)
    message(FATAL_ERROR "${deb} depends on what its target can't install, ${fault}: ${depends}")
  endif()
endfunction()
